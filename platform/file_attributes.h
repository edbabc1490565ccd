#pragma once

#include <QString>

#include <optional>

// File attribute bits in the form the programs test them, over POSIX file modes:
// read-only is a file without its owner's write permission, hidden a name that starts with
// ".", a folder a directory (never a symbolic link to one) and archive every other entry.
namespace portlex::platform {

inline constexpr quint32 kFileAttrReadOnly = 0x01;
inline constexpr quint32 kFileAttrHidden = 0x02;
inline constexpr quint32 kFileAttrDirectory = 0x10;
inline constexpr quint32 kFileAttrArchive = 0x20;

// The bits of the entry itself (a symbolic link is not followed); nullopt when it is missing.
std::optional<quint32> FileAttributes(const QString& path);

// Sets or clears read-only: set removes every write permission, clear gives
// the owner write permission. Symbolic links are never changed. False when that fails.
bool SetReadOnly(const QString& path, bool readOnly);

}  // namespace portlex::platform
