/*
 * Builds a child environment that preloads the refusing library and passes it the root and the
 * calls to refuse through PORTLEX_TEST_FS_* variables. It then runs a program in that environment
 * with QProcess and collects its exit status and output.
 */
#include "tests/common/refusing_file_system.h"

#include <QFileInfo>
#include <QProcess>

namespace portlex::test {

QProcessEnvironment RefusingFileSystemEnvironment(const FileSystemRefusals& refusals,
                                                  const QString& root, QProcessEnvironment base) {
    // The stand-in compares the paths /proc/self/fd and getcwd give: the root is canonical.
    const QString canonical = QFileInfo(root).canonicalFilePath();
    // canonicalFilePath is empty when the root does not exist, and the given path is then used as
    // it is.
    base.insert(QStringLiteral("PORTLEX_TEST_FS_ROOT"), canonical.isEmpty() ? root : canonical);
    // A zero errno removes the variable rather than setting it, so a refusal inherited from `base`
    // is cleared as well.
    const auto set = [&](const char* variable, int error) {
        if (error != 0)
            base.insert(QString::fromLatin1(variable), QString::number(error));
        else
            base.remove(QString::fromLatin1(variable));
    };
    set("PORTLEX_TEST_FS_RENAME_FLAGS", refusals.renameFlags);
    set("PORTLEX_TEST_FS_LOCKS", refusals.locks);
    set("PORTLEX_TEST_FS_MODES", refusals.modes);
    set("PORTLEX_TEST_FS_LINKS", refusals.links);
    set("PORTLEX_TEST_FS_FROZEN_TIMES", refusals.frozenTimes ? 1 : 0);
    // Written in octal because the preload parses it with base 8: 0644 becomes "644".
    if (refusals.createdMode != 0)
        base.insert(QStringLiteral("PORTLEX_TEST_FS_CREATED_MODE"),
                    QString::number(refusals.createdMode, 8));
    else
        base.remove(QStringLiteral("PORTLEX_TEST_FS_CREATED_MODE"));
    // The library goes ahead of any preload `base` already had, giving "<library>:<others>".
    QString preload = QStringLiteral(REFUSING_FILE_SYSTEM_PRELOAD);
    const QString others = base.value(QStringLiteral("LD_PRELOAD"));
    if (!others.isEmpty()) preload += u':' + others;
    base.insert(QStringLiteral("LD_PRELOAD"), preload);
    // A sanitized child wants its runtime first among the libraries loaded.
    QString asan = base.value(QStringLiteral("ASAN_OPTIONS"));
    // New options are appended after ':' so the caller's existing options are kept.
    if (!asan.isEmpty()) asan += u':';
    base.insert(QStringLiteral("ASAN_OPTIONS"), asan + QStringLiteral("verify_asan_link_order=0"));
    return base;
}

ChildRun RunOnRefusingFileSystem(const FileSystemRefusals& refusals, const QString& root,
                                 const QString& program, const QStringList& arguments,
                                 QProcessEnvironment base) {
    QProcess child;
    child.setProcessEnvironment(RefusingFileSystemEnvironment(refusals, root, std::move(base)));
    child.start(program, arguments);
    ChildRun run;
    // If the child does not start within 30 s, the run comes back with ended false and exitCode
    // -1.
    if (!child.waitForStarted(30000)) return run;
    // After 120 s the child is killed and reaped, and its output is discarded.
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished(10000);
        return run;
    }
    run.ended = child.exitStatus() == QProcess::NormalExit;
    run.exitCode = child.exitCode();
    run.output = child.readAllStandardOutput();
    run.errors = child.readAllStandardError();
    return run;
}

}  // namespace portlex::test
