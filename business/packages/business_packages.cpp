/*
 * Brings business packages up to date and loads them. LoadBusinessPackages walks a comma list of
 * names. For each name it loads the packages the server's record lists first, through a recursive
 * call guarded by an in-progress stack. It then fetches and unpacks the archive through
 * DownloadPackageFile and opens the shared object through LoadBusinessPackage. Loaded handles, the
 * in-progress stack and the command-line override are function-local statics shared by all calls.
 * The global ClientKind is changed for a download and restored afterwards.
 */
#include "business/packages/business_packages.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <set>

#include "business/biz_class_registry.h"
#include "business/biz_texts.h"
#include "business/documents/document_files.h"
#include "business/packages/package_entry.h"
#include "foundation/crc32.h"
#include "foundation/data_transfer_form.h"
#include "foundation/error.h"
#include "foundation/file_helpers.h"
#include "foundation/message_box.h"
#include "foundation/sys_vars.h"
#include "foundation/system_info.h"
#include "foundation/trusted_library.h"
#include "foundation/zip_archive.h"
#include "platform/installed_modes.h"
#include "platform/notification_hub.h"
#include "platform/trace.h"
#include "update/package_unzip.h"

namespace portlex {
namespace {

// Id of the BizText whose "%s" is replaced by the package's upper-cased base name for the progress
// notice.
constexpr int kPackageLoadingText = 2667;

// Filled only by LoadBusinessPackage. Entries are never removed.
std::map<QString, PackageHandle>& Loaded() {
    static std::map<QString, PackageHandle> loaded;
    return loaded;
}

// Packages whose dependencies are being loaded, in order, to report a cycle.
QStringList& InProgress() {
    // A key is appended before a package's dependencies load and removed by Restore's destructor.
    // This holds even when loading them throws.
    static QStringList names;
    return names;
}

std::optional<QStringList>& CommandLineOverride() {
    // nullopt means QCoreApplication::arguments() is read on each check.
    static std::optional<QStringList> arguments;
    return arguments;
}

void LoadLog(const QString& line) {
    // Writes nothing unless DebugMode is 2.
    if (DebugMode != 2) return;
    platform::Trace(platform::TraceArea::Update, line);
    AppendLoadLog(line);
}

void Notify(qint64 code, qint64 value) {
    platform::SendNotification(MainWindowHandle, kTransferNotifyMessage, code, value);
}

bool DownloadsAllowed() {
    const QStringList arguments = CommandLineOverride().value_or(QCoreApplication::arguments());
    // Any argument equal to "localbpl", in any case, turns downloads off.
    for (const QString& argument : arguments)
        if (argument.toLower() == QLatin1String("localbpl")) return false;
    return true;
}

bool InDevelopmentFolder() {
    const QString marker = platform::SettingText(kPackageDevelopmentMarker);
    // An empty marker never matches, so the rule is off.
    return !marker.isEmpty() && AppDir.contains(marker, Qt::CaseInsensitive);
}

QString WithSlash(QString folder) {
    // An empty folder stays empty rather than becoming "/".
    if (!folder.isEmpty() && !folder.endsWith(u'/')) folder += u'/';
    return folder;
}

bool Exists(const QString& path) { return QFileInfo::exists(path); }

// Where package archives are fetched to and unpacked: the program folder for the program's
// own client kind, else the system folder.
QString PackageFolder() {
    return WithSlash(ClientKind.compare(QLatin1String("EXE"), Qt::CaseInsensitive) == 0
                         ? AppDir
                         : GetSystemDllFolder());
}

bool IsRecordsArchive(const QString& archive, const TPackageRecord& record) {
    // The CRC is only computed once the file exists and its size matches.
    return Exists(archive) && QFileInfo(archive).size() == record.ZipSize &&
           CalcFileCrc32(archive) == record.CRC32;
}

// The size and CRC-32 of the top-level entry `fileName` of the archive; nullopt when it has
// none of that name.
std::optional<LibraryRecord> ArchiveEntry(const QString& archive, const QString& fileName) {
    const zip_detail::ZipHandle zip = zip_detail::OpenZipFile(archive);
    if (!zip) throw Error(QStringLiteral("包文件\"%1\"无法读取！").arg(archive));
    const std::optional<zip_stat_t> stat = zip_detail::FindEntryStat(
        zip.get(), [&](QString name) { return name.replace(u'\\', u'/') == fileName; });
    if (!stat) return std::nullopt;
    // An entry whose stat lacks its size or CRC cannot be checked, so it is treated like an
    // unreadable archive.
    if (!(stat->valid & ZIP_STAT_SIZE) || !(stat->valid & ZIP_STAT_CRC))
        throw Error(QStringLiteral("包文件\"%1\"无法读取！").arg(archive));
    return LibraryRecord{qint64(stat->size), qint32(stat->crc)};
}

void ShowLoadFailure(const QString& path, const QString& failure) {
    ShowMessageBox(QStringLiteral("加载包\"%1\"出错！\r\n错误信息：%2").arg(path, failure), 1, 1);
}

void RegisterFromPackage(const TBizClassInfo* info) {
    if (info != nullptr) RegisterBizClass(*info);
}

// Runs at the end of each list, also when a failure passes on.
struct EndNotice {
    // A destructor, so the transfer-over notice is also sent while an Error unwinds the list.
    ~EndNotice() { Notify(kNotifyTransferOver, 0); }
};

// Fetches the archive beside its target and moves it over the target only when its size and
// CRC-32 are the record's.
void FetchChecked(PackageSource& source, const TPackageRecord& record, const QString& address,
                  const QString& target, bool transferOption) {
    // Writes to a ".download" file beside the target, so the target stays untouched until the new
    // file passes the check.
    const QString partial = target + QStringLiteral(".download");
    // Clears a leftover partial file from an earlier failed attempt.
    DeleteFileSafe(partial);
    try {
        source.Fetch(record, address, partial, transferOption);
    } catch (...) {
        DeleteFileSafe(partial);
        throw;
    }
    const qint64 size = QFileInfo(partial).size();
    // -1 stands for a missing file in the error message.
    const qint32 crc = Exists(partial) ? CalcFileCrc32(partial) : -1;
    if (!Exists(partial) || size != record.ZipSize || crc != record.CRC32) {
        DeleteFileSafe(partial);
        throw Error(
            QStringLiteral("下载的文件\"%1\"校验不一致（大小 %2，应为 %3；CRC %4，应为 %5），"
                           "未使用！")
                .arg(record.DocName)
                .arg(size)
                .arg(record.ZipSize)
                .arg(crc)
                .arg(record.CRC32));
    }
    // QFile::rename does not overwrite, so the old target is deleted first. If the rename then
    // fails, the target is gone.
    DeleteFileSafe(target);
    if (!QFile::rename(partial, target)) {
        DeleteFileSafe(partial);
        throw Error(QStringLiteral("文件\"%1\"无法写入！").arg(target));
    }
}

}  // namespace

const std::map<QString, PackageHandle>& LoadedPackages() { return Loaded(); }

void SetPackageCommandLine(const std::optional<QStringList>& arguments) {
    CommandLineOverride() = arguments;
}

std::optional<TPackageRecord> FindPackageDoc(const QString& zipName) {
    PackageSource* source = CurrentPackageSource();
    // With no source installed, no record is found, so no download or check applies.
    if (source == nullptr) return std::nullopt;
    for (const TPackageRecord& record : source->Records())
        if (record.DocName.compare(zipName, Qt::CaseInsensitive) == 0) return record;
    return std::nullopt;
}

std::optional<LibraryRecord> ExpectedPackageFile(const QString& zipName, const QString& fileName) {
    if (!DownloadsAllowed() || InDevelopmentFolder()) return std::nullopt;
    const std::optional<TPackageRecord> record = FindPackageDoc(zipName);
    if (!record) return std::nullopt;
    // The package folder is tried first, then the system folder. The first archive that matches
    // the record answers, even when it lacks the entry.
    for (const QString& folder : {PackageFolder(), WithSlash(GetSystemDllFolder())}) {
        const QString archive = SafeFilePath(folder, record->DocName);
        if (!archive.isEmpty() && IsRecordsArchive(archive, *record))
            return ArchiveEntry(archive, fileName);
    }
    throw Error(QStringLiteral("没有与服务器记录相符的包文件\"%1\"，无法核对\"%2\"！")
                    .arg(record->DocName, fileName));
}

// Example: with folder "/opt/app/", "/opt/app/lib/a.so" is checked as "lib/a.so". "/tmp/a.so"
// becomes "../tmp/a.so" and gets nullopt.
LibraryRecords ExpectedPackageFiles(const QString& zipName, const QString& folder) {
    return [zipName, folder](const QString& path) -> std::optional<LibraryRecord> {
        const QString name = QDir(folder).relativeFilePath(path);
        if (name == QLatin1String("..") || name.startsWith(QLatin1String("../")) ||
            QDir::isAbsolutePath(name))
            return std::nullopt;
        return ExpectedPackageFile(zipName, name);
    };
}

PackageHandle LoadBusinessPackage(const QString& path, const std::optional<LibraryRecord>& record,
                                  const LibraryRecords& besideRecords) {
    const QString key = path.toLower();
    // The key is the lower-cased path, so an already loaded package is returned without checking
    // `record` again.
    if (auto found = Loaded().find(key); found != Loaded().end()) return found->second;
    QString failure;
    void* handle = nullptr;
    try {
        handle = OpenTrustedLibrary(path, RTLD_NOW | RTLD_GLOBAL, record, besideRecords);
        auto init = reinterpret_cast<PortlexPackageInit>(::dlsym(handle, kPortlexPackageInitName));
        // Without the entry function the package is closed at once and counts as failed.
        if (init == nullptr) {
            failure = QStringLiteral("the package exports no %1").arg(kPortlexPackageInitName);
            ::dlclose(handle);
        } else {
            // Stays mapped even when its initialisation fails: classes it registered point
            // into it.
            const PortlexPackageHost host{kPortlexPackageAbi, &RegisterFromPackage};
            if (init(&host) == 0) failure = QStringLiteral("its initialisation failed");
        }
    } catch (const Error& error) {
        failure = error.text();
    }
    // On any failure the handle is not recorded, so the next call opens the file again.
    if (!failure.isEmpty()) {
        ShowLoadFailure(path, failure);
        return nullptr;
    }
    Loaded().emplace(key, handle);
    return handle;
}

void LoadBusinessPackages(const QString& list) {
    const QString trimmed = list.trimmed();
    // An empty or blank list sends no notices at all.
    if (trimmed.isEmpty()) return;
    Notify(kNotifyTransferBegins, 0);
    EndNotice endNotice;
    const bool downloads = DownloadsAllowed();
    for (const QString& name : trimmed.split(u',', Qt::SkipEmptyParts)) {
        // Only plain names inside AppDir are accepted. Example: with AppDir "/opt/app/", name
        // "sub/x" gives "/opt/app/sub/x", which has a '/' past AppDir, so it raises Error.
        const QString path = SafeFilePath(AppDir, name);
        if (path.isEmpty() || path.indexOf(u'/', AppDir.size()) >= 0)
            throw Error(QStringLiteral("包名\"%1\"无效！").arg(name));
        const QString key = path.toLower();
        // An already loaded package is neither downloaded nor checked again.
        if (Loaded().count(key) != 0) continue;
        // The key is already on the stack, so this package is being loaded from its own
        // dependencies. Example: with stack [a, b] and key a, the message shows a -> b -> a by
        // file name.
        if (InProgress().contains(key)) {
            QStringList cycle = InProgress().mid(InProgress().indexOf(key));
            cycle << key;
            for (QString& item : cycle) item = QFileInfo(item).fileName();
            throw Error(
                QStringLiteral("业务包互相依赖：%1").arg(cycle.join(QStringLiteral(" -> "))));
        }

        const QString text =
            BizText(kPackageLoadingText)
                .replace(QStringLiteral("%s"), QFileInfo(name).completeBaseName().toUpper());
        // The notice carries a pointer into `text`, which is valid only until this iteration ends.
        Notify(kNotifyPackageLoading, reinterpret_cast<qint64>(text.utf16()));
        LoadLog(QStringLiteral("加载包：") + path);

        // A package file in use is not replaced, but it is still loaded below, checked against the
        // server's record.
        if (Exists(path) && IsFileInUse(path)) {
            LoadLog(QStringLiteral("文件被使用，未下载新包：") + path);
        } else if (std::optional<TPackageRecord> record;
                   downloads && (record = FindPackageDoc(name + QStringLiteral(".zip")))) {
            // Reached only when downloads are allowed and the source lists name + ".zip".
            InProgress().append(key);
            struct Restore {
                QString clientKind = ClientKind;
                ~Restore() {
                    ClientKind = clientKind;
                    InProgress().removeLast();
                }
            } restore;
            // Dependencies are loaded before this package's own download, by a recursive call that
            // sees this key on the stack.
            if (!record->Note.isEmpty()) LoadBusinessPackages(record->Note);
            // A DocType of 10 or more sets ClientKind to "IE" for this download, so PackageFolder
            // picks the system folder. Restore puts the old value back.
            if (record->DocType >= 10) {
                QCoreApplication::processEvents();
                ClientKind = QStringLiteral("IE");
            }
            // In a development folder the dependencies still load, but the archive is not fetched.
            if (!InDevelopmentFolder())
                DownloadPackageFile(*record, CurrentPackageSource()->UpgradeUrl(), true);
        }
        // A package file still missing at this point is skipped, with only the log lines.
        if (Exists(path)) {
            // A file that was not brought up to date (one in use, say) is loaded only as the
            // server's record describes it.
            try {
                // The records come from the archive that matches the server's record. When none
                // matches, the Error is shown and the list goes on to the next name.
                const LibraryRecords records =
                    ExpectedPackageFiles(name + QStringLiteral(".zip"), AppDir);
                LoadBusinessPackage(path, records(path), records);
            } catch (const Error& error) {
                ShowLoadFailure(path, error.text());
            }
        }
        LoadLog(QStringLiteral("加载包结束：") + path);
    }
}

void DownloadPackageFile(const TPackageRecord& record, const QString& address,
                         bool transferOption) {
    PackageSource* source = CurrentPackageSource();
    if (source == nullptr) throw Error(QStringLiteral("没有包的下载来源！"));
    const QString folder = PackageFolder();
    const QString systemFolder = WithSlash(GetSystemDllFolder());
    // The same single-name rule as for package names, measured from the package folder.
    const QString target = SafeFilePath(folder, record.DocName);
    if (target.isEmpty() || target.indexOf(u'/', folder.size()) >= 0)
        throw Error(QStringLiteral("包文件名\"%1\"无效！").arg(record.DocName));

    QString archive = target;
    bool fetch = false;
    // An existing target is fetched again only when its CRC differs. FetchChecked then checks both
    // size and CRC of the new file.
    if (Exists(target)) {
        fetch = CalcFileCrc32(target) != record.CRC32;
    } else {
        const QString inSystem = systemFolder + QFileInfo(target).fileName();
        // A missing target is copied from the system folder when the copy there has the record's
        // CRC. That system copy is then the archive that is unpacked.
        if (!Exists(inSystem) || CalcFileCrc32(inSystem) != record.CRC32) {
            fetch = true;
        } else {
            CopyFileGuarded(inSystem, target, true, false);
            archive = inSystem;
        }
    }
    if (fetch) {
        LoadLog(QStringLiteral("开始下载文件：") + record.DocName);
        // The folder is created only when a download is needed.
        if (!platform::MakeFolderPath(folder, platform::kInstalledFolderMode))
            throw Error(QStringLiteral("无法创建文件夹\"%1\"！").arg(folder));
        FetchChecked(*source, record, address, target, transferOption);
        LoadLog(QStringLiteral("下载文件结束：") + target);
    }
    // An archive that is not a .zip is left in place without unpacking.
    if (!archive.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive)) return;

    // MyUnZipFile collects its failures as text here. They are raised as one Error after it
    // returns.
    QString errors;
    InstallTarget install;
    install.packageFolder = folder;
    install.systemFolder = folder;
    install.errorText = &errors;
    install.onFilesInUse = [](const QStringList& inUse) {
        ShowMessageBox(QStringLiteral("系统检测到以下文件正在使用：\r\n") +
                           inUse.join(QStringLiteral("\r\n")) +
                           QStringLiteral("\r\n在升级文件前请先确定是否已经退出所有应用程序！"),
                       1, 1);
    };
    // Each file is copied to the restore folder before unpacking replaces it.
    install.beforeReplace = [](const QString& path) { BackupReplacedFile(path); };
    MyUnZipFile(install, archive, folder);
    if (!errors.isEmpty()) throw Error(errors.trimmed());
}

bool BackupReplacedFile(const QString& path) {
    if (!Exists(path)) return false;
    // Backups are flat by file name, so files of the same name from different folders share one
    // backup path.
    const QString restore = AppDir + QStringLiteral("tavrel/restore/");
    if (!QDir().mkpath(restore)) return false;
    return CopyFileGuarded(path, restore + QFileInfo(path).fileName(), true, false);
}

}  // namespace portlex
