/*
 * Checks the main program against the server's file list and, when an entry differs, writes a job
 * file for the updater and hands over to it. CheckSelfUpgrade fetches the list with a size-limited
 * client once the address passes the allow-list. WriteUpgradeJob then filters the entries,
 * consults the loop guard, writes the job and starts the updater through the host. EnsureUrlSlash
 * and RequireAllowedUpdateHost are also used by the program replacement.
 */
#include "shell/self_update/self_update.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

#include <cstring>

#include "foundation/crc32.h"
#include "foundation/data_transfer_form.h"
#include "foundation/error.h"
#include "foundation/file_helpers.h"
#include "foundation/http_client.h"
#include "foundation/message_box.h"
#include "foundation/sys_vars.h"
#include "foundation/text_helpers.h"
#include "foundation/url_address.h"
#include "platform/code_page.h"
#include "platform/settings.h"
#include "platform/system_error_text.h"
#include "platform/trace.h"
#include "shell/self_update/upgrade_loop_guard.h"
#include "update/self_update_files.h"

namespace portlex {
namespace {

using Children = QList<std::pair<QString, QString>>;

QString NoticeText() { return QString::fromUtf16(kNewProgramNotice); }

}  // namespace

QString EnsureUrlSlash(const QString& text) {
    if (text.isEmpty() || text.endsWith(u'/')) return text;
    return text + u'/';
}

bool SelfFileDiffers(const QString& path, qint32 crc, qint64 size) {
    // A missing path or a folder counts as differing, so CRC and size are read only for an
    // existing regular file.
    if (!QFileInfo(path).isFile()) return true;
    return CalcFileCrc32(path) != crc || GetFileSizeByFind(path) != size;
}

void RequireAllowedUpdateHost(const QString& address) {
    if (IsAllowedAddress(address)) return;
    // The refusal is traced before the Error is raised, with whitespace collapsed by simplified().
    platform::Trace(platform::TraceArea::Update,
                    QStringLiteral("portlex-refused update host ") + address.simplified());
    throw Error(QStringLiteral("服务器地址不在允许的主机列表中：") + address.simplified());
}

bool CheckSelfUpgrade(const QString& callParameter, SelfUpgradeHost& host) {
    // Without a server there is no list to ask; the start goes on (an application named by
    // its id alone is found through the open interface).
    if (ServerUrl.isEmpty()) return false;
    // The list is always at getfilesinfo.jsp directly below the server URL.
    const QString address = EnsureUrlSlash(ServerUrl) + QStringLiteral("getfilesinfo.jsp");
    RequireAllowedUpdateHost(address);
    TNewIDHttp client;
    // The list's body is capped by the kFileListMaxBytes setting.
    client.MaxBodySize = platform::SettingBytes(kFileListMaxBytes);
    // The proxy is chosen for the list's host: the one chosen at start may have been for
    // no server at all.
    if (DataTransferForm != nullptr) DataTransferForm->ChooseProxy(client, GetUrlHost(address));
    // The same client, with the proxy chosen for it, is passed on to WriteUpgradeJob so the job
    // can record that proxy.
    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    client.Get(address, &stream);
    UpgradeJobDocument document = UpgradeJobDocument::Load(stream.data());
    return WriteUpgradeJob(client, document, callParameter, host);
}

bool CheckSelfUpgrade(TEmWeb_Form& window, const QString& callParameter) {
    MainWindowUpgradeHost host(window);
    return CheckSelfUpgrade(callParameter, host);
}

bool WriteUpgradeJob(const TNewIDHttp& client, UpgradeJobDocument& document,
                     const QString& callParameter, SelfUpgradeHost& host) {
    const QString programFolder = host.ProgramFolder();
    QStringList kept;
    // KeepChildren keeps only the entries for which this returns true: program entries whose
    // target file differs.
    document.KeepChildren([&](const FileListEntry& entry) {
        if (!IsProgramListName(entry.docName)) return false;
        const QString target = ProgramEntryTarget(entry.docName, entry.RegType(), programFolder);
        if (!SelfFileDiffers(target, entry.Crc(), entry.Size())) return false;
        // Prepending puts the keys in reverse document order; differing entries A then B give
        // "B,A", each as RegType:Crc:Size, such as "3:12345:1000".
        kept.prepend(
            QStringLiteral("%1:%2:%3").arg(entry.RegType()).arg(entry.Crc()).arg(entry.Size()));
        return true;
    });
    if (kept.isEmpty()) {
        // Everything matches, so the guard's count is cleared and a later mismatch starts from
        // zero.
        ClearSelfUpgradeGuard();
        return false;
    }

    const QString updater = UpdaterProgramPath(programFolder);
    // Without the updater file the user is told to fetch the new program by hand.
    if (!QFileInfo(updater).isFile()) {
        ShowMessageBox(NoticeText(), 1, 1);
        return false;
    }
    // The updater restarts the program; when the installed file still differs, it would
    // start the updater again and again.
    const QString entryKey = kept.join(u',');
    // The joined key names this exact set of out-of-date entries, and the guard refuses once it
    // has counted kMaxSelfUpgradeHandOvers hand-overs for the same key.
    if (!SelfUpgradeAllowed(entryKey)) {
        host.Log(QStringLiteral("自动更新已连续%1次未能使portlex与服务器文件一致，不再启动更新程序")
                     .arg(kMaxSelfUpgradeHandOvers));
        ShowMessageBox(NoticeText(), 1, 1);
        return false;
    }

    // The "other" element carries the server URL, the enterprise code and the call parameter into
    // the job.
    Children other{{QStringLiteral("serverurl"), ServerUrl},
                   {QStringLiteral("entcode"), EntCode},
                   {QStringLiteral("callparam"), callParameter}};
    const TNewIdHeaderInfo& request = client.Request;
    // Proxy fields are added only when the client has a proxy server, each converted from the
    // legacy code page.
    if (!request.ProxyServer.isEmpty()) {
        other.append({QStringLiteral("proxyserver"), platform::FromLegacy(request.ProxyServer)});
        other.append({QStringLiteral("proxyport"), QString::number(request.ProxyPort)});
        other.append(
            {QStringLiteral("proxyusername"), platform::FromLegacy(request.ProxyUsername)});
        other.append(
            {QStringLiteral("proxypassword"), platform::FromLegacy(request.ProxyPassword)});
    }
    document.AppendElement(QStringLiteral("other"), other);
    // The job is saved only after "other" is appended, so the file holds both the kept entries and
    // it.
    const QString jobPath = WriteJobFile(document.Save());

    int error = 0;
    // The updater runs in its own folder, with the job path as its only argument.
    if (host.StartProgram(updater, {jobPath}, QFileInfo(updater).absolutePath(), &error) == 0) {
        QFile::remove(jobPath);  // no one will read it
        const QString text =
            QStringLiteral("无法启动更新程序%1：%2").arg(updater, platform::SystemErrorText(error));
        host.Log(text);
        ShowMessageBox(text, 1, 3);
        return false;
    }
    // The hand-over is counted only after a successful start, and before the quit.
    NoteSelfUpgradeHandOver(entryKey);
    host.Quit();
    return true;
}

}  // namespace portlex
