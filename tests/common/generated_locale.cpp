/*
 * Builds a locale with localedef into a temporary folder, then points LOCPATH there and switches
 * the process locale, saving the previous LOCPATH and locale for the destructor to put back.
 */
#include "tests/common/generated_locale.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <clocale>
#include <optional>

namespace portlex::test {

GeneratedLocale::GeneratedLocale(const QString& name) : name_(name) {
    const QString localedef = QStandardPaths::findExecutable(QStringLiteral("localedef"));
    if (localedef.isEmpty() || !folder_.isValid()) return;
    QProcess make;
    // For "szl_PL.UTF-8" this runs localedef -i szl_PL -f UTF-8 with the output path
    // <folder>/szl_PL.UTF-8.
    make.start(localedef, {QStringLiteral("-i"), name.section(u'.', 0, 0), QStringLiteral("-f"),
                           name.section(u'.', 1), folder_.filePath(name)});
    // localedef warns about some sources and still writes the locale (status 1).
    if (!make.waitForFinished(120000) || make.exitStatus() != QProcess::NormalExit ||
        make.exitCode() > 1)
        return;
    hadLocPath_ = qEnvironmentVariableIsSet("LOCPATH");
    previousLocPath_ = qgetenv("LOCPATH");
    previousLocale_ = std::setlocale(LC_ALL, nullptr);
    qputenv("LOCPATH", QFile::encodeName(folder_.path()));
    ok_ = std::setlocale(LC_ALL, name.toUtf8().constData()) != nullptr;
}

GeneratedLocale::~GeneratedLocale() {
    // Left empty when the constructor returned before touching LOCPATH or the locale, so there is
    // nothing to restore.
    if (previousLocale_.isEmpty()) return;
    if (hadLocPath_)
        qputenv("LOCPATH", previousLocPath_);
    else
        qunsetenv("LOCPATH");
    std::setlocale(LC_ALL, previousLocale_.constData());
}

bool InThisAndGeneratedLocales(const QStringList& names, const std::function<void()>& body) {
    body();
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        // The locale object lives for one iteration only, so the process is back in its own locale
        // before the next name is made.
        const GeneratedLocale locale(name);
        if (!locale.ok()) return false;
        body();
    }
    return true;
}

}  // namespace portlex::test
