// An application page's cookies: the update parameters of "UpgradeParams=", decoded into the
// package update's values.
#include <cstdlib>

#include "shell/launcher/app_launcher.h"
#include "shell/package_update/package_params.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace portlex;
    fuzz::Setup();
    const QString parameters = UpgradeParamsFromCookie(fuzz::Text(data, size));
    // The value ends at the next cookie.
    if (parameters.contains(u';')) std::abort();
    const std::optional<PackageUpdateParams> params = DecodePackageParams(parameters);
    if (!params) return 0;
    if (IsPlainCompId(params->compId) &&
        (params->compId.contains(u'/') || params->compId == QLatin1String("..")))
        std::abort();
    PackageServerUrlOf(params->serverUrl);
    return 0;
}
