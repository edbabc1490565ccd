#include "business/documents/document_login.h"

#include "foundation/sys_vars.h"

namespace portlex {

namespace {
const DocumentLogin* installed = nullptr;
}  // namespace

QString DocumentLogin::ConfString(const QString& name, const QString& fallback) const {
    (void)name;
    return fallback;
}

QString DocumentLogin::UserId() const { return GetCurSysLoginUserId(); }

bool DocumentLogin::IsTssDrawing(const QString& fileName) const {
    (void)fileName;
    return false;
}

int DocumentLogin::FileOpenMode(const QString& fileName, bool specialWorkspace) const {
    (void)fileName;
    (void)specialWorkspace;
    return 1;
}

int DocumentLogin::SpecialOpen(qint32 appId) const {
    (void)appId;
    return 0;
}

qint32 DocumentLogin::AppTypeById(qint32 appId) const {
    (void)appId;
    return 0;
}

const DocumentLogin& CurrentDocumentLogin() {
    static const DocumentLogin defaults;
    return installed != nullptr ? *installed : defaults;
}

void SetDocumentLogin(const DocumentLogin* login) { installed = login; }

QString GetConfString(const QString& name) {
    return CurrentDocumentLogin().ConfString(name, QString());
}

int GetConfInt(const QString& name, int fallback) {
    const QString text = GetConfString(name);
    bool ok = false;
    const int value = text.section(u'|', 0, 0).toInt(&ok, 10);
    if (!ok) return fallback;
    return value < 0 ? -value : value;
}

bool GetConfBool(const QString& name) { return GetConfString(name) == QLatin1String("1"); }

}  // namespace portlex
