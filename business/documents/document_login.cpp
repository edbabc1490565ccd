/*
 * Implements the login lookups by handing each one to the login user from GetLoginUser, with a
 * fixed default (empty, 0, 1 or false) when no user is logged in. One module pointer holds an
 * installed replacement, and CurrentDocumentLogin otherwise returns a static default instance. The
 * free GetConf helpers go through CurrentDocumentLogin, so an installed replacement also governs
 * every setting they read.
 */
#include "business/documents/document_login.h"

#include "business/catalogue/vault_classes.h"
#include "business/documents/rnv_doc.h"
#include "business/login/login_user.h"
#include "foundation/sys_vars.h"

namespace portlex {

namespace {
// Not owned: SetDocumentLogin overwrites it, and the caller must keep the object alive while it is
// installed.
const DocumentLogin* installed = nullptr;
}  // namespace

QString DocumentLogin::ConfString(const QString& name, const QString& fallback) const {
    TLoginUser* user = GetLoginUser();
    return user != nullptr ? user->GetConfString(name, fallback) : fallback;
}

qint32 DocumentLogin::BEncryption() const {
    TLoginUser* user = GetLoginUser();
    return user != nullptr ? user->BEncryption : 0;
}

QString DocumentLogin::UserId() const {
    // The system login id wins; the login user's id is used only when that id is empty.
    const QString id = GetCurSysLoginUserId();
    TLoginUser* user = GetLoginUser();
    return id.isEmpty() && user != nullptr ? user->UserId : id;
}

qint32 DocumentLogin::IsLocal() const {
    TLoginUser* user = GetLoginUser();
    return user != nullptr ? user->IsLocal : 0;
}

QString DocumentLogin::UpgradeUrl() const {
    TLoginUser* user = GetLoginUser();
    return user != nullptr ? user->UpgradeUrl : QString();
}

bool DocumentLogin::IsTssDrawing(const QString& fileName) const {
    TLoginUser* user = GetLoginUser();
    return user != nullptr && user->IsTssDrawing(fileName);
}

int DocumentLogin::FileOpenMode(const QString& fileName, bool specialWorkspace) const {
    TLoginUser* user = GetLoginUser();
    // Mode 1 is the answer when no user is logged in; OpenDocument switches folders only for mode
    // 3.
    return user != nullptr ? user->GetFileOpenMode(fileName, specialWorkspace) : 1;
}

int DocumentLogin::SpecialOpen(qint32 appId) const {
    TLoginUser* user = GetLoginUser();
    return user != nullptr ? user->GetSpecialOpen(appId) : 0;
}

qint32 DocumentLogin::AppTypeById(qint32 appId) const {
    TLoginUser* user = GetLoginUser();
    // A missing application list, or no matching id, gives type 0.
    if (user == nullptr || !user->AppOfSys) return 0;
    for (int i = 0; i < user->AppOfSys->Count(); ++i) {
        // Items that are not applications are skipped, and the first matching id wins.
        auto* app = dynamic_cast<TRNVApp*>(user->AppOfSys->At(i));
        if (app != nullptr && app->AppId == appId) return app->AppType;
    }
    return 0;
}

QList<TWorkspaceTag> DocumentLogin::Workspaces() const {
    QList<TWorkspaceTag> tags;
    TLoginUser* user = GetLoginUser();
    if (user == nullptr || !user->WorkSpaceOfSys) return tags;
    for (int i = 0; i < user->WorkSpaceOfSys->Count(); ++i) {
        // Items that are not workspaces are skipped.
        if (auto* ws = dynamic_cast<TRNVWorkSpace*>(user->WorkSpaceOfSys->At(i))) {
            tags.append({ws->WSId, ws->WSTag});
        }
    }
    return tags;
}

bool DocumentLogin::IsNoZipFile(const QString& fileName) const {
    return IsNoZipFileFor(ConfString(QStringLiteral("NozipFileExt"), QString()), fileName);
}

QString DocumentLogin::FindAppBySuffix(const QString& fileName, qint32 appId) const {
    TLoginUser* user = GetLoginUser();
    return user != nullptr ? user->FindAppBySuffix(fileName, appId) : QString();
}

QString DocumentLogin::AppName(qint32 appId) const {
    TLoginUser* user = GetLoginUser();
    return user != nullptr ? user->GetAppName(appId) : QString();
}

const DocumentLogin& CurrentDocumentLogin() {
    static const DocumentLogin defaults;
    // The defaults object is built on first use and lives for the rest of the program's run.
    return installed != nullptr ? *installed : defaults;
}

void SetDocumentLogin(const DocumentLogin* login) { installed = login; }

QString GetConfString(const QString& name) {
    return CurrentDocumentLogin().ConfString(name, QString());
}

int GetConfInt(const QString& name, int fallback) {
    const QString text = GetConfString(name);
    bool ok = false;
    // Only the text before the first "|" counts: "12|x" gives 12, "-5" gives 5, and "" or "abc"
    // give the fallback.
    const int value = text.section(u'|', 0, 0).toInt(&ok, 10);
    if (!ok) return fallback;
    return value < 0 ? -value : value;
}

// Only an exact match counts, so " 1", "true" and "2" all read as false.
bool GetConfBool(const QString& name) { return GetConfString(name) == QLatin1String("1"); }

}  // namespace portlex
