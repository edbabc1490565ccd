#include "update/package_unzip.h"

#include <sys/stat.h>
#include <zip.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>
#include <optional>
#include <vector>

#include "foundation/error.h"
#include "foundation/file_helpers.h"
#include "foundation/files_in_use.h"
#include "foundation/safe_extract.h"
#include "foundation/unzip_folder.h"
#include "foundation/zip_archive.h"
#include "platform/file_attributes.h"
#include "platform/installed_modes.h"
#include "update/app_message_box.h"
#include "update/file_users.h"
#include "update/lang_strings.h"
#include "update/staged_file.h"
#include "update/update_file_helpers.h"
#include "update/upgrade_log.h"
#include "update/use_app_form.h"

namespace portlex {
namespace {

constexpr int kNotUnzippedText = 52;
constexpr int kWrongCrcText = 53;

struct PackageEntry {
    zip_uint64_t index = 0;
    QString name;       // as stored
    QStringList parts;  // of its path below the target folder
    QString targetPath;
    qint32 crc = 0;
    bool folder = false;
    bool executable = false;
};

struct ZipClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

QString InUseText(const QString& path) {
    return FormatText(QStringLiteral("\"%s\"正在被使用"), {path});
}

QString UnsafeNameText(const QString& package, const QString& name) {
    return UseChinese ? QStringLiteral("\"%1\"中的文件名\"%2\"不安全，未解压").arg(package, name)
                      : QStringLiteral("unsafe file name \"%2\" in \"%1\", nothing unzipped")
                            .arg(package, name);
}

bool Exists(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

bool IsExecutable(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && (info.st_mode & 0111) != 0;
}

// The target's CRC-32 equals the entry's; a target that cannot be read is not current.
bool IsCurrent(const PackageEntry& entry) {
    if (entry.folder) return QFileInfo(entry.targetPath).isDir();
    if (!Exists(entry.targetPath)) return false;
    try {
        return GetFileCrc32Or0(entry.targetPath) == entry.crc;
    } catch (const Error&) {
        return false;
    }
}

enum class PlanResult { Ok, Damaged, Unsafe };

class PackageUnzip {
  public:
    PackageUnzip(const InstallTarget& target, const QString& packagePath, const QString& folder)
        : target_(target), packagePath_(packagePath), folder_(folder) {
        if (folder_.isEmpty()) folder_ = SystemFolderOf(target_);
        if (!folder_.endsWith(u'/')) folder_ += u'/';
    }

    bool Run(bool& notZip) {
        notZip = false;
        QString unsafeName;
        const PlanResult planned = Open(unsafeName, true);
        if (planned == PlanResult::Damaged) {
            notZip = true;
            return true;
        }
        if (planned == PlanResult::Unsafe) {
            AddErrorLine(UnsafeNameText(packagePath_, unsafeName));
            return false;
        }

        if (target_.onFilesInUse) return RunWithoutDialog();

        QString localError;
        bool mustUnpack = false;
        if (!ResolveInUse(localError, mustUnpack)) return false;
        if (!mustUnpack) return true;
        WriteUpgradeLog(QStringLiteral("begin unzip file: \"%1\"").arg(packagePath_));
        if (!localError.isEmpty()) {
            WriteUpgradeLog(localError);
            return false;
        }
        ExtractAll();
        return true;
    }

    // The targets in use resolved with the user, nothing written. A package that does not
    // read or holds an unsafe name passes: its unpack reports it.
    bool ResolveOnly() {
        QString unsafeName;
        if (Open(unsafeName, false) != PlanResult::Ok) return true;
        QString localError;
        bool mustUnpack = false;
        if (!ResolveInUse(localError, mustUnpack)) return false;
        if (localError.isEmpty()) return true;
        WriteUpgradeLog(localError);
        return false;
    }

  private:
    // Reads the package's directory; `logDamage` logs a package that does not read.
    PlanResult Open(QString& unsafeName, bool logDamage) {
        int error = 0;
        zip_.reset(zip_open(QFile::encodeName(packagePath_).constData(), ZIP_RDONLY, &error));
        const PlanResult planned = zip_ ? Plan(unsafeName) : PlanResult::Damaged;
        if (planned == PlanResult::Damaged && logDamage) {
            WriteUpgradeLog(QStringLiteral("\"%1\" is not a readable zip file: %2")
                                .arg(packagePath_, zip_ ? QStringLiteral("damaged directory")
                                                        : ZipErrorText(error)));
        }
        return planned;
    }

    // Each existing target that is not current and is held open is shown in the file-in-use
    // dialog. False when the install must stop now (the dialog cancelled, or nothing holding
    // the file could be listed); `localError` names a target still in use after OK.
    bool ResolveInUse(QString& localError, bool& mustUnpack) {
        const std::vector<bool> current = LookAtTargets(false);
        for (size_t n = 0; n < entries_.size(); ++n) {
            const PackageEntry& entry = entries_[n];
            if (current[n]) continue;
            mustUnpack = true;
            if (entry.folder || !Exists(entry.targetPath)) continue;
            if (!uses_->InUse(entry.targetPath)) continue;
            QList<FileUserProcess> processes;
            if (!GetProcessesUsingFile(entry.targetPath, processes)) {
                // Nothing the user could close: the package cannot go in now.
                AppMessageBox(InUseText(entry.targetPath), 1, 1);
                AddErrorLine(InUseText(entry.targetPath));
                return false;
            }
            if (!ShowUseAppForm(entry.targetPath, processes)) {
                WriteUpgradeLog(
                    FormatText(QStringLiteral("%s is use，user cancel setup"), {entry.targetPath}));
                return false;
            }
            uses_->LookAgain();
            if (uses_->InUse(entry.targetPath)) localError = InUseText(entry.targetPath);
        }
        return true;
    }

    // Every existing target is looked at: one in use stops the unpack before anything is
    // written.
    bool RunWithoutDialog() {
        const std::vector<bool> current = LookAtTargets(true);
        QStringList inUse;
        bool mustUnpack = false;
        for (size_t n = 0; n < entries_.size(); ++n) {
            const PackageEntry& entry = entries_[n];
            mustUnpack = mustUnpack || !current[n];
            if (entry.folder || !Exists(entry.targetPath)) continue;
            if (uses_->InUse(entry.targetPath)) inUse << entry.targetPath;
        }
        if (!mustUnpack) return true;
        if (!inUse.isEmpty()) {
            target_.onFilesInUse(inUse);
            return false;
        }
        WriteUpgradeLog(QStringLiteral("begin unzip file: \"%1\"").arg(packagePath_));
        ExtractAll();
        return true;
    }

    // Whether each entry's target is current; a read-only target that is looked at (every
    // existing one with `everyTarget`, else those not current) is made writable. Then one look
    // at what the processes hold, for every target from here on: the reads and changes of the
    // targets come first, so that they do not count as a process opening them since.
    std::vector<bool> LookAtTargets(bool everyTarget) {
        std::vector<bool> current;
        QStringList existing;
        for (const PackageEntry& entry : entries_) {
            current.push_back(IsCurrent(entry));
            if (entry.folder || !Exists(entry.targetPath)) continue;
            if ((everyTarget || !current.back()) && IsFileReadOnly(entry.targetPath))
                platform::SetReadOnly(entry.targetPath, false);
            existing << entry.targetPath;
        }
        uses_.emplace(existing);
        return current;
    }

    static QString ZipErrorText(int code) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString text = QString::fromLocal8Bit(zip_error_strerror(&error));
        zip_error_fini(&error);
        return text;
    }

    void AddErrorLine(const QString& line) {
        WriteUpgradeLog(line);
        if (target_.errorText != nullptr) *target_.errorText += line + QStringLiteral("\r\n");
    }

    PlanResult Plan(QString& unsafeName) {
        const zip_int64_t count = zip_get_num_entries(zip_.get(), 0);
        if (count < 0) return PlanResult::Damaged;
        for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
            PackageEntry entry;
            entry.index = index;
            zip_stat_t stat;
            zip_stat_init(&stat);
            if (!zip_detail::EntryName(zip_.get(), index, entry.name) ||
                zip_stat_index(zip_.get(), index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_CRC)) {
                return PlanResult::Damaged;
            }
            if (entry.name.trimmed().isEmpty()) continue;
            unsafeName = entry.name;
            const std::optional<QStringList> parts = SafeRelativeParts(entry.name);
            if (!parts) return PlanResult::Unsafe;
            entry.parts = *parts;
            entry.targetPath = folder_ + entry.parts.join(u'/');
            entry.folder = entry.name.endsWith(u'/') || entry.name.endsWith(u'\\');
            entry.crc = static_cast<qint32>(stat.crc);
            zip_uint8_t system = 0;
            zip_uint32_t attributes = 0;
            if (zip_file_get_external_attributes(zip_.get(), index, 0, &system, &attributes) != 0)
                return PlanResult::Damaged;
            if (system == ZIP_OPSYS_UNIX) {
                const mode_t mode = attributes >> 16;
                if (S_ISLNK(mode)) return PlanResult::Unsafe;
                entry.executable = (mode & 0111) != 0;
            }
            if (PassesLinkOrFile(folder_, entry.parts, !entry.folder)) return PlanResult::Unsafe;
            entries_.push_back(entry);
        }
        unsafeName.clear();
        return PlanResult::Ok;
    }

    void ExtractAll() {
        qint64 budget = platform::SettingBytes(kMaxUnzipFolderBytes);
        // Each entry's start is asked in a round of its own questions (see MyStartUnZip).
        if (uses_) uses_->NextRound();
        for (const PackageEntry& entry : entries_) {
            if (entry.folder) {
                SafeFolder::OpenBase(folder_, true, platform::kInstalledFolderMode)
                    .Descend(entry.parts, true, platform::kInstalledFolderMode);
                continue;
            }
            // A target taken into use since the check is left alone when it already holds
            // the entry's bytes; otherwise the error line stops the install before the
            // package is copied into place, so the next run unpacks it again.
            if (MyStartUnZip(entry)) {
                if (IsCurrent(entry)) continue;
                AddErrorLine(FormatText(QStringLiteral("文件\"%s\"正被使用，解压失败！"),
                                        {entry.targetPath}));
                return;
            }
            if (target_.beforeReplace && Exists(entry.targetPath))
                target_.beforeReplace(entry.targetPath);
            StagedFile staged;
            const bool written =
                staged.Create(folder_,
                              {entry.parts.mid(0, entry.parts.size() - 1), entry.parts.last()},
                              entry.executable || IsExecutable(entry.targetPath) ||
                                  IsProgram(entry.targetPath)) &&
                CopyEntry(entry, staged, budget) && staged.Close();
            MyEndUnZip(entry, staged, written);
        }
    }

    bool IsProgram(const QString& path) const {
        return !target_.programPath.isEmpty() &&
               QDir::cleanPath(path) == QDir::cleanPath(target_.programPath);
    }

    // Start of an entry: a target that is in use now is skipped.
    bool MyStartUnZip(const PackageEntry& entry) {
        return uses_ ? uses_->InUse(entry.targetPath) : IsFileLocked(entry.targetPath);
    }

    // End of an entry: a file that was not written or whose CRC-32 differs from the entry's
    // is reported and deleted; a good one replaces its target.
    void MyEndUnZip(const PackageEntry& entry, StagedFile& staged, bool written) {
        QString line;
        if (!written)
            line = CheckText(kNotUnzippedText, entry.targetPath);
        else if (staged.Crc() != entry.crc)
            line = CheckText(kWrongCrcText, entry.targetPath);
        else if (staged.Commit())
            return;
        else
            line = CheckText(kNotUnzippedText, entry.targetPath);
        WriteUpgradeLog(line);
        if (target_.errorText != nullptr)
            *target_.errorText += QStringLiteral("\r\n") + line + QStringLiteral("\r\n");
        if (!staged.temporaryPath().isEmpty()) {
            WriteUpgradeLog(QStringLiteral("delete file: ") + staged.temporaryPath());
            staged.Discard();
        }
    }

    QString CheckText(int n, const QString& path) const {
        if (target_.checkTexts == UnpackCheckTexts::Bilingual) return LangText(n, {path});
        const QString format = n == kNotUnzippedText
                                   ? QStringLiteral("\"%s\"文件未解压")
                                   : QStringLiteral("\"%s\"文件解压后校验码不一致!");
        return FormatText(format, {path});
    }

    // Copies the entry's data; data that reads whole but fails the archive's CRC-32 is kept,
    // so the end handler reports the wrong CRC.
    bool CopyEntry(const PackageEntry& entry, StagedFile& staged, qint64& budget) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(zip_.get(), entry.index, 0, &stat) != 0 ||
            !(stat.valid & ZIP_STAT_SIZE) || stat.size > static_cast<zip_uint64_t>(budget)) {
            return false;
        }
        std::unique_ptr<zip_file_t, ZipClose> file(zip_fopen_index(zip_.get(), entry.index, 0));
        if (!file) return false;
        qint64 left = static_cast<qint64>(stat.size);
        std::vector<char> buffer(256 * 1024);
        for (;;) {
            const auto want = static_cast<zip_uint64_t>(
                std::min<qint64>(static_cast<qint64>(buffer.size()), left + 1));
            const zip_int64_t got = zip_fread(file.get(), buffer.data(), want);
            if (got < 0)
                return left == 0 &&
                       zip_error_code_zip(zip_file_get_error(file.get())) == ZIP_ER_CRC;
            if (got == 0) break;
            if (got > left) return false;
            left -= got;
            budget -= got;
            if (!staged.Write(QByteArrayView(buffer.data(), static_cast<qsizetype>(got))))
                return false;
        }
        return left == 0;
    }

    const InstallTarget& target_;
    QString packagePath_;
    QString folder_;
    zip_detail::ZipHandle zip_;
    std::vector<PackageEntry> entries_;
    std::optional<FilesInUse> uses_;  // from the check of the targets on
};

}  // namespace

QString SystemFolderOf(const InstallTarget& target) {
    return target.systemFolder.isEmpty() ? GetSysDir() : target.systemFolder;
}

bool MyUnZipFile(const InstallTarget& target, const QString& packagePath,
                 const QString& targetFolder, bool* notZip) {
    bool packageNotZip = false;
    const bool result = PackageUnzip(target, packagePath, targetFolder).Run(packageNotZip);
    if (notZip != nullptr) *notZip = packageNotZip;
    return result;
}

bool ResolveFilesInUse(const InstallTarget& target, const QString& packagePath,
                       const QString& targetFolder) {
    return PackageUnzip(target, packagePath, targetFolder).ResolveOnly();
}

}  // namespace portlex
