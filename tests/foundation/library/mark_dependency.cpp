// A library that leaves a mark when its code runs: its constructor adds the path it was loaded
// from, as a line, to the file that PORTLEX_TEST_MARK names.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace {
__attribute__((constructor)) void LeaveMark() {
    const char* mark = std::getenv("PORTLEX_TEST_MARK");
    Dl_info info{};
    if (mark == nullptr || ::dladdr(reinterpret_cast<void*>(&LeaveMark), &info) == 0) return;
    if (FILE* file = std::fopen(mark, "a")) {
        std::fprintf(file, "%s\n", info.dli_fname);
        std::fclose(file);
    }
}
}  // namespace

extern "C" const char* portlex_sibling_tag() { return "mark"; }
