// libFuzzer target: the saved proxy settings file. Whatever it reads must write and read
// back unchanged when its password fits the cipher.
#include <QByteArray>

#include <cstdlib>

#include "foundation/error.h"
#include "shell/package_update/proxy_ini.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace portlex;
    fuzz::Setup();
    const ProxyIniValues values = DecodeProxyIni(fuzz::Bytes(data, size));
    QByteArray file;
    try {
        file = EncodeProxyIni(values);
    } catch (const Error&) {
        return 0;
    }
    if (DecodeProxyIni(file) != values) std::abort();
    return 0;
}
