/*
 * Reads the version note of a program file and presents it as TFileVersionInfo or as dotted
 * version text. ReadFileVersionInfo copies the fixed words and then the texts of whichever string
 * table holds a CompanyName. ProgramProductVersion applies it to the running program's own file.
 */
#include "foundation/version_info.h"

#include <QFileInfo>

#include "platform/elf_version_note.h"

namespace portlex {

bool ReadFileVersionInfo(const QString& path, TFileVersionInfo& info) {
    const auto note = platform::ReadVersionNote(path);
    if (!note) return false;
    // The pointers follow the note's word order: each one takes the fixed word at the same index.
    quint32* fixed[] = {&info.Signature,     &info.StrucVersion,     &info.FileVersionMS,
                        &info.FileVersionLS, &info.ProductVersionMS, &info.ProductVersionLS,
                        &info.FileFlagsMask, &info.FileFlags,        &info.FileOS,
                        &info.FileType,      &info.FileSubtype,      &info.FileDateMS,
                        &info.FileDateLS};
    for (int i = 0; i < platform::kVersionFixedWords; ++i) *fixed[i] = note->fixed[i];

    // The first table is tried before the second. Only the presence of CompanyName decides which
    // table is used.
    QString prefix = QStringLiteral("\\StringFileInfo\\080403A8\\");
    if (!note->strings.contains(prefix + QStringLiteral("CompanyName"))) {
        prefix = QStringLiteral("\\StringFileInfo\\040904E4\\");
        if (!note->strings.contains(prefix + QStringLiteral("CompanyName"))) return false;
    }
    const std::pair<const char*, QString*> texts[] = {
        {"CompanyName", &info.CompanyName},           {"FileDescription", &info.FileDescription},
        {"FileVersion", &info.FileVersion},           {"InternalName", &info.InternalName},
        {"LegalCopyright", &info.LegalCopyright},     {"LegalTrademarks", &info.LegalTrademarks},
        {"OriginalFilename", &info.OriginalFilename}, {"ProductName", &info.ProductName},
        {"ProductVersion", &info.ProductVersion},     {"Comments", &info.Comments}};
    // A text missing from the table leaves whatever the caller had put in that field.
    for (const auto& [name, field] : texts) {
        const auto found = note->strings.constFind(prefix + QLatin1String(name));
        if (found != note->strings.constEnd()) *field = *found;
    }
    info.LocalPort =
        note->strings.value(prefix + QStringLiteral("LocalPort"), QStringLiteral("66500"));
    return true;
}

QString GetFileVersionText(const QString& path) {
    const auto note = platform::ReadVersionNote(path);
    if (!note) return {};
    const quint32 high = note->fixed[2];
    const quint32 low = note->fixed[3];
    return QStringLiteral("%1.%2.%3.%4")
        .arg(high >> 16)
        .arg(high & 0xFFFF)
        .arg(low >> 16)
        .arg(low & 0xFFFF);
}

// QFileInfo gives an empty path when the link cannot be read.
QString ProgramFilePath() { return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget(); }

// An empty ProductVersion text also gives nothing.
std::optional<QString> ProgramProductVersion() {
    TFileVersionInfo info;
    if (!ReadFileVersionInfo(ProgramFilePath(), info) || info.ProductVersion.isEmpty())
        return std::nullopt;
    return info.ProductVersion;
}

}  // namespace portlex
