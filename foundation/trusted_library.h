#pragma once

#include <QString>

#include <functional>
#include <optional>

// Shared objects that the program loads into itself (business packages, the enciphering
// plug-in) come only from files that no one but the user (or root) can have changed, and
// only as the server's record describes them when there is one.
namespace portlex {

// What a record says a library file holds.
struct LibraryRecord {
    qint64 size = 0;
    qint32 crc32 = 0;
};

// Why the file may not be loaded, as a text for the user; empty when it may. The path must be
// absolute. The file itself (a link is not followed) must be a regular file, and it and every
// folder above it, up to the root, must belong to the user or root and be writable by no one
// else (a folder with the sticky bit, such as /tmp, may be writable by others: they cannot
// replace what is in it). Group write is no one else's when the group is the owner's own: its
// one member is the owner. With a record, the file's size and CRC-32 must be the record's.
QString LibraryRefusal(const QString& path, const std::optional<LibraryRecord>& record);

// The record of a library file that the one loaded needs; nullopt where none applies.
using LibraryRecords = std::function<std::optional<LibraryRecord>(const QString& path)>;

// dlopen of the file LibraryRefusal checked, once it has no objection, from its real folder,
// with the platform's loader resolving what it needs as it always does. Every file that load
// maps besides it (as the loader's list mode names them; files this process has mapped already
// aside) passes the same check first, with its record from `besideRecords`. After the load,
// what the loader answers for the library must be the file checked and every file newly mapped
// one that was checked; else it is closed again. Raises Error with the refusal (naming the
// library needed when it is that one's) or the loader's message.
void* OpenTrustedLibrary(const QString& path, int flags, const std::optional<LibraryRecord>& record,
                         const LibraryRecords& besideRecords = {});

}  // namespace portlex
