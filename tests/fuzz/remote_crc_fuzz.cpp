// The document tool's checksum answer (JSON from the server): the package CRC it gives.
#include <QStringList>

#include "shell/document_tool/document_tool_road.h"
#include "shell/start/start_text.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    portlex::fuzz::Setup();
    const QString answer = portlex::Utf8ToWide(portlex::fuzz::Bytes(data, size));
    QStringList errors;
    portlex::ReadRemoteCrc(answer, QStringLiteral("portlex2crc32"), errors);
    return 0;
}
