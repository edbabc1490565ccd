#include "shell/self_update/self_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "foundation/crc32.h"
#include "foundation/error.h"
#include "foundation/file_helpers.h"
#include "foundation/http_client.h"
#include "foundation/message_box.h"
#include "foundation/sys_vars.h"
#include "platform/exclusive_file.h"
#include "platform/file_copy.h"
#include "platform/settings.h"
#include "platform/system_error_text.h"
#include "shell/self_update/self_update.h"
#include "update/self_update_files.h"
#include "update/upgrade_job.h"

namespace portlex {
namespace {

constexpr int kSystemFolderRegType = 10;

// Where the list belongs for a download: below `ServerUrl`; without one below the
// download's application path (the first folder of its path, as in "http://h/app/"), and
// at the root of its server when the download lies there or the application path has no
// list.
QStringList FileListBases(const QString& address) {
    if (!ServerUrl.isEmpty()) return {EnsureUrlSlash(ServerUrl)};
    const QUrl url(address);
    const QString root = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery |
                                      QUrl::RemoveFragment)
                             .toString() +
                         u'/';
    const QString path = url.path();
    const qsizetype folderEnd = path.indexOf(u'/', 1);
    if (!path.startsWith(u'/') || folderEnd <= 1) return {root};
    return {root + path.mid(1, folderEnd), root};
}

// Writes a new program file (mode 0755) in place of whatever the path held.
void SaveProgramFile(const QString& path, const QByteArray& content) {
    DeleteFileSafe(path);
    const int failure = platform::WriteNewFile(path, content, 0755);
    if (failure == 0) return;
    throw Error(QStringLiteral("无法保存%1：%2").arg(path, platform::SystemErrorText(failure)));
}

bool SameFile(const QString& first, const QString& second) {
    struct stat a {
    }, b{};
    return ::stat(QFile::encodeName(first).constData(), &a) == 0 &&
           ::stat(QFile::encodeName(second).constData(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

// True when `path` is a symbolic link that leads to no file.
bool DanglingLink(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    return ::lstat(native.constData(), &info) == 0 && S_ISLNK(info.st_mode) &&
           ::stat(native.constData(), &info) != 0 && errno == ENOENT;
}

bool SameContent(const QString& first, const QString& second) {
    try {
        return GetFileSizeByFind(first) == GetFileSizeByFind(second) &&
               CalcFileCrc32(first) == CalcFileCrc32(second);
    } catch (const Error&) {
        return false;
    }
}

QString FileName(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }

// The main-program entries of the program folder in the file list below the first of
// `listBases` (each ending with "/") that answers with a list.
QList<FileListEntry> ListedPrograms(const QStringList& listBases) {
    std::optional<UpgradeJobDocument> list;
    for (qsizetype i = 0; !list && i < listBases.size(); ++i) {
        const QString listAddress = listBases[i] + QStringLiteral("getfilesinfo.jsp");
        RequireAllowedUpdateHost(listAddress);
        try {
            TNewIDHttp client;
            client.MaxBodySize = platform::SettingBytes(kFileListMaxBytes);
            list = UpgradeJobDocument::Load(client.GetAsString(listAddress));
        } catch (const Error&) {
            if (i + 1 == listBases.size()) throw;
        }
    }
    if (!list) throw Error(QStringLiteral("没有服务器文件列表的地址"));
    QList<FileListEntry> programs;
    for (const FileListEntry& entry : list->Entries()) {
        if (IsProgramListName(entry.docName) && entry.RegType() < kSystemFolderRegType)
            programs << entry;
    }
    return programs;
}

// Raises Error unless the bytes match one of the listed programs in size and CRC.
void CheckListedProgram(const QByteArray& program, const QList<FileListEntry>& listed) {
    const qint32 crc = Crc32OfBytes(program);
    for (const FileListEntry& entry : listed) {
        if (entry.Size() == program.size() && entry.Crc() == crc) return;
    }
    throw Error(QStringLiteral("下载的程序与服务器文件列表不符（%1字节，CRC %2），未更新！")
                    .arg(program.size())
                    .arg(crc));
}

}  // namespace

void CheckDownloadedProgram(const QByteArray& program, const QStringList& listBases) {
    CheckListedProgram(program, ListedPrograms(listBases));
}

void DownloadSelfUpgrade(const QString& address, SelfUpgradeHost& host) {
    host.Log(QStringLiteral("下载前"));
    RequireAllowedUpdateHost(address);
    // The list comes first: the download can be no longer than a program it lists.
    const QList<FileListEntry> listed = ListedPrograms(FileListBases(address));
    qint64 largest = 0;
    for (const FileListEntry& entry : listed) largest = std::max(largest, entry.Size());
    if (largest <= 0) throw Error(QStringLiteral("服务器文件列表中没有主程序，未更新！"));
    TNewIDHttp client;
    client.HandleRedirects = true;
    client.Request.Accept = "text/html, */*";
    client.Request.Connection = "keep-alive";
    client.MaxBodySize = std::min(largest, platform::SettingBytes(kProgramMaxBytes));
    const QByteArray program = client.GetAsString(address);
    host.Log(QStringLiteral("下载后"));
    CheckListedProgram(program, listed);

    const QString target = host.ProgramFolder() + DownloadedProgramName();
    SaveProgramFile(target, program);
    const QStringList parameters = QStringList{QStringLiteral("upgrade")} + host.ProcessArguments();
    host.Log(QStringLiteral("自动更新portlex~.exe完毕，开始启动portlex~.exe程序！"));
    int error = 0;
    if (host.StartProgram(target, parameters, QString(), &error) == 0)
        throw Error(QStringLiteral("无法启动%1：%2").arg(target, platform::SystemErrorText(error)));
    host.Quit();
}

void DownloadSelfUpgrade(TEmWeb_Form& window, const QString& address) {
    MainWindowUpgradeHost host(window);
    DownloadSelfUpgrade(address, host);
}

bool ReplaceProgramAtUpgradeStart(SelfUpgradeHost& host) {
    if (host.VerboseLog()) host.Log(QStringLiteral("开始自动更新portlex应用程序！"));
    const QString folder = host.ProgramFolder();
    const QString program = folder + ProgramFileName();
    const QString backup = folder + BackupProgramName();
    const QString running = host.RunningProgramFile();
    if (SameFile(running, program)) {
        host.Log(QStringLiteral("自动更新：正在运行的就是%1，无需替换").arg(FileName(program)));
        return false;
    }

    // The backup is a copy: the program file stays where it is until its successor is whole.
    // A link whose file is gone holds no program: the link itself becomes the backup.
    const bool dangling = DanglingLink(program);
    int error = 0;
    const bool backedUp = dangling ? ::rename(QFile::encodeName(program).constData(),
                                              QFile::encodeName(backup).constData()) == 0
                                   : platform::CopyRegularFile(program, backup, true, &error);
    if (!backedUp) {
        if (dangling) error = errno;
        host.Log(QStringLiteral("自动更新：无法将%1保存为%2：%3")
                     .arg(FileName(program), FileName(backup), platform::SystemErrorText(error)));
        return false;
    }
    host.Log(QStringLiteral("自动更新将portlex.exe重命名为portlex_Bak.exe成功！"));

    // The copy takes the program's name in one rename: until then the old file stays.
    const bool copied = platform::CopyRegularFile(running, program, true, &error);
    if (!copied || !SameContent(running, program)) {
        if (dangling)
            ::rename(QFile::encodeName(backup).constData(), QFile::encodeName(program).constData());
        else if (copied)
            platform::CopyRegularFile(backup, program, true);
        host.Log(
            QStringLiteral("自动更新：无法将%1复制为%2：%3，保留原程序")
                .arg(FileName(running), FileName(program),
                     copied ? QStringLiteral("内容不一致") : platform::SystemErrorText(error)));
        return false;
    }
    host.Log(QStringLiteral("自动更新将portlex~.exe重命名为portlex.exe成功！"));

    QStringList parameters;
    for (const QString& argument : host.ProcessArguments()) {
        if (argument != QLatin1String("upgrade")) parameters << argument;
    }
    if (host.StartProgram(program, parameters, QString(), &error) == 0) {
        const QString text =
            QStringLiteral("无法启动%1：%2").arg(program, platform::SystemErrorText(error));
        host.Log(text);
        ShowMessageBox(text, 1, 3);
        return false;
    }
    if (host.VerboseLog()) host.Log(QStringLiteral("自动更新portlex应用程序成功！"));
    host.Quit();
    return true;
}

bool ReplaceProgram(TEmWeb_Form& window) {
    MainWindowUpgradeHost host(window);
    return ReplaceProgramAtUpgradeStart(host);
}

}  // namespace portlex
