/*
 * Tests how a desktop entry's Exec line becomes an argument list, and how
 * OpenWithDefaultApplication finds and starts a handler. The start test confines XDG_DATA_DIRS to
 * a private folder and writes a handler script, its desktop entry and a mimeapps.list default. It
 * then waits for the script's marker file to check the process id, the argument and the working
 * directory, and ends the process. The last test covers a type with no handler and a file that
 * does not exist.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include "platform/default_application.h"
#include "platform/spawn.h"
#include "tests/common/qt_printers.h"

namespace portlex::platform {
namespace {

// Creates parent folders first. An ASSERT here returns only from this helper, so the calling test
// goes on even when the open fails.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

TEST(DefaultApplication, ExecLineArguments) {
    struct Row {
        const char* exec;
        QStringList expected;
    };
    const QString f = QStringLiteral("/d/a b.txt");
    // An empty expected list means ExecArguments rejects the line, as with an unclosed quote or
    // nothing at all. %i, %c and %k are dropped, and %% becomes %.
    const Row rows[] = {
        {"viewer %f", {"viewer", f}},
        {"viewer --open %U --new", {"viewer", "--open", f, "--new"}},
        {"\"/opt/my viewer/bin\" %u", {"/opt/my viewer/bin", f}},
        {"viewer", {"viewer", f}},  // no field code: the file goes last
        {"viewer %i %c %k 100%%", {"viewer", "100%", f}},
        {"viewer \"say \\\"hi\\\"\" %F", {"viewer", "say \"hi\"", f}},
        {"viewer \"unclosed %f", {}},
        {"", {}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ExecArguments(QString::fromUtf8(row.exec), f), row.expected) << row.exec;
    }
}

// The system's application entries are kept out (its MIME database stays): only the test's
// own handler can start.
class PrivateDataDirs {
  public:
    // The symlink keeps the system MIME database visible inside the private folder, while
    // XDG_DATA_DIRS now points only at that folder. The destructor puts back the saved value.
    PrivateDataDirs() : saved_(qgetenv("XDG_DATA_DIRS")) {
        QFile::link(QStringLiteral("/usr/share/mime"), dir_.filePath(QStringLiteral("mime")));
        qputenv("XDG_DATA_DIRS", dir_.path().toUtf8());
    }
    ~PrivateDataDirs() { qputenv("XDG_DATA_DIRS", saved_); }

  private:
    QTemporaryDir dir_;
    QByteArray saved_;
};

TEST(DefaultApplication, StartsTheRegisteredHandlerAndGivesItsProcessId) {
    PrivateDataDirs privateDirs;
    QTemporaryDir dir;
    const QString handler = dir.filePath(QStringLiteral("handler.sh"));
    const QString marker = dir.filePath(QStringLiteral("marker"));
    // The script writes "pid|argument|cwd" to a .part file and renames it, so the poll below never
    // reads a half-written marker. exec sleep keeps the same pid alive, so the later kill reaches
    // it.
    WriteFile(handler, ("#!/bin/sh\necho \"$$|$1|$(pwd)\" > '" + marker.toUtf8() + ".part'\nmv '" +
                        marker.toUtf8() + ".part' '" + marker.toUtf8() + "'\nexec sleep 30\n"));
    QFile::setPermissions(handler, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString apps = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    WriteFile(apps + QStringLiteral("/portlex-test-handler.desktop"),
              "[Desktop Entry]\nType=Application\nName=Handler\nExec=\"" + handler.toUtf8() +
                  "\" %f\nMimeType=text/plain;\n");
    // The missing entry listed first makes the lookup skip a default that does not exist and use
    // the next one.
    WriteFile(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                  QStringLiteral("/mimeapps.list"),
              "[Default Applications]\ntext/plain=missing.desktop;portlex-test-handler.desktop;\n");
    // A C source is a kind of plain text: the ancestor's handler opens it.
    const QString document = dir.filePath(QStringLiteral("文档 -a.c"));
    WriteFile(document, "int main() {}\n");
    const QString work = dir.filePath(QStringLiteral("work"));
    QDir().mkpath(work);

    // Both outputs start opposite to their expected values, so the checks prove the call wrote
    // them.
    bool noApplication = true;
    int error = -1;
    const pid_t pid = OpenWithDefaultApplication(document, work, &noApplication, &error);
    ASSERT_GT(pid, 0) << error;
    EXPECT_FALSE(noApplication);
    const QDeadlineTimer deadline(10000);
    while (!QFile::exists(marker) && !deadline.hasExpired()) QThread::msleep(10);
    QFile file(marker);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // arg(pid) fills %1, and the two-string arg fills %2 and %3 in order.
    EXPECT_EQ(QString::fromUtf8(file.readAll()).trimmed(),
              QStringLiteral("%1|%2|%3").arg(pid).arg(document, work));
    ::kill(pid, SIGTERM);
    EXPECT_TRUE(WaitForProcessEnd(pid, 10000));
}

TEST(DefaultApplication, TypeWithoutHandlerIsReported) {
    PrivateDataDirs privateDirs;
    QTemporaryDir dir;
    const QString document = dir.filePath(QStringLiteral("blob.portlex-unknown"));
    // A made-up extension and binary content, so the private data folder offers no handler.
    WriteFile(document, QByteArray("\x00\x01\x02\xff", 4));
    bool noApplication = false;
    EXPECT_EQ(OpenWithDefaultApplication(document, QString(), &noApplication), 0);
    EXPECT_TRUE(noApplication);
    int error = 0;
    // A missing file reports 0 and sets error to ENOENT.
    EXPECT_EQ(OpenWithDefaultApplication(dir.filePath(QStringLiteral("gone.txt")), QString(),
                                         &noApplication, &error),
              0);
    EXPECT_EQ(error, ENOENT);
}

}  // namespace
}  // namespace portlex::platform
