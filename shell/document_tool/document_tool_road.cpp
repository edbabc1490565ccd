/*
 * Runs an action start. The argument is decoded and parsed into start parameters, and the server
 * address is checked against the allow-list. The self-update check then gets first say. After that
 * the road either opens a folder in the user's home or keeps the company's document tool current
 * and starts it. Keeping the tool current means reading a CRC-32 from the server, downloading the
 * package when the local copy differs, ending the programs listed by ToolHolders and unpacking.
 * All I/O, windows and logging go through the DocumentToolHost, so the road itself holds no state
 * besides that reference.
 */
#include "shell/document_tool/document_tool_road.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>

#include <cmath>
#include <limits>

#include "foundation/crc32.h"
#include "foundation/error.h"
#include "foundation/folder_helpers.h"
#include "foundation/message_box.h"
#include "foundation/safe_extract.h"
#include "foundation/text_helpers.h"
#include "foundation/unzip_folder.h"
#include "foundation/url_address.h"
#include "platform/file_copy.h"
#include "platform/settings.h"
#include "platform/system_error_text.h"
#include "platform/trace.h"
#include "shell/document_tool/tool_switches.h"
#include "shell/start/start_text.h"
#include "shell/startup/launch_args.h"

namespace portlex {
namespace {

const QString kJsonError = QStringLiteral("解析Json格式出错：");

// "42" and " 42 " give 42; "4x", an empty text or a number beyond int range make toInt fail and
// give 0.
int DecimalOrZero(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

// Copies the downloaded package into place through a temporary file that takes its name
// only when complete.
void KeepPackage(const QString& downloaded, const QString& path) {
    int error = 0;
    // The error text names the target path and the system's text for the reported error number.
    if (!platform::CopyRegularFile(downloaded, path, true, &error))
        throw Error(QStringLiteral("保存文件") + path + QStringLiteral("失败：") +
                    platform::SystemErrorText(error));
}

}  // namespace

const QStringList& ToolHolders() {
    // Built once on first use. The order matters because EndToolHolders stops at the first name
    // that still runs.
    static const QStringList holders{QStringLiteral("Velmora"), QStringLiteral("PortlexOfficeView"),
                                     QLatin1String(kToolProgram64), QLatin1String(kToolProgram32)};
    return holders;
}

qint32 ReadRemoteCrc(const QString& answer, const QString& member, QStringList& errors) {
    // An empty answer gives 0 and adds no error text.
    if (answer.isEmpty()) return 0;
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(answer.toUtf8(), &parseError);
    // After a parse failure the document holds no array, so the value below is undefined and a
    // second, missing-member text is added as well.
    if (parseError.error != QJsonParseError::NoError) errors << kJsonError + answer;

    const QJsonArray items = document.array();
    const QJsonValue value =
        items.isEmpty() ? QJsonValue(QJsonValue::Undefined) : items.at(0).toObject().value(member);
    // String values go through DecimalOrZero: "-123" gives -123, and "12x" gives 0.
    if (value.isString()) return DecimalOrZero(value.toString());
    if (value.isDouble()) {
        const double number = value.toDouble();
        // Only whole numbers within qint32 pass: -5 gives -5, while 12.5 or 4294967296.0 give 0.
        const bool whole = number >= std::numeric_limits<qint32>::min() &&
                           number <= std::numeric_limits<qint32>::max() &&
                           number == std::trunc(number);
        return whole ? qint32(number) : 0;
    }
    // A boolean, object or array value gives 0 without an error text; only an absent or null
    // member is reported.
    if (value.isUndefined() || value.isNull()) {
        errors << kJsonError + QStringLiteral("缺少") + member + QStringLiteral("节点 - ") + answer;
    }
    return 0;
}

bool IsPlainPathComponent(const QString& name) {
    // A NUL character is refused as well, along with the cases the header lists.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(u'/') && !name.contains(u'\\') && !name.contains(QChar(0));
}

bool DocumentToolRoad::Run(const QString& argument) {
    // Only a program whose file name is kActionProgramName runs the road; any other returns false
    // untouched.
    if (host_.ProgramFileName() != QLatin1String(kActionProgramName)) return false;
    // The self-update check gets the argument as it came, before decoding.
    const QString callParameter = argument;
    // The first kActionPrefix-length characters are dropped without comparing them to the prefix.
    const QString text = DecodeStartPayload(argument.mid(QLatin1String(kActionPrefix).size()));
    StartParams params;
    ParseInitParam(StartTextItems(text, QStringLiteral("&"), host_.ProcessArguments()), params);

    // An empty server address skips this check; the composed addresses below are still checked.
    if (!params.serverUrl.isEmpty() && !CheckHost(params.serverUrl)) return false;
    host_.SetServerUrl(params.serverUrl);
    // The update check runs before any branch, so an update in progress ends the road with true.
    if (host_.CheckSelfUpgrade(callParameter)) return true;

    if (params.even.compare(QLatin1String("OpenDirect"), Qt::CaseInsensitive) == 0)
        return OpenDirect(params.docId);

    // The company code names the tool's folder below the program's.
    if (!params.entCode.isEmpty() && !IsPlainPathComponent(params.entCode)) {
        ShowMessageBox(QStringLiteral("企业编码不能用作文件夹名：") + params.entCode, 1, 3);
        return false;
    }
    const QString toolFolder =
        host_.ProgramFolder() + (params.entCode.isEmpty() ? QString() : params.entCode + u'/');
    ForceFolderOrRaise(toolFolder);

    const bool is64 = host_.Is64BitSystem();
    const QString tool = QLatin1String(is64 ? kToolProgram64 : kToolProgram32);
    const QString toolPath = toolFolder + tool;
    // Each address asked is checked as composed, by the reader that routes the request.
    const QString crcAddress = params.serverUrl + QStringLiteral("/getEntCode.jsp");
    const QString packageAddress = params.serverUrl + QStringLiteral("/activex/portlex2.zip");
    if (!CheckHost(crcAddress) || !CheckHost(packageAddress)) return false;
    // A CRC of 0 means the server gave none; no update is tried and the tool already present is
    // used.
    const qint32 crc = GetRemoteCrc(crcAddress, QStringLiteral("portlex2crc32"));
    if (crc != 0 &&
        !DownloadAndUnzip(QString(), packageAddress, toolFolder + QLatin1String(kToolPackage), true,
                          true, crc, toolPath)) {
        ShowMessageBox(QStringLiteral("更新程序失败，请先退出门户系统!"), 1, 1);
        return false;
    }

    host_.Log((is64 ? QStringLiteral("调用64位") : QStringLiteral("调用32位")) + tool +
              QStringLiteral("！"));
    // Checked after the update, so a refused download or failed unpack still starts an earlier
    // tool if one is present.
    if (!QFileInfo(toolPath).isFile()) {
        host_.Log(tool + QStringLiteral("程序不存在！"));
        return false;
    }
    const std::optional<QStringList> switches = BuildToolSwitches(params, host_.WindowHandle());
    if (!switches) {
        host_.Log(QStringLiteral("文档编号不是数字，未打开") + tool + QStringLiteral("：") +
                  params.docId);
        return false;
    }
    host_.Log(QStringLiteral("打开portlex2,参数为：") + SwitchesLogText(*switches));
    // A nonzero pid counts as started.
    if (host_.StartProgram(toolPath, *switches) != 0) return true;
    host_.Log(QStringLiteral("启动") + tool + QStringLiteral("失败！"));
    return false;
}

bool DocumentToolRoad::CheckHost(const QString& address) {
    if (IsAllowedAddress(address)) return true;
    platform::Trace(platform::TraceArea::DocumentTool,
                    QStringLiteral("portlex-refused host ") + address.simplified());
    ShowMessageBox(QStringLiteral("服务器地址不在允许的主机列表中：") + address.simplified(), 1, 3);
    return false;
}

bool DocumentToolRoad::OpenDirect(const QString& folder) {
    // Whatever page asked, only a folder of the user's own is created and shown: an absolute
    // path below the home folder, reached without following a link. A relative path would
    // land wherever this process happens to run.
    const QString home = QDir::cleanPath(QDir::homePath());
    // For example, home "/home/ann" and folder "/home/ann/a/../docs" clean to "/home/ann/docs",
    // which starts with "/home/ann/". The folder "/home/anna" fails because `below` ends in a
    // slash.
    const QString path = QDir::cleanPath(folder);
    const QString below = home.endsWith(u'/') ? home : home + u'/';
    const bool inHome = QDir::isAbsolutePath(folder) && !home.isEmpty() &&
                        QDir::isAbsolutePath(home) && (path == home || path.startsWith(below));
    const std::optional<QStringList> parts =
        inHome && path != home ? SafeRelativeParts(path.mid(below.size())) : QStringList();
    // The home check, the relative parts and the descent from home must all succeed.
    if (!inHome || !parts || !SafeFolder::OpenBase(home, false).Descend(*parts, true).valid()) {
        ShowMessageBox(QStringLiteral("文件夹路径无效：") + folder, 1, 3);
        return false;
    }
    // The cleaned path is opened, not the text as given.
    return host_.OpenFolder(path);
}

qint32 DocumentToolRoad::GetRemoteCrc(const QString& address, const QString& member) {
    platform::Trace(platform::TraceArea::DocumentTool, QStringLiteral("tavrel-") + address);
    // The answer bytes are read as UTF-8.
    const QString answer = Utf8ToWide(host_.HttpGet(address));
    QStringList errors;
    const qint32 crc = ReadRemoteCrc(answer, member, errors);
    // Each error gets its own box; the CRC, possibly 0, is still returned.
    for (const QString& error : errors) ShowMessageBox(error, 1, 1);
    return crc;
}

bool DocumentToolRoad::EndToolHolders(const QString& packageName) {
    // Names after the first one that still runs are not tried.
    for (const QString& name : ToolHolders()) {
        if (host_.EndProcesses(name)) continue;
        host_.Log(QStringLiteral("更新") + packageName +
                  QStringLiteral("文件失败，原因是进程里存在") + name +
                  QStringLiteral(",请先退出门户系统!"));
        return false;
    }
    return true;
}

bool DocumentToolRoad::DownloadAndUnzip(const QString& caption, const QString& address,
                                        const QString& packagePath, bool localCheck, bool unpack,
                                        qint32 expectedCrc, const QString& requiredFile) {
    const QFileInfo package(packagePath);
    const QString targetFolder = IncludeBackslash(package.absolutePath());
    // Without localCheck a package is never current, so it is always downloaded.
    const bool current =
        localCheck && package.isFile() && CalcFileCrc32(packagePath) == expectedCrc;
    // A current package whose files went missing is unpacked again.
    if (current && (requiredFile.isEmpty() || QFileInfo(requiredFile).isFile())) return true;
    // Holders are ended even when only unpacking.
    if (!EndToolHolders(package.fileName())) return false;

    host_.ShowProgress(caption.isEmpty() ? QStringLiteral("正在下载，请稍后...") : caption);
    try {
        // The download goes straight to a file of its own, which is unpacked and kept as the
        // package only once its tool is in place: a package that did not unpack is not current.
        QTemporaryFile downloaded(targetFolder + QStringLiteral(".download-XXXXXX.zip"));
        QString unpackFrom = packagePath;
        if (!current) {
            if (!downloaded.open())
                throw Error(QStringLiteral("保存文件") + downloaded.fileName() +
                            QStringLiteral("失败：") + downloaded.errorString());
            host_.HttpDownload(address, downloaded, platform::SettingBytes(kToolPackageMaxBytes));
            // The flush ensures the CRC below reads every written byte from disk.
            if (!downloaded.flush())
                throw Error(QStringLiteral("保存文件") + downloaded.fileName() +
                            QStringLiteral("失败：") + downloaded.errorString());
            // A mismatch keeps the old package and files and still returns true, after hiding the
            // progress.
            if (CalcFileCrc32(downloaded.fileName()) != expectedCrc) {
                host_.Log(QStringLiteral("下载的") + package.fileName() +
                          QStringLiteral("校验值不符，未替换原有文件"));
                host_.HideProgress();
                return true;
            }
            // Without unpacking, a verified download becomes the package at once.
            if (!unpack) KeepPackage(downloaded.fileName(), packagePath);
            unpackFrom = downloaded.fileName();
        }
        if (unpack) {
            host_.ShowProgress(QStringLiteral("正在解压文件，请稍后..."));
            if (UnzipFileTo(unpackFrom, targetFolder, UnzipOverwrite::Always)) {
                // The package is replaced only after a successful unpack. After a failed one, the
                // old package's CRC still differs, so the next run downloads again.
                if (!current) KeepPackage(downloaded.fileName(), packagePath);
            } else {
                host_.Log(QStringLiteral("解压") + package.fileName() +
                          QStringLiteral("失败，继续使用原有文件"));
            }
            host_.ShowProgress(QStringLiteral("解压完毕。。。"));
        }
    } catch (...) {
        // The window is restored before an Error passes on to the caller.
        host_.HideProgress();
        throw;
    }
    host_.HideProgress();
    return true;
}

}  // namespace portlex
