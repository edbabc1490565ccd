// A library that another needs, telling which build of it was loaded.
extern "C" const char* portlex_sibling_tag() { return SIBLING_TAG; }
