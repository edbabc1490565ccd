// portlex2: the stand-in document tool that the local cloud ships in "portlex2.zip".
// It writes its arguments, one a line, to "<its own path>.args"; with the argument "--stay"
// it then keeps running until it is ended.

#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return 1;
    self[length] = '\0';
    const std::string record = std::string(self) + ".args";
    const std::string partial = record + ".part";
    bool stay = false;
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        for (int i = 1; i < argc; ++i) {
            out << argv[i] << '\n';
            if (std::strcmp(argv[i], "--stay") == 0) stay = true;
        }
        if (!out.flush()) return 1;
    }
    // Readers see the whole list or none.
    if (std::rename(partial.c_str(), record.c_str()) != 0) return 1;
    while (stay) ::pause();
    return 0;
}
