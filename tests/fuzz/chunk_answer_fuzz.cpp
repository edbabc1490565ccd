// One answer of the chunked download: unframed, then its status byte read.
#include "foundation/error.h"
#include "tests/fuzz/fuzz_support.h"
#include "update/chunk_download.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    portlex::fuzz::Setup();
    QByteArray answer = portlex::fuzz::Bytes(data, size);
    QString error;
    portlex::StripResponseFrame(answer, error);
    if (!error.isEmpty()) return 0;
    try {
        portlex::SkipResponseStatus(answer);
    } catch (const portlex::Error&) {
    }
    return 0;
}
