// A library whose tag is that of the library its middle library needs.
extern "C" const char* portlex_middle_tag();
extern "C" const char* portlex_library_tag() { return portlex_middle_tag(); }
