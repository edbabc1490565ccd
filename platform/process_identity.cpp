/*
 * Builds a one-line process identity from /proc, made of the boot id, the pid namespace, the pid
 * and the start time. It checks a stored identity by reading the same facts again for the named
 * pid. The process counts as ended only when the boot and namespace match and the start time read
 * now differs. That includes a vanished pid and a pid reused by a later process.
 */
#include "platform/process_identity.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QList>

namespace portlex::platform {
namespace {

QByteArray BootId() {
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

QByteArray PidNamespace() {
    struct stat status;
    // The device and inode of the namespace link name the pid namespace; the result is empty when
    // stat fails.
    if (::stat("/proc/self/ns/pid", &status) != 0) return {};
    return QByteArray::number(quint64(status.st_dev)) + ':' +
           QByteArray::number(quint64(status.st_ino));
}

// Field 22 of /proc/<pid>/stat (clock ticks since boot); empty when there is no such process.
QByteArray StartTime(const QByteArray& pid) {
    QFile file(QStringLiteral("/proc/") + QString::fromLatin1(pid) + QStringLiteral("/stat"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray text = file.readAll();
    // The last ')' is used because the command name inside the parentheses may itself contain ')'
    // or spaces.
    const qsizetype end = text.lastIndexOf(')');
    if (end < 0) return {};
    // +2 skips ") ". Index 0 is then the 3rd field, so index 19 is field 22.
    const QList<QByteArray> fields = text.mid(end + 2).split(' ');
    return fields.size() > 19 ? fields[19] : QByteArray();  // fields from the 3rd on
}

}  // namespace

QByteArray ThisProcessIdentity() {
    const QByteArray pid = QByteArray::number(::getpid());
    return BootId() + ' ' + PidNamespace() + ' ' + pid + ' ' + StartTime(pid);
}

bool ProcessIdentityEnded(const QByteArray& identity) {
    const QList<QByteArray> parts = identity.trimmed().split(' ');
    // An empty start time means it could not be read when the identity was made, and such an
    // identity is never taken as ended.
    if (parts.size() != 4 || parts[0].isEmpty() || parts[3].isEmpty()) return false;
    if (parts[0] != BootId() || parts[1] != PidNamespace()) return false;
    bool number = false;
    parts[2].toLongLong(&number);
    if (!number) return false;
    // A pid with no process gives an empty start time, which differs from the stored non-empty
    // one. Example: stored "… 4321 98765" while pid 4321 now shows 120000 gives ended.
    return StartTime(parts[2]) != parts[3];
}

}  // namespace portlex::platform
