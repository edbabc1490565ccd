#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace portlex {

// The temporary INI file handed to a business application as its only argument: section
// "conf", keys in the order set, legacy code page, CR LF lines. Values are collected first and
// the file is written once, complete.
class LaunchIni {
  public:
    void Set(const QString& key, const QString& value);
    const QList<QPair<QString, QString>>& entries() const { return entries_; }

    // The file's bytes: "[conf]\r\n" and one "key=value\r\n" per entry.
    QByteArray Content() const;

    // Creates a new "~XXXXXXXX.tmp" (eight hexadecimal digits) in the per-user temporary
    // folder, exclusively and mode 0600, and writes the content. Returns the path, or raises
    // Error when no file could be written.
    QString WriteNewFile() const;

  private:
    QList<QPair<QString, QString>> entries_;
};

}  // namespace portlex
