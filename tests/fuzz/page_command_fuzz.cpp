// A page command: a "quorinapp://" navigation of the login page.
#include "shell/launcher/page_command.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    portlex::fuzz::Setup();
    const QString text = portlex::fuzz::Text(data, size);
    for (const QString& address : {text, QLatin1String(portlex::kPageCommandPrefix) + text}) {
        if (portlex::IsPageCommandAddress(address)) portlex::DecodePageCommand(address);
    }
    return 0;
}
