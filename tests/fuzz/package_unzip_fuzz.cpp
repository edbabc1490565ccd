// libFuzzer target: a downloaded package unpacked by the update library into a folder that
// holds a link to elsewhere. Nothing may be written outside the folder.
#include <QString>

#include "tests/fuzz/fuzz_support.h"
#include "update/package_unzip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace portlex;
    static fuzz::Sandbox sandbox;
    sandbox.Reset(fuzz::Bytes(data, size));
    QString errors;
    InstallTarget target;
    target.packageFolder = sandbox.target();
    target.systemFolder = sandbox.target();
    target.errorText = &errors;
    MyUnZipFile(target, sandbox.input(), sandbox.target());
    sandbox.Check();
    // Again over what the first run left: entries already current are skipped.
    errors.clear();
    MyUnZipFile(target, sandbox.input(), QString());
    sandbox.Check();
    return 0;
}
