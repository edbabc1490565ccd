// One file operation, for the tests that run it on file systems that refuse some calls:
//   copy SOURCE TARGET          ShellFileOperation copy; prints the copy's path
//   guarded-copy SOURCE TARGET  CopyFileGuarded without overwrite, raising
//   new-file TARGET TEXT        a file that must not replace TARGET (FileReplacement)
//   registry-write NAME TEXT    WriteRegistryString of this user
//   registry-writes PREFIX N    N values PREFIX0 ... one write each
//   registry-read NAME          prints ReadRegistryString
//   named-lock NAME             takes the named lock; prints why when it cannot
// Prints an error's text and ends with 1 on failure.
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/error.h"
#include "foundation/file_helpers.h"
#include "foundation/registry.h"
#include "foundation/shell_open.h"
#include "platform/file_replacement.h"
#include "platform/named_lock.h"
#include "platform/write_all.h"

namespace {

const QString kKey = QStringLiteral("Software\\Tavrel\\FileSystemTest");

int Print(const QString& text, int result) {
    std::printf("%s", text.toUtf8().constData());
    return result;
}

int NewFile(const QString& target, const QByteArray& text) {
    portlex::platform::FileReplacement file(target);
    int error = file.error();
    if (error == 0) error = portlex::platform::WriteAll(file.fd(), text);
    if (error == 0) error = file.Commit(false);
    if (error == 0) return 0;
    return Print(
        file.refusal().isEmpty() ? QString::fromLocal8Bit(std::strerror(error)) : file.refusal(),
        1);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);
    if (arguments.size() < 2) return 2;
    const QString& command = arguments[0];
    try {
        if (command == QLatin1String("copy") && arguments.size() == 3)
            return Print(portlex::ShellFileOperation(0, arguments[1], arguments[2], false, false,
                                                     portlex::ShellFileOp::Copy),
                         0);
        if (command == QLatin1String("guarded-copy") && arguments.size() == 3)
            return portlex::CopyFileGuarded(arguments[1], arguments[2], false, true) ? 0 : 1;
        if (command == QLatin1String("new-file") && arguments.size() == 3)
            return NewFile(arguments[1], arguments[2].toUtf8());
        if (command == QLatin1String("registry-write") && arguments.size() == 3)
            return portlex::WriteRegistryString(portlex::kHKeyCurrentUser, kKey, arguments[1],
                                                arguments[2])
                       ? 0
                       : 1;
        if (command == QLatin1String("registry-writes") && arguments.size() == 3) {
            for (int i = 0; i < arguments[2].toInt(); ++i) {
                const QString name = arguments[1] + QString::number(i);
                if (!portlex::WriteRegistryString(portlex::kHKeyCurrentUser, kKey, name, name))
                    return 1;
            }
            return 0;
        }
        if (command == QLatin1String("registry-read") && arguments.size() == 2)
            return Print(
                portlex::ReadRegistryString(portlex::kHKeyCurrentUser, kKey, arguments[1], false),
                0);
        if (command == QLatin1String("named-lock") && arguments.size() == 2) {
            portlex::platform::NamedLock lock(arguments[1]);
            return lock.TryAcquire() ? 0 : Print(lock.error(), 1);
        }
    } catch (const portlex::Error& error) {
        return Print(error.text(), 1);
    }
    return 2;
}
