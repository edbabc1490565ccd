// A window title typed COMPOUND_TEXT, which any X client can write into its window's WM_NAME.
#include <cstdlib>

#include "platform/compound_text.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    portlex::fuzz::Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = portlex::fuzz::Bytes(data, size);
    // Each character read takes at least one byte.
    if (portlex::platform::DecodeCompoundText(bytes).size() > bytes.size()) std::abort();
    return 0;
}
