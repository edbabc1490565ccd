// The actions the rights and organisation classes add to the base's: the user's password
// rule, the refusal to delete built-in roles and the system-object mark of new modules, menus
// and functions.
#include "business/biz_texts.h"
#include "business/catalogue/rights_org_classes.h"
#include "foundation/error.h"
#include "foundation/password_digest.h"
#include "platform/code_page.h"

namespace portlex {

std::function<TRNVUser*()> CurrentLoginUser;

namespace {

inline constexpr int kTextBuiltInRole = 1050;
inline constexpr qsizetype kDigestLength = 64;
inline constexpr qsizetype kMd5Length = 32;

// A short-string argument of the digest: the legacy-code-page bytes, at most 255 of them.
QByteArray DigestArgument(const QString& text) { return platform::ToLegacy(text).left(255); }

}  // namespace

QString MakePasswordDigest(const TRNVUser& loginUser, const QString& password,
                           const QString& userId) {
    const QString id = userId.isEmpty() ? loginUser.UserId : userId;
    return PasswordDigest(QByteArray(), DigestArgument(id), DigestArgument(password));
}

void TRNVUser::ApplyPasswordRule(qsizetype keptLength) {
    if (UserPass.size() == kDigestLength || UserPass.size() == keptLength) return;
    const TRNVUser* loginUser = CurrentLoginUser ? CurrentLoginUser() : nullptr;
    if (loginUser == nullptr) {
        throw Error(
            QStringLiteral("The password of user \"%1\" cannot be set: no user is logged in.")
                .arg(UserId));
    }
    const QString digest = MakePasswordDigest(*loginUser, UserPass, UserId);
    Md5SN = MD5Hex(platform::ToLegacy(UserPass));
    UserPass = digest;
}

QByteArray TRNVUser::Insert(quint8 progressMode) {
    ApplyPasswordRule(kDigestLength);
    return TBizObject::Insert(progressMode);
}

QByteArray TRNVUser::Update(quint8 progressMode) {
    ApplyPasswordRule(kMd5Length);
    return TBizObject::Update(progressMode);
}

QByteArray TRNVRole::Delete(quint8 progressMode) {
    if (Clas == 1) throw Error(BizText(kTextBuiltInRole).arg(RoleId));
    return TBizObject::Delete(progressMode);
}

QByteArray TRNVMod::Insert(quint8 progressMode) {
    SysBuiltinObj = 1;
    return TBizObject::Insert(progressMode);
}

QByteArray TRNVMenu::Insert(quint8 progressMode) {
    SysBuiltinObj = 1;
    return TBizObject::Insert(progressMode);
}

QByteArray TRNVFunc::Insert(quint8 progressMode) {
    SysBuiltinObj = 1;
    return TBizObject::Insert(progressMode);
}

}  // namespace portlex
