// A library between one that needs it and the one it needs, passing on that one's tag; it has
// no search path of its own.
extern "C" const char* portlex_sibling_tag();
extern "C" const char* portlex_middle_tag() { return portlex_sibling_tag(); }
