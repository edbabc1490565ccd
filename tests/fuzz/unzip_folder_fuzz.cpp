// A downloaded ZIP package unpacked into a folder that holds a link to elsewhere.
#include "foundation/unzip_folder.h"
#include "tests/fuzz/fuzz_support.h"

// Unpacking a few megabytes shows as much as a gigabyte would, many times faster.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    portlex::fuzz::WriteSettings("[zip]\nmax_folder_bytes=16777216\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static portlex::fuzz::Sandbox sandbox;
    sandbox.Reset(portlex::fuzz::Bytes(data, size));
    QString first;
    portlex::UnzipToFolder(sandbox.input(), sandbox.target(), first,
                           portlex::UnzipOverwrite::Always);
    sandbox.Check();
    // Again over what the first run left, keeping existing files.
    portlex::UnzipFileTo(sandbox.input(), sandbox.target(), portlex::UnzipOverwrite::IfNewer);
    sandbox.Check();
    return 0;
}
