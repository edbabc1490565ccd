// A library whose tag is that of the library it needs.
extern "C" const char* portlex_sibling_tag();
extern "C" const char* portlex_library_tag() { return portlex_sibling_tag(); }
