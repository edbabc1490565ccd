/*
 * Reads a process's /proc maps table into FileMapping records and finds the record that covers an
 * address in this process. Each line is parsed for its range, device, inode and path, and only
 * mappings backed by a file are kept. FileMappedAt reads the whole table again on every call, so
 * it shows the mappings as they are at that moment.
 */
#include "platform/memory_maps.h"

#include <sys/sysmacros.h>

#include <QFile>

#include <cstdio>

namespace portlex::platform {

std::vector<FileMapping> FileMappings(pid_t pid) {
    std::vector<FileMapping> mappings;
    QFile maps(pid == 0 ? QStringLiteral("/proc/self/maps")
                        : QStringLiteral("/proc/%1/maps").arg(pid));
    // Unbuffered, because proc files are generated as they are read; an unreadable table gives an
    // empty list.
    if (!maps.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return mappings;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        // start-end perms offset major:minor inode [path]
        unsigned long long start = 0, end = 0, inode = 0;
        unsigned major = 0, minor = 0;
        int pathAt = 0;
        // sscanf does not count %n, so a full line gives 5, and the empty piece after the last
        // newline gives fewer. Inode 0 marks anonymous mappings such as the heap, which are
        // skipped. The space before %n skips the padding, so a line without a path yields an empty
        // path.
        if (std::sscanf(line.constData(), "%llx-%llx %*s %*s %x:%x %llu %n", &start, &end, &major,
                        &minor, &inode, &pathAt) < 5 ||
            inode == 0)
            continue;
        mappings.push_back({static_cast<quintptr>(start), static_cast<quintptr>(end),
                            makedev(major, minor), static_cast<ino_t>(inode), line.mid(pathAt)});
    }
    return mappings;
}

std::optional<FileMapping> FileMappedAt(const void* address) {
    const auto at = reinterpret_cast<quintptr>(address);
    for (FileMapping& mapping : FileMappings(0))
        if (mapping.start <= at && at < mapping.end) return std::move(mapping);
    return std::nullopt;
}

}  // namespace portlex::platform
