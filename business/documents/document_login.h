#pragma once

#include <QList>
#include <QString>

// What the document code asks of the login user: its settings and lookups. The login user
// installs its own answers with SetDocumentLogin; until then every lookup gives the
// settings' defaults (no setting is set, no workspace or application is known).
namespace portlex {

struct TWorkspaceTag {
    qint32 wsId = 0;
    qint32 wsTag = 0;
};

class DocumentLogin {
  public:
    virtual ~DocumentLogin() = default;
    // The raw value of a login setting; `fallback` when there is none.
    virtual QString ConfString(const QString& name, const QString& fallback) const;
    virtual qint32 BEncryption() const { return 0; }
    virtual QString UserId() const;
    virtual qint32 IsLocal() const { return 0; }
    virtual QString UpgradeUrl() const { return {}; }
    virtual bool IsTssDrawing(const QString& fileName) const;
    virtual int FileOpenMode(const QString& fileName, bool specialWorkspace) const;
    virtual int SpecialOpen(qint32 appId) const;
    virtual qint32 AppTypeById(qint32 appId) const;
    virtual QList<TWorkspaceTag> Workspaces() const { return {}; }
};

// The installed login lookups (the defaults when none is installed). Not owned; pass null
// to go back to the defaults.
const DocumentLogin& CurrentDocumentLogin();
void SetDocumentLogin(const DocumentLogin* login);

// The setting read as the login user reads it: the text before the first "|" as a decimal
// integer, negated when negative; `fallback` when it does not read.
int GetConfInt(const QString& name, int fallback);
// True exactly when the setting is "1".
bool GetConfBool(const QString& name);
QString GetConfString(const QString& name);
// The application type of an application id (0 when none is known).
inline qint32 GetAppTypeById(qint32 appId) { return CurrentDocumentLogin().AppTypeById(appId); }

}  // namespace portlex
