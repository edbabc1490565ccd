/*
 * Calls the UpgradeRNV export of a package library loaded through OpenTrustedLibrary, passing the
 * result text to it and back in the legacy code page. The matching helpers compare an installed
 * file's size and CRC-32 with either the list record's own values or those a ZIP package stores
 * for the entry that unpacks to that file. MatchesListRecord requires both: the record's own file
 * must match the list, and the installed file must match the package.
 */
#include "shell/package_update/package_library.h"

#include <dlfcn.h>

#include <QFile>
#include <QFileInfo>

#include <array>
#include <cstring>

#include "foundation/error.h"
#include "foundation/trusted_library.h"
#include "foundation/zip_archive.h"
#include "platform/code_page.h"
#include "shell/package_update/package_file_names.h"
#include "shell/package_update/package_list.h"
#include "update/update_file_helpers.h"

namespace portlex {
namespace {

// Closes the library on every return path, including the missing-export return; a refused load
// leaves the handle null, and then there is nothing to close.
struct LibraryHandle {
    void* handle;
    ~LibraryHandle() {
        if (handle != nullptr) dlclose(handle);
    }
};

// The size and CRC-32 the package at `zipPath` stores for its entry that unpacks to `path`
// below `folder`.
std::optional<LibraryRecord> PackageEntryRecord(const QString& zipPath, const QString& folder,
                                                const QString& path) {
    const zip_detail::ZipHandle zip = zip_detail::OpenZipFile(zipPath);
    if (!zip) return std::nullopt;
    const std::optional<zip_stat_t> stat = zip_detail::FindEntryStat(
        zip.get(), [&](const QString& name) { return PathInFolder(folder, name) == path; });
    // Both the CRC flag and the size flag must be valid; a stat that lacks either one gives no
    // record.
    if (!stat || (stat->valid & (ZIP_STAT_CRC | ZIP_STAT_SIZE)) != (ZIP_STAT_CRC | ZIP_STAT_SIZE))
        return std::nullopt;
    // The unsigned CRC of the stat is cast to the signed 32-bit form in which list records keep
    // their CRC-32.
    return LibraryRecord{qint64(stat->size), qint32(stat->crc)};
}

}  // namespace

int CallUpgradeRNV(const QString& path, const QByteArray& params, QString& result,
                   const LibraryRecords& records) {
    LibraryHandle library{nullptr};
    try {
        library.handle = OpenTrustedLibrary(path, RTLD_NOW | RTLD_LOCAL,
                                            records ? records(path) : std::nullopt, records);
    } catch (const Error& refusal) {
        result = QStringLiteral("无法调用\"%1\"，请与管理员联系！\r\n").arg(path) + refusal.text();
        return -1;
    }
    const auto function =
        reinterpret_cast<UpgradeRnvFunction>(dlsym(library.handle, kUpgradeExportName));
    if (function == nullptr) {
        result =
            QStringLiteral("\"%1\"接口未提供\"UpgradeRNV\"函数，\r\n请与管理员联系！").arg(path);
        return -1;
    }
    // The buffer is zeroed, and at most 1,024 bytes of the current text are copied in, so the last
    // byte is still NUL when the export is called.
    std::array<char, kUpgradeResultBufferSize> buffer{};
    const QByteArray current = platform::ToLegacy(result).left(kUpgradeResultBufferSize - 1);
    std::memcpy(buffer.data(), current.constData(), size_t(current.size()));
    // A copy of its own (NUL-ended): a copied QByteArray would share the caller's bytes.
    const QByteArray text(params.constData(), params.size());
    const int answer = function(text.constData(), buffer.data());
    // Forcing the last byte to NUL means that strlen stops by byte 1,024, even when the export
    // filled the whole buffer.
    buffer[kUpgradeResultBufferSize - 1] = '\0';
    result =
        platform::FromLegacy(QByteArrayView(buffer.data(), qsizetype(std::strlen(buffer.data()))));
    return answer;
}

std::optional<LibraryRecord> InstalledPackageRecord(const QString& path, const TUpgradeFile& record,
                                                    const QString& folder) {
    const QString own = PathInFolder(folder, record.DocName);
    if (own.isEmpty() || !QFileInfo(own).isFile()) return std::nullopt;
    // When `path` is the record's own file, the list's size and CRC-32 apply directly; otherwise
    // only a ZIP package can say what `path` should hold.
    if (own == path) return LibraryRecord{record.FileSize, record.Crc};
    if (!record.IsZip) return std::nullopt;
    return PackageEntryRecord(own, folder, path);
}

bool MatchesInstalledPackage(const QString& path, const TUpgradeFile& record,
                             const QString& folder) {
    const std::optional<LibraryRecord> expected = InstalledPackageRecord(path, record, folder);
    // FileNeedsUpdate returning false is what counts as a match here.
    return expected && !FileNeedsUpdate(path, expected->crc32, expected->size);
}

bool MatchesListRecord(const QString& path, const TUpgradeFile& record, const QString& folder) {
    const QString own = PathInFolder(folder, record.DocName);
    // The record's own file is checked against the list first; the package is opened only when
    // that check passes.
    return !own.isEmpty() && !FileNeedsUpdate(own, record.Crc, record.FileSize) &&
           MatchesInstalledPackage(path, record, folder);
}

}  // namespace portlex
