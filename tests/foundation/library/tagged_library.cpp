// A library that tells which build of it was loaded.
extern "C" const char* portlex_library_tag() { return LIBRARY_TAG; }
