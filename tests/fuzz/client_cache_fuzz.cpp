// libFuzzer target: client cache files in the binary form read into a login user. What was
// read must write and read back without error.
#include <QByteArray>

#include <cstddef>
#include <cstdint>

#include "business/biz_class_registry.h"
#include "business/catalogue/business_classes.h"
#include "business/login/cache_serializer.h"
#include "business/login/login_user.h"
#include "foundation/error.h"
#include "tests/fuzz/fuzz_doc_class.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace portlex;
    static const bool registered = [] {
        // The stand-in first (the first class registered under a name is found), so every
        // stored kind is converted.
        RegisterBizClass(fuzz::TRNVDoc::StaticClassInfo());
        RegisterBusinessClasses();
        return true;
    }();
    (void)registered;
    const QByteArray file(reinterpret_cast<const char*>(data), qsizetype(size));
    TLoginUser user;
    try {
        LoadUserCacheBinary(user, file);
    } catch (const Error&) {
        return 0;
    }
    TLoginUser again;
    try {
        LoadUserCacheBinary(again, SaveUserCacheBinary(user));
    } catch (const Error&) {
        __builtin_trap();
    }
    return 0;
}
