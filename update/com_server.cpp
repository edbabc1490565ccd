/*
 * Registers COM classes from the list a library declares in its version note, without loading the
 * library. RegisterComServer checks the ELF magic and reads the declaration. It checks every item
 * before writing any key, then writes three registry strings per class. RegisteredProgId reads the
 * ProgID back for a class id normalised the same way.
 */
#include "update/com_server.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <utility>
#include <vector>

#include "foundation/error.h"
#include "foundation/registry.h"
#include "platform/elf_version_note.h"

namespace portlex {
namespace {

constexpr char kRegisterExport[] = "DllRegisterServer";

// True only for a regular file whose first four bytes are 0x7F followed by "ELF"; a short or
// unreadable file fails.
bool IsElfFile(const QString& path) {
    QFile file(path);
    return QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly) &&
           file.read(4) == QByteArray(
                               "\x7F"
                               "ELF");
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case; empty when the text is no class id.
QString NormalClassId(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral(
        "^\\{[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\}$"));
    const QString trimmed = text.trimmed();
    // Surrounding spaces are dropped and the hex upper-cased, so " {ab12…} " and "{AB12…}" give
    // the same key.
    return pattern.match(trimmed).hasMatch() ? trimmed.toUpper() : QString();
}

// A ProgID names one key: letters, digits, ".", "_" and "-", at most 39 characters.
bool IsProgId(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z][A-Za-z0-9._-]{0,38}$"));
    return pattern.match(text).hasMatch();
}

// The first string whose key ends in "\ComClasses" in any letter case, whatever table holds it;
// empty when there is no note.
QString DeclaredClasses(const QString& path) {
    const auto note = platform::ReadVersionNote(path);
    if (!note) return {};
    const QString suffix = u'\\' + QLatin1String(kComClassesText);
    for (auto it = note->strings.cbegin(); it != note->strings.cend(); ++it) {
        if (it.key().endsWith(suffix, Qt::CaseInsensitive)) return it.value();
    }
    return {};
}

QString ClassKey(const QString& classId) { return QStringLiteral("CLSID\\") + classId; }

}  // namespace

void RegisterComServer(const QString& dllPath) {
    if (!IsElfFile(dllPath)) throw Error(QStringLiteral("Failed to load \"%1\"").arg(dllPath));
    const QString declared = DeclaredClasses(dllPath);
    if (declared.trimmed().isEmpty()) {
        throw Error(QStringLiteral("%1 procedure not found in \"%2\"")
                        .arg(QLatin1String(kRegisterExport), dllPath));
    }
    const Error failed(
        QStringLiteral("Call to %1 failed in \"%2\"").arg(QLatin1String(kRegisterExport), dllPath));
    std::vector<std::pair<QString, QString>> classes;
    // Every item is parsed before any write, so a malformed declaration leaves the registry
    // untouched.
    for (const QString& item : declared.split(u',', Qt::SkipEmptyParts)) {
        // With no "=", equals is -1 and left takes the whole item; the equals < 0 test below
        // rejects it.
        const qsizetype equals = item.indexOf(u'=');
        const QString classId = NormalClassId(item.left(equals));
        const QString progId = item.mid(equals + 1).trimmed();
        if (equals < 0 || classId.isEmpty() || !IsProgId(progId)) throw failed;
        classes.emplace_back(classId, progId);
    }
    // The absolute path, so the entry does not depend on the working directory.
    const QString server = QFileInfo(dllPath).absoluteFilePath();
    for (const auto& [classId, progId] : classes) {
        // Stops at the first failed write; classes written before it stay registered.
        if (!WriteRegistryString(kHKeyClassesRoot, ClassKey(classId) + "\\InprocServer32", {},
                                 server) ||
            !WriteRegistryString(kHKeyClassesRoot, ClassKey(classId) + "\\ProgID", {}, progId) ||
            !WriteRegistryString(kHKeyClassesRoot, progId + "\\CLSID", {}, classId)) {
            throw failed;
        }
    }
}

std::optional<QString> RegisteredProgId(const QString& classId) {
    const QString normal = NormalClassId(classId);
    if (normal.isEmpty()) return std::nullopt;
    const QString progId =
        ReadRegistryString(kHKeyClassesRoot, ClassKey(normal) + "\\ProgID", {}, false);
    // An empty value counts as not registered.
    if (progId.isEmpty()) return std::nullopt;
    return progId;
}

}  // namespace portlex
