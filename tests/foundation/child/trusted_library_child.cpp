// Loads the library named by its last argument as a trusted library and prints its tag; on a
// refusal prints the error and ends with 1. With "--set-library-path=X" first, LD_LIBRARY_PATH
// is set to X before the load, as a program may do after its start.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/error.h"
#include "foundation/trusted_library.h"

int main(int argc, char** argv) {
    constexpr char kSetLibraryPath[] = "--set-library-path=";
    if (argc == 3 && std::strncmp(argv[1], kSetLibraryPath, sizeof kSetLibraryPath - 1) == 0) {
        ::setenv("LD_LIBRARY_PATH", argv[1] + sizeof kSetLibraryPath - 1, 1);
    } else if (argc != 2) {
        return 2;
    }
    try {
        void* handle = portlex::OpenTrustedLibrary(QString::fromLocal8Bit(argv[argc - 1]),
                                                   RTLD_NOW | RTLD_LOCAL, std::nullopt);
        using Tag = const char* (*)();
        const auto tag = reinterpret_cast<Tag>(::dlsym(handle, "portlex_library_tag"));
        std::printf("%s", tag != nullptr ? tag() : "");
        return 0;
    } catch (const portlex::Error& error) {
        std::printf("%s", error.text().toUtf8().constData());
        return 1;
    }
}
