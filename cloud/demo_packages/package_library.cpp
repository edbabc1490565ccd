// A package library for demonstrations and tests, exporting
//   extern "C" int UpgradeRNV(const char* params, char* result);
// It writes the parameter text it was given to "UpgradeRNV.params" beside itself, and leaves
// in the 1,025-byte result buffer the bytes of "UpgradeRNV.result" beside itself (empty when
// that file is missing; a longer file fills the whole buffer without a terminator). Returns
// the number of result bytes. The build makes it in two versions.

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string OwnFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&OwnFolder), &info) == 0 || info.dli_fname == nullptr)
        return ".";
    const std::string path = info.dli_fname;
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int UpgradeRNV(const char* params, char* result) {
    constexpr std::size_t kBufferSize = 1025;
    const std::string folder = OwnFolder();
    if (std::FILE* out = std::fopen((folder + "/UpgradeRNV.params").c_str(), "wb")) {
        std::fputs(params, out);
        std::fclose(out);
    }
    std::size_t length = 0;
    if (std::FILE* in = std::fopen((folder + "/UpgradeRNV.result").c_str(), "rb")) {
        length = std::fread(result, 1, kBufferSize, in);
        std::fclose(in);
    }
    if (length < kBufferSize) result[length] = '\0';
    return static_cast<int>(length);
}
