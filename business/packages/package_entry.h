#pragma once

// What a business package (a shared object loaded with dlopen) and its host agree on. The
// package exports one C function, `portlex_package_init`, that receives the host and
// registers the package's business classes through it; it returns non-zero on success.
// Packages are built against the host's headers and resolve its symbols from the program.
namespace portlex {
class TBizClassInfo;
}

extern "C" {

struct PortlexPackageHost {
    int abiVersion;  // kPortlexPackageAbi
    // Adds a class to the host's class registry (a class of that name already there stays).
    void (*registerClass)(const portlex::TBizClassInfo* info);
};

typedef int (*PortlexPackageInit)(const PortlexPackageHost* host);

}  // extern "C"

inline constexpr int kPortlexPackageAbi = 1;
inline constexpr char kPortlexPackageInitName[] = "portlex_package_init";
