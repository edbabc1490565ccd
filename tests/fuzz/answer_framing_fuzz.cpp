// A service answer's frame and a pushed packet cut from a connection log.
#include "foundation/answer_framing.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    portlex::fuzz::Setup();
    const QByteArray bytes = portlex::fuzz::Bytes(data, size);
    for (const bool raw : {false, true}) {
        QByteArray stream = bytes;
        bool compressed = false;
        QString error;
        portlex::ExtractFramedAnswer(raw, stream, compressed, error);
    }
    portlex::ExtractPushedPacket(bytes);
    portlex::IsRawAnswerUrl(QString::fromLatin1(bytes));
    return 0;
}
