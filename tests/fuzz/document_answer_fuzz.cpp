// The answer of a document request: its frame, the ZIP inside and the UTF-8 text.
#include "business/documents/doc_request_answer.h"
#include "foundation/error.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    portlex::fuzz::Setup();
    const QByteArray bytes = portlex::fuzz::Bytes(data, size);
    portlex::IsHeadlessDocumentAnswer(bytes);
    try {
        const QByteArray payload = portlex::UnframeDocumentAnswer(bytes);
        (void)QString::fromUtf8(payload);
    } catch (const portlex::Error&) {
    }
    return 0;
}
