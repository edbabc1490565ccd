// A library that needs the runtime's zlib; its tag is zlib's version.
#include <zlib.h>

extern "C" const char* portlex_library_tag() { return zlibVersion(); }
