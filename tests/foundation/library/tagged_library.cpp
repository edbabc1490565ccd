// A library that tells which build of it was loaded.
#ifdef UNIQUE_SYMBOL
#include <string>

// A static local of an inline function: g++ gives it a unique symbol, which keeps the library
// mapped after dlclose.
inline const std::string& Tag() {
    static const std::string tag = LIBRARY_TAG;
    return tag;
}
extern "C" const char* portlex_library_tag() { return Tag().c_str(); }
#else
extern "C" const char* portlex_library_tag() { return LIBRARY_TAG; }
#endif
