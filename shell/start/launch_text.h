#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace portlex {

// What the start routine hands to the application launcher: ordered key=value items
// ("exepath", "appurl", "userid", "userpass", "entcode", "otherparam"). Kept as items, not as
// one "&"-joined text, so no value can add items of its own.
class LaunchText {
  public:
    using Item = QPair<QString, QString>;

    static LaunchText Build(const QString& exePath, const QString& appUrl, const QString& userId,
                            const QString& password, const QString& entCode,
                            const QString& otherParam);

    const QList<Item>& items() const { return items_; }
    QString value(const QString& key) const;
    bool has(const QString& key) const;

    // "exepath=...&appurl=...&..." as the launcher's log shows it, the password masked.
    QString ToDisplayText() const;

  private:
    QList<Item> items_;
};

// MIME Base64 of the text's legacy code-page bytes, with CR LF after every 76 characters.
QString MimeBase64(const QString& text);
// The reverse: line breaks and other characters outside the alphabet are skipped.
QString FromMimeBase64(const QString& text);

}  // namespace portlex
