// A start text from a "portlex://" link: decoded, split and read into the start values, as
// given and as the payload of the link.
#include "shell/start/start_text.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    portlex::fuzz::Setup();
    const QString raw = portlex::fuzz::Text(data, size);
    const QString decoded = portlex::DecodeStartPayload(raw);
    portlex::Utf8ToWide(portlex::fuzz::Bytes(data, size));
    for (const QString& text : {raw, decoded}) {
        for (const QString& separator : {QStringLiteral("&"), QStringLiteral("|")}) {
            portlex::StartParams params;
            portlex::ParseInitParam(
                portlex::StartTextItems(text, separator, {QStringLiteral("portlex")}), params);
        }
        portlex::MaskSecrets(text);
    }
    return 0;
}
