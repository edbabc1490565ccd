// The application-information answer.
#include <QStringList>

#include "shell/start/app_info.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    portlex::fuzz::Setup();
    QStringList errors;
    // Any error texts the reader collects are dropped, so only a crash or a sanitizer report
    // counts.
    portlex::ReadAppInfoAnswer(portlex::fuzz::Text(data, size), errors);
    return 0;
}
