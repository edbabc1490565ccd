/*
 * Builds the shared object that the loader tests serve as a package. It defines one business class
 * with two properties through the framework's property macros. It also exports an entry point that
 * registers that class with the host.
 */
#include "business/biz_object.h"
#include "business/packages/package_entry.h"

// A business package for the loader tests: it registers one class.
namespace portlex::test {

#define PORTLEX_PACKAGE_PROBE_PROPS(P, A) \
    P(ProbeId, Integer)                   \
    P(ProbeName, WideString)

class TRNVPackageProbe : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVPackageProbe, TBizObject, PORTLEX_PACKAGE_PROBE_PROPS)
};

PORTLEX_BIZ_DEFINE_CLASS(TRNVPackageProbe, TBizObject, PORTLEX_PACKAGE_PROBE_PROPS)

}  // namespace portlex::test

extern "C" __attribute__((visibility("default"))) int portlex_package_init(
    const PortlexPackageHost* host) {
    // Returns 0 without registering anything when no host is given or its ABI version differs from
    // this package's; 1 means the class was registered.
    if (host == nullptr || host->abiVersion != kPortlexPackageAbi) return 0;
    host->registerClass(&portlex::test::TRNVPackageProbe::StaticClassInfo());
    return 1;
}
