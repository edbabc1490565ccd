// The payload of an action start text read into the document tool's switches and the log
// line that shows them.
#include <cstdlib>

#include "shell/document_tool/tool_switches.h"
#include "shell/start/start_text.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace portlex;
    fuzz::Setup();
    const QString raw = fuzz::Text(data, size);
    for (const QString& text : {raw, DecodeStartPayload(raw)}) {
        StartParams params;
        ParseInitParam(StartTextItems(text, QStringLiteral("&"), {}), params);
        const std::optional<QStringList> switches = BuildToolSwitches(params, 0x2a00007);
        if (!switches) continue;
        if (switches->size() != 4) std::abort();
        // The log shows the login switch with its GUID (which holds no "|") masked.
        const QString login = switches->at(1);
        if (SwitchesLogText({login}) !=
            QStringLiteral("-S=******") + login.mid(3 + params.loginGuid.size()))
            std::abort();
        SwitchesLogText(*switches);
    }
    return 0;
}
