// Loads the library named by its argument as a trusted library and prints its tag; on a
// refusal prints the error and ends with 1.
#include <dlfcn.h>

#include <cstdio>

#include "foundation/error.h"
#include "foundation/trusted_library.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    try {
        void* handle = portlex::OpenTrustedLibrary(QString::fromLocal8Bit(argv[1]),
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
