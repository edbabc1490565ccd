#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

namespace portlex::test {

// A glibc locale made with localedef in a folder of its own, and while this object lives the
// locale of this process (LOCPATH names the folder; programs started meanwhile find it too).
// ok() is false where localedef or the locale's source is missing.
class GeneratedLocale {
  public:
    // `name` as "szl_PL.UTF-8": the source "szl_PL" in the charmap "UTF-8".
    explicit GeneratedLocale(const QString& name);
    ~GeneratedLocale();
    GeneratedLocale(const GeneratedLocale&) = delete;
    GeneratedLocale& operator=(const GeneratedLocale&) = delete;

    bool ok() const { return ok_; }
    const QString& name() const { return name_; }

  private:
    QTemporaryDir folder_;
    QString name_;
    QByteArray previousLocPath_;
    bool hadLocPath_ = false;
    QByteArray previousLocale_;
    bool ok_ = false;
};

// Runs `body` in this process's locale, then in each of the named locales made as above (under
// a test trace naming it). False, before that locale's run, when one cannot be made.
bool InThisAndGeneratedLocales(const QStringList& names, const std::function<void()>& body);

}  // namespace portlex::test
