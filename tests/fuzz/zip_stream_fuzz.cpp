// A service answer's ZIP: unpacked in memory; what ZipStream makes of the result unpacks back.
#include <cstdlib>

#include "foundation/zip_streams.h"
#include "tests/fuzz/fuzz_support.h"

// Unpacking a few megabytes shows as much as a gigabyte would, many times faster.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    portlex::fuzz::WriteSettings("[zip]\nmax_stream_bytes=16777216\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    portlex::fuzz::Setup();
    QByteArray stream = portlex::fuzz::Bytes(data, size);
    if (!portlex::UnzipStream(stream)) return 0;
    const QByteArray content = stream;
    if (!portlex::ZipStream(stream) || !portlex::UnzipStream(stream) || stream != content)
        std::abort();
    return 0;
}
