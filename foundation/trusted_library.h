#pragma once

#include <QString>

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

// dlopen of the very file LibraryRefusal checked (through its open descriptor, so a change of
// the path since does not matter), once it has no objection. Raises Error with the refusal or
// the loader's message.
void* OpenTrustedLibrary(const QString& path, int flags,
                         const std::optional<LibraryRecord>& record);

}  // namespace portlex
