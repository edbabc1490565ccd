/*
 * Writes a package file to a uniquely named temporary beside its target, keeping a running CRC-32,
 * and renames it over the target only on Commit. Create must come first, then Write any number of
 * times, then Commit or Discard; the destructor discards whatever was not committed.
 * PassesLinkOrFile checks an install path before staging.
 */
#include "update/staged_file.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <QFile>

#include <cerrno>

#include "platform/installed_modes.h"
#include "platform/write_all.h"

namespace portlex {

namespace {

// A link whose file is a regular one, or which leads nowhere.
bool LinksToRegularFileOrNothing(const SafeFolder& folder, const QString& name) {
    struct stat pointed {};
    // Flags 0 follow the link, so a dangling link fails with ENOENT and counts as leading nowhere.
    if (::fstatat(folder.fd(), QFile::encodeName(name).constData(), &pointed, 0) != 0)
        return errno == ENOENT;
    return S_ISREG(pointed.st_mode);
}

}  // namespace

bool PassesLinkOrFile(const QString& folder, const QStringList& parts, bool namesFile) {
    SafeFolder current = SafeFolder::OpenBase(folder, false);
    for (qsizetype i = 0; i < parts.size() && current.valid(); ++i) {
        struct stat status {};
        if (!current.Stat(parts[i], status)) return false;  // the rest is created later
        const bool last = i + 1 == parts.size();
        if (S_ISLNK(status.st_mode))
            return !(last && namesFile && LinksToRegularFileOrNothing(current, parts[i]));
        if (last) break;
        if (!S_ISDIR(status.st_mode)) return true;
        current = current.Descend({parts[i]}, false);
    }
    return false;
}

StagedFile::~StagedFile() { Discard(); }

bool StagedFile::Create(const QString& folder, const SafeEntryPath& path, bool executable) {
    // One StagedFile holds one temporary at a time; a second Create before Commit or Discard is
    // refused.
    if (fileFd_.valid() || !temporaryName_.isEmpty()) return false;
    folder_ = SafeFolder::OpenBase(folder, true, platform::kInstalledFolderMode)
                  .Descend(path.folder, true, platform::kInstalledFolderMode);
    if (!folder_.valid()) return false;
    targetName_ = path.name;
    fileFd_ = platform::UniqueFd(folder_.CreateUniqueFile(
        QLatin1Char('.') + path.name + QLatin1Char('.'), 0600, temporaryName_));
    if (!fileFd_.valid()) return false;
    if (::fchmod(fileFd_.get(), executable ? platform::kInstalledProgramMode
                                           : platform::kInstalledFileMode) != 0) {
        Discard();
        return false;
    }
    QString base = folder;
    if (!base.endsWith(u'/')) base += u'/';
    for (const QString& part : path.folder) base += part + u'/';
    temporaryPath_ = base + temporaryName_;
    crc_ = static_cast<quint32>(::crc32(0L, Z_NULL, 0));
    return true;
}

bool StagedFile::Write(QByteArrayView bytes) {
    if (!fileFd_.valid()) return false;
    crc_ = static_cast<quint32>(::crc32(crc_, reinterpret_cast<const Bytef*>(bytes.data()),
                                        static_cast<uInt>(bytes.size())));
    return platform::WriteAll(fileFd_.get(), bytes) == 0;
}

bool StagedFile::Close() {
    if (!fileFd_.valid()) return !temporaryName_.isEmpty();
    const bool synced = ::fsync(fileFd_.get()) == 0;
    return fileFd_.Close() && synced;
}

bool StagedFile::Commit() {
    // Clearing the names after the rename keeps the destructor's Discard from deleting the
    // committed file.
    if (temporaryName_.isEmpty() || !Close() || !folder_.Replace(temporaryName_, targetName_))
        return false;
    temporaryName_.clear();
    temporaryPath_.clear();
    return true;
}

void StagedFile::Discard() {
    fileFd_.Close();
    if (!temporaryName_.isEmpty()) {
        folder_.RemoveFile(temporaryName_);
        temporaryName_.clear();
        temporaryPath_.clear();
    }
}

}  // namespace portlex
