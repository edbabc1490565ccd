/*
 * Provides a DocumentLogin whose answers come from public fields a test sets. Constructing one
 * installs it through SetDocumentLogin, and destroying one clears the installed login.
 */
#pragma once

#include <QHash>
#include <QString>

#include "business/documents/document_login.h"

namespace portlex::test {

// Login lookups with settings the test sets; installed while it lives.
class TestLogin : public DocumentLogin {
  public:
    // The most recently constructed instance is the one in use; destroying any instance clears it.
    TestLogin() { SetDocumentLogin(this); }
    ~TestLogin() override { SetDocumentLogin(nullptr); }
    QString ConfString(const QString& name, const QString& fallback) const override {
        return settings.value(name, fallback);
    }
    qint32 BEncryption() const override { return bEncryption; }
    QString UserId() const override { return userId; }
    QList<TWorkspaceTag> Workspaces() const override { return workspaces; }
    // Returns 2 only for specialApp, which is -1 by default.
    int SpecialOpen(qint32 appId) const override { return appId == specialApp ? 2 : 0; }
    QString FindAppBySuffix(const QString& fileName, qint32) const override {
        // Takes the text from the last dot and lowercases it, so "a.b.DWG" looks up ".dwg". A name
        // without a dot gives an empty string, and the second argument is ignored.
        const qsizetype dot = fileName.lastIndexOf(u'.');
        return dot < 0 ? QString() : viewExtensions.value(fileName.mid(dot).toLower());
    }
    QString AppName(qint32 appId) const override { return appNames.value(appId); }
    int FileOpenMode(const QString&, bool) const override { return openMode; }

    QHash<QString, QString> settings;
    qint32 bEncryption = 0;
    QString userId = QStringLiteral("ann");
    QList<TWorkspaceTag> workspaces;
    qint32 specialApp = -1;
    QHash<QString, QString> viewExtensions;  // ".dwg" -> the view file's extension
    QHash<qint32, QString> appNames;
    int openMode = 1;
};

}  // namespace portlex::test
