#pragma once

#include <QList>
#include <QString>

// What the document code asks of the login user: its settings and lookups. The built-in
// answers come from the current login user (GetLoginUser), and before a login are the
// settings' defaults; tests and hosts may install their own with SetDocumentLogin.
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
    virtual qint32 BEncryption() const;
    virtual QString UserId() const;
    virtual qint32 IsLocal() const;
    virtual QString UpgradeUrl() const;
    virtual bool IsTssDrawing(const QString& fileName) const;
    virtual int FileOpenMode(const QString& fileName, bool specialWorkspace) const;
    virtual int SpecialOpen(qint32 appId) const;
    virtual qint32 AppTypeById(qint32 appId) const;
    virtual QList<TWorkspaceTag> Workspaces() const;
    // The file is sent unpacked (its extension is listed in "NozipFileExt").
    virtual bool IsNoZipFile(const QString& fileName) const;
    // The view-file extension of the application for the file's extension (and the
    // application id, when not 0); empty when none.
    virtual QString FindAppBySuffix(const QString& fileName, qint32 appId) const;
    virtual QString AppName(qint32 appId) const;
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
