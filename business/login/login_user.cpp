/*
 * Implements the login of TLoginUser and the values derived from it. Login sets the cache paths
 * and loads the client cache into CachedUser, then sends the login request. After that,
 * ApplyCachedLists swaps in the lists the server reported unchanged, and every list item is
 * stamped with the login context. The message address is then checked, LoginTime and LoginTick are
 * fixed as the base of RunningServerTime, and ReadLoginSettings turns SysConf entries into fields.
 * The order matters: ReadLoginSettings needs SysConf and ServerTime, which exist only after the
 * request and the cache merge. The last step makes this user the package source, and the
 * destructor withdraws it.
 */
#include "business/login/login_user.h"

#include <QDateTime>

#include <climits>
#include <utility>

#include "business/login/login_package_source.h"
#include "business/login/login_settings.h"
#include "business/packages/business_packages.h"
#include "foundation/diagnostic_dump.h"
#include "foundation/error.h"
#include "foundation/file_helpers.h"
#include "foundation/registry.h"
#include "foundation/sys_vars.h"
#include "foundation/system_info.h"
#include "foundation/url_address.h"
#include "platform/code_page.h"

namespace portlex {

PORTLEX_BIZ_DEFINE_CLASS(TLoginUser, TRNVUser, PORTLEX_TLOGINUSER_PROPS)

std::function<void(const QString&)> BusinessPackageLoader = [](const QString& packageFiles) {
    LoadBusinessPackages(packageFiles);
};

namespace {

// Package sizes outside 1 KB .. 64 MB fall back to the default.
constexpr qint32 kMaxPackageKilobytes = 64 * 1024;

// Retry counts above this fall back to the default: a package is never retried for ever.
constexpr qint32 kMaxTransRetries = 100;
constexpr qint32 kDefaultTransRetries = 5;

qint32 TransRetries(qint32 count) {
    // Negative counts and counts above 100 become 5, so 250 gives 5 while 0 stays 0.
    return count < 0 || count > kMaxTransRetries ? kDefaultTransRetries : count;
}

// The message service's address from the answer: on the allow-list, or the login is refused.
void RequireMessageServerAddress(const QString& address) {
    // An empty address passes, and Login then falls back to ServerUrl. CR and LF in a refused
    // address become spaces, keeping the message on one line.
    if (address.isEmpty() || IsAllowedAddress(address)) return;
    throw Error(QStringLiteral("The message server address is not allowed: ") +
                QString(address).replace(u'\r', u' ').replace(u'\n', u' '));
}

qint32 PackageBytes(qint32 kilobytes, qint32 defaultKilobytes) {
    // Converts kilobytes to bytes: 30 gives 30720, while 0 or 70000 take the default. The cap
    // keeps the shift within qint32.
    if (kilobytes < 1 || kilobytes > kMaxPackageKilobytes) kilobytes = defaultKilobytes;
    return kilobytes << 10;
}

DateTimeValue LocalNow() {
    const QDateTime now = QDateTime::currentDateTime();
    // Whole days since the base date, plus the fraction of the day elapsed: noon adds 0.5.
    return double(QDate(1899, 12, 30).daysTo(now.date())) +
           now.time().msecsSinceStartOfDay() / 86400000.0;
}

}  // namespace

const QStringList& CachedListNames() {
    static const QStringList names{
        QStringLiteral("modofsys"),          QStringLiteral("funcofsys"),
        QStringLiteral("workspaceofsys"),    QStringLiteral("doccacheofsys"),
        QStringLiteral("sysconf"),           QStringLiteral("docofcadtemplate"),
        QStringLiteral("currencyofsys"),     QStringLiteral("appofsys"),
        QStringLiteral("docofdll"),          QStringLiteral("unitofsys"),
        QStringLiteral("invorgsearchofsys"), QStringLiteral("entofloginuser"),
        QStringLiteral("syslangofsys"),      QStringLiteral("sysofsys"),
        QStringLiteral("clientcacheofsys")};
    return names;
}

TLoginUser::TLoginUser() {
    ServiceWord = QStringLiteral("loginman");
    CaptionId = 0;
    UseSax = true;
    LoadItemLists = true;
    // Every own list property except EntOfSys starts as an empty TBizList rather than null.
    for (const TPropInfo& prop : StaticClassInfo().ownProps) {
        if (prop.kind != PropKind::List || qstrcmp(prop.name, "EntOfSys") == 0) continue;
        FieldOf<PropKind::List>(*this, prop) = std::make_unique<TBizList>();
    }
}

// Withdraws the package source only while it still serves this object, so a copy that
// SetupWorkingFolders handed to the loader keeps serving.
TLoginUser::~TLoginUser() { StopServingLoginPackages(*this); }

std::unique_ptr<TBizObject> TLoginUser::Clone(bool deep) {
    std::unique_ptr<TBizObject> copy = TRNVUser::Clone(deep);
    auto* user = static_cast<TLoginUser*>(copy.get());
    // The unpublished fields are copied by hand; CachedUser, CacheFolder and CacheFile are not
    // copied here.
    user->CompanyCode = CompanyCode;
    user->PasswordExpired = PasswordExpired;
    user->LoginTime = LoginTime;
    user->LoginTick = LoginTick;
    user->MultiOrgBomMode = MultiOrgBomMode;
    user->MultiInvOrg = MultiInvOrg;
    user->CertificateStyleMode = CertificateStyleMode;
    user->WsRightTypes = WsRightTypes;
    return copy;
}

QString TLoginUser::MakePasswordDigest(const QString& password, const QString& userId) {
    return portlex::MakePasswordDigest(*this, password, userId);
}

// Copies only the server base, the login GUID and the vault id; Login applies it to every item of
// every list.
void TLoginUser::CopyLoginContext(TBizObject& object) {
    object.SetServerBase(ServerBase());
    object.SetLoginGuid(LoginGuid());
    object.TBizObject::VaultId = TBizObject::VaultId;
}

DateTimeValue TLoginUser::RunningServerTime() const {
    const auto elapsed = std::chrono::steady_clock::now() - LoginTick;
    // Steady time keeps wall-clock changes out: six hours after the login adds 0.25 to LoginTime.
    return LoginTime + std::chrono::duration<double, std::milli>(elapsed).count() / 86400000.0;
}

void TLoginUser::Login() {
    SetCachePaths();
    LoadClientCache(kKindSelect, false);
    ActionWord() = QStringLiteral("login");
    LoginGUID = NewGuidString();
    ClientName = GetComputerNameText() + QStringLiteral(":Unknown");
    ClientVersion = ClientKind.compare(QLatin1String("EXE"), Qt::CaseInsensitive) == 0
                        ? QStringLiteral("3,7,1,0")
                        : GetLibraryVersion();
    // Values already set are kept; only empty ones take this login's GUID, ServerUrl and VaultId.
    if (LoginGuid().isEmpty()) SetLoginGuid(LoginGUID);
    if (ServerBase().isEmpty()) SetServerBase(ServerUrl);
    if (TBizObject::VaultId == 0) TBizObject::VaultId = VaultId;

    Execute(kKindSelect, 113, 1);

    ApplyCachedLists();
    // The cached user is freed once its lists have been swapped in.
    CachedUser.reset();
    // After the request, the new LoginGUID replaces any GUID kept before it.
    SetLoginGuid(LoginGUID);
    for (const TPropEntry& entry : GetPropertyNames()) {
        if (entry.info->kind != PropKind::List) continue;
        TBizList* list = PropList(*this, *entry.info).get();
        for (int i = 0; list != nullptr && i < list->Count(); ++i) {
            if (TBizObject* item = list->At(i)) CopyLoginContext(*item);
        }
    }
    RequireMessageServerAddress(MsgServerURL);
    MsgServerUrl = MsgServerURL.isEmpty() ? ServerUrl : MsgServerURL;
    // IsMainSob 2 takes the server time from InitTime, or from the local clock when InitTime is
    // empty.
    if (IsMainSob == 2) ServerTime = InitTime.isEmpty() ? LocalNow() : ParseDateTimeText(InitTime);
    LoginTime = ServerTime;
    LoginTick = std::chrono::steady_clock::now();
    ReadLoginSettings();

    DeleteRegistryKey(kHKeyLocalMachine,
                      QStringLiteral("Software\\Microsoft\\Internet Explorer\\Extensions\\"
                                     "{2D4C892F-316F-4FDD-866C-3A10B6F62F0F}"));
    SetFileAttrFlag(GetVaultCacheFolder(), true, 2 | 4);
    // DebugMode 2 keeps the post.xml and get.xml dumps.
    if (DebugMode != 2) {
        DeleteFileSafe(DiagnosticDumpPath(QStringLiteral("post.xml")));
        DeleteFileSafe(DiagnosticDumpPath(QStringLiteral("get.xml")));
    }
    ServeLoginPackages(*this);
}

// Lists the answer marks unchanged come from the cache file; a list sent anew means the
// file is rewritten. The entries are the server's: only names of this user's lists count,
// and the list of entries itself may be exchanged on the way, so a copy is walked.
void TLoginUser::ApplyCachedLists() {
    struct Entry {
        QString name;
        qint32 updated;
    };
    QList<Entry> entries;
    if (ClientCacheOfSys != nullptr) {
        for (int i = 0; i < ClientCacheOfSys->Count(); ++i) {
            TBizObject* item = ClientCacheOfSys->At(i);
            const TPropInfo* name = item ? FindPropInfo(item->ClassInfo(), "cachename") : nullptr;
            const TPropInfo* updated = item ? FindPropInfo(item->ClassInfo(), "updated") : nullptr;
            if (name == nullptr || updated == nullptr || updated->kind != PropKind::Integer) {
                continue;
            }
            entries.append({PropText(*item, *name), FieldOf<PropKind::Integer>(*item, *updated)});
        }
    }
    bool rewrite = false;
    for (const Entry& entry : entries) {
        // Updated 2 means the server sent the list anew: it stays, and the cache file is rewritten
        // once at the end.
        if (entry.updated == 2) {
            rewrite = true;
            continue;
        }
        const TPropInfo* prop = FindPropInfo(ClassInfo(), entry.name);
        // Names that are not list properties of this user are skipped, and so is every entry when
        // no cached user exists.
        if (prop == nullptr || prop->kind != PropKind::List || CachedUser == nullptr) continue;
        std::unique_ptr<TBizList>& mine = PropList(*this, *prop);
        // The current list is emptied and then swapped, so this user gets the cached items and the
        // cached user keeps the emptied list.
        ClearObjectList(mine.get());
        std::swap(mine, PropList(*CachedUser, *prop));
    }
    if (rewrite) SaveClientCache();
}

void TLoginUser::ReadLoginSettings() {
    MultiOrgBomMode = GetConfInt(QStringLiteral("MultiOrgBom"), true, 0);
    CertificateStyleMode = GetConfInt(QStringLiteral("CertificateStyle"), true, 0);
    UseSaxParser = GetConfInt(QStringLiteral("UseSaxParseFlag"), true, 0);

    int granted = 0;
    if (InvOrgSearchOfSys != nullptr) {
        // Counting stops at two entries with OperRight above zero, which is all MultiInvOrg needs.
        for (int i = 0; i < InvOrgSearchOfSys->Count() && granted < 2; ++i) {
            TBizObject* item = InvOrgSearchOfSys->At(i);
            const TPropInfo* right = item ? FindPropInfo(item->ClassInfo(), "OperRight") : nullptr;
            if (right != nullptr && PropText(*item, *right).toInt() > 0) ++granted;
        }
    }
    MultiInvOrg = granted >= 2;

    SplitToList(GetConfString(QStringLiteral("wsrighttype")), QStringLiteral(","), WsRightTypes,
                false);
    // The deployment default applies only when compid is missing from SysConf; a present but empty
    // compid stays empty.
    CompanyCode =
        GetConfString(QStringLiteral("compid"), platform::SettingText(kDefaultCompanyCode));
    MaxTransRetries =
        TransRetries(GetConfInt(QStringLiteral("MaxTransErrors"), true, kDefaultTransRetries));
    TransPackageBytes =
        IsLocal == 2
            ? PackageBytes(GetConfInt(QStringLiteral("LocalTransPackageSize"), true, 1024), 1024)
            : PackageBytes(GetConfInt(QStringLiteral("TransPackageSize"), true, 30), 30);

    const qint32 days = GetConfInt(QStringLiteral("PasswordFreq"), true, 0);
    const QString changed = GetConfString(QStringLiteral("ChangePassword"));
    // Expired needs EnablePwd 2, a positive PasswordFreq and a ChangePassword date whose value
    // plus the days lies before ServerTime: a change 10 days ago with PasswordFreq 7 is expired.
    PasswordExpired = EnablePwd == 2 && days > 0 && !changed.isEmpty() &&
                      ParseDateTimeText(changed) + days < ServerTime.load();
}

}  // namespace portlex
