// A package library for demonstrations and tests, exporting
//   extern "C" int UpgradeRNV(const char* params, char* result);
// It writes the parameter text it was given to "UpgradeRNV.params" beside itself, and leaves
// in the 1,025-byte result buffer the bytes of "UpgradeRNV.result" beside itself (empty when
// that file is missing; a longer file fills the whole buffer without a terminator). Returns
// the number of result bytes. The build makes it in two versions.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// The folder of this library's file, found among the process's mappings: the loader may know
// the library by the name of the descriptor it was loaded from.
std::string OwnFolder() {
    const auto address = reinterpret_cast<std::uintptr_t>(&OwnFolder);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long start = 0, end = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx", &start, &end) != 2 || address < start ||
            address >= end)
            continue;
        const std::size_t path = line.find('/');
        if (path == std::string::npos) break;
        return line.substr(path, line.rfind('/') - path);
    }
    return ".";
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
