#pragma once

#include <QHash>
#include <QString>

#include <array>
#include <optional>

// The version record that the build writes into our programs: an ELF note named
// "portlex" of type 1 in a note section. Its descriptor holds 13 32-bit words (the fixed
// version record, in the file's byte order) followed by pairs of NUL-ended UTF-8 texts,
// a key such as "\StringFileInfo\080403A8\CompanyName" and its value, ended by an empty key.
namespace portlex::platform {

inline constexpr char kVersionNoteName[] = "portlex";
inline constexpr quint32 kVersionNoteType = 1;
inline constexpr int kVersionFixedWords = 13;

struct VersionNote {
    std::array<quint32, kVersionFixedWords> fixed{};
    QHash<QString, QString> strings;
};

// Reads the record of an ELF file (32 or 64 bit, either byte order); nullopt when the file
// is not ELF, has no record or the record is damaged.
std::optional<VersionNote> ReadVersionNote(const QString& path);

}  // namespace portlex::platform
