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

// dlopen of the very file LibraryRefusal checked (through its open descriptor, so a change of
// the path since does not matter), once it has no objection; what the loader answers is that
// file, never a library loaded before. The libraries it needs that its search path finds
// beside it ("$ORIGIN") pass the same check, with `besideRecords`, and are loaded first, so
// the loader takes them by their names and never a file of that name from elsewhere. Raises
// Error with the refusal (naming the library needed when it is that one's) or the loader's
// message.
void* OpenTrustedLibrary(const QString& path, int flags, const std::optional<LibraryRecord>& record,
                         const LibraryRecords& besideRecords = {});

}  // namespace portlex
