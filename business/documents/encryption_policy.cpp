/*
 * Decides whether a file must be enciphered and calls a configured plug-in library to check a file
 * or encipher it. NeedEncryptFile applies the gear setting, the document class and two extension
 * lists in turn, logging each step to the diagnostics log. The plug-in is loaded afresh for each
 * check or encipher call, checked against the server's package records when it is opened, and
 * closed again when the call returns. Function pointers from it are therefore used only inside
 * that call.
 */
#include "business/documents/encryption_policy.h"

#include <dlfcn.h>

#include <QFileInfo>
#include <QLoggingCategory>
#include <QStringList>

#include <cstdint>
#include <memory>

#include "business/documents/document_login.h"
#include "business/packages/business_packages.h"
#include "foundation/error.h"
#include "foundation/logging.h"
#include "foundation/sys_vars.h"
#include "foundation/system_info.h"
#include "foundation/trusted_library.h"
#include "platform/user_folders.h"

namespace portlex {

namespace {

Q_LOGGING_CATEGORY(lcEncrypt, "portlex.documents.encrypt")

void PolicyLog(const QString& text) {
    // Log lines are dropped silently when the diagnostics folder cannot be made ready.
    if (!platform::EnsurePrivateFolder(platform::DiagnosticsFolder())) return;
    AppendLogLine(EncryptionLogPath(), text, true);
}

QString TrueFalse(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }

// Trimmed items of a "|"-separated setting; an empty setting is no list.
QStringList ExtensionList(const QString& name) {
    QStringList items;
    const QString text = GetConfString(name);
    if (text.isEmpty()) return items;
    // Items are trimmed and nothing more, so ".dwg | .pdf" gives ".dwg" and ".pdf", and an empty
    // item between two bars stays in the list.
    for (const QString& item : text.split(u'|')) items.append(item.trimmed());
    return items;
}

bool ListHas(const QStringList& items, const QString& extension) {
    for (const QString& item : items) {
        // The comparison ignores case, so ".DWG" matches ".dwg".
        if (item.compare(extension, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

struct LibraryCloser {
    void operator()(void* handle) const {
        // dlclose runs whenever the handle leaves scope, including while an exception unwinds.
        if (handle != nullptr) dlclose(handle);
    }
};
using LibraryHandle = std::unique_ptr<void, LibraryCloser>;

// Loads the configured plug-in; null when none is configured. The file name is one plain
// name inside the configured folder; a missing file is fetched first as the business package
// of its name (".bpl"), and the file loads only when no one else can have changed it and it
// matches the server's record of that package.
LibraryHandle LoadEncryptionPlugin() {
    const QString setting = GetConfString(QStringLiteral("EncryptionDLLName"));
    const qsizetype bar = setting.indexOf(u'|');
    // A setting without "|" means no plug-in, which callers read as none configured rather than as
    // an error.
    if (bar < 0) return nullptr;
    bool ok = false;
    const int place = setting.left(bar).trimmed().toInt(&ok);
    const QString name = setting.mid(bar + 1).trimmed();
    // A place that does not read as an integer raises an Error quoting it; "x|lib.so" names "x".
    if (!ok) {
        throw Error(QStringLiteral("'%1' is not a valid integer value").arg(setting.left(bar)));
    }
    QString folder;
    // Place 1 is the system library folder and place 2 the program's folder; any other place
    // leaves the folder empty, so loading fails below.
    if (place == 1) {
        folder = GetSystemDllFolder();
    } else if (place == 2) {
        folder = AppDir;
    }
    // The name must be a single component, so the path cannot leave the chosen folder.
    const bool plainName = !name.isEmpty() && !name.contains(u'/') && !name.contains(u'\\') &&
                           name != QLatin1String(".") && name != QLatin1String("..") &&
                           !name.contains(QChar(0));
    QString path;
    if (!folder.isEmpty() && plainName) {
        path = folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
    }
    const qsizetype dot = name.lastIndexOf(u'.');
    // The package is the name without its last extension, plus ".bpl": "enc.so" gives "enc.bpl",
    // while a name with only a leading dot, such as ".so", keeps its whole text and gives
    // ".so.bpl".
    const QString package = (dot > 0 ? name.left(dot) : name) + QStringLiteral(".bpl");
    // When the file is missing, the business package of its name is fetched, and the file's
    // existence is checked again after that.
    if (plainName && !QFileInfo::exists(path)) LoadBusinessPackages(package);
    PolicyLog(path + QStringLiteral("---") + name + QStringLiteral("---") + package);
    const QString failure = QStringLiteral("无法装载：%1").arg(name);
    if (path.isEmpty() || !QFileInfo::exists(path)) throw Error(failure);
    try {
        const LibraryRecords records =
            ExpectedPackageFiles(package + QStringLiteral(".zip"), folder);
        return LibraryHandle(
            OpenTrustedLibrary(path, RTLD_NOW | RTLD_LOCAL, records(path), records));
    } catch (const Error& error) {
        qCWarning(lcEncrypt) << "plug-in not loaded:" << error.text();
        // The load failure message comes first, with the underlying reason on the next line.
        throw Error(failure + QStringLiteral("\r\n") + error.text());
    }
}

void* FindExport(void* library, const QString& name) {
    // An empty function name fails without any symbol lookup; names are looked up as Latin-1.
    void* symbol = name.isEmpty() ? nullptr : dlsym(library, name.toLatin1().constData());
    if (symbol == nullptr) throw Error(QStringLiteral("无法找到%1函数").arg(name));
    return symbol;
}

}  // namespace

QString EncryptionLogPath() {
    return platform::DiagnosticsFolder() + QStringLiteral("/tavrnv.log");
}

// Defaults to 1 when the setting is absent or does not read as a number.
int GetEncryptionFlag() { return GetConfInt(QStringLiteral("EncryptionFlag"), 1); }

int NeedEncryptFile(const QString& extension, qint32 docClass) {
    const int gear = GetConfInt(QStringLiteral("EncryptionGear"), 0);
    const QString gearText = QStringLiteral("EncryptionGear : ") + QString::number(gear);
    PolicyLog(gearText);
    int result = kEncryptUndecided;
    // Gear 0 never enciphers, gear 1 follows the login user's flag and gear 2 always enciphers;
    // any other gear returns kEncryptUndecided from the check below.
    if (gear == 0) {
        result = kEncryptNo;
    } else if (gear == 1) {
        const qint32 flag = CurrentDocumentLogin().BEncryption();
        result = flag != 0 ? kEncryptYes : kEncryptNo;
        PolicyLog(gearText + QStringLiteral(" LoginUser.BEncryption: ") + QString::number(flag) +
                  (flag != 0 ? QStringLiteral("加密") : QStringLiteral("不加密")));
    } else if (gear == 2) {
        PolicyLog(gearText + QStringLiteral("加密"));
        result = kEncryptYes;
    }
    // Only a yes goes on to the class and extension checks, which can keep it or turn it into a
    // no.
    if (result != kEncryptYes) return result;

    // Classes 6 and above are never enciphered, whatever the lists say.
    if (docClass >= 6) {
        PolicyLog(QStringLiteral("clas 的值大于等于6 不加密"));
        return kEncryptNo;
    }
    const QStringList whiteList = ExtensionList(QStringLiteral("NoEncryptFileExt"));
    const QStringList blackList = ExtensionList(QStringLiteral("EncryptFileExt"));
    const bool white = ListHas(whiteList, extension);
    const bool blackSet = !blackList.isEmpty();
    const bool star = blackList.contains(QStringLiteral(".*"));
    const bool black = ListHas(blackList, extension);
    const QString w = TrueFalse(white);
    const QString s = TrueFalse(blackSet);
    const QString st = TrueFalse(star);
    PolicyLog(QStringLiteral("NoEncryptFileExt : 白名单BNoE") + w);
    PolicyLog(QStringLiteral("EncryptFileExt :黑名单 BE: ") + TrueFalse(black) +
              QStringLiteral(" 设置了黑名单BETmp: ") + s + QStringLiteral(" 黑名单为.*BETmp2: ") +
              st);
    // The white list wins over the black list, so an extension on both is left in clear.
    if (white) {
        PolicyLog(QStringLiteral("NoEncryptFileExt : 白名单BNoE") + w +
                  QStringLiteral("在白名单内面不加密"));
        return kEncryptNo;
    }
    // With no black list, every extension that is not on the white list is enciphered.
    if (!blackSet) return kEncryptYes;
    const QString head = QStringLiteral(" 不在白名单内 设置了黑名单 BETmp = ") + s;
    // ".*" must be an exact item, after trimming, to mean every extension.
    if (star) {
        PolicyLog(head + QStringLiteral(" 黑名单包含.* BETmp2 =  ") + st + QStringLiteral(" 加密"));
        return kEncryptYes;
    }
    const QString line = head + QStringLiteral(" 黑名单不包含.* BETmp2 =  ") + st +
                         QStringLiteral("EncryptFileExt :黑名单 BE: ") + TrueFalse(black);
    // Example: with EncryptFileExt ".dwg|.pdf", ".PDF" is enciphered and ".txt" is left in clear.
    if (black) {
        PolicyLog(line + QStringLiteral(" 在名单内面 加密"));
        return kEncryptYes;
    }
    PolicyLog(line + QStringLiteral(" 不在名单内面不加密"));
    return kEncryptNo;
}

int CheckFileByPlugin() {
    const LibraryHandle library = LoadEncryptionPlugin();
    // -1 means no plug-in is configured; any other value is the plug-in's own result.
    if (!library) return -1;
    const QString name = GetConfString(QStringLiteral("EncryptionDLLFun1")).trimmed();
    PolicyLog(QStringLiteral("Checkcryption:---") + name);
    using CheckFunction = std::int32_t (*)();
    const auto check = reinterpret_cast<CheckFunction>(FindExport(library.get(), name));
    // Called while `library` is still open; the library is closed when this function returns.
    return check();
}

void EncryptFileByPlugin(const QString& path) {
    const LibraryHandle library = LoadEncryptionPlugin();
    if (!library) {
        // The policy asked for enciphering but nothing can do it: say so.
        PolicyLog(QStringLiteral("No enciphering plug-in is configured; left in clear: ") + path);
        qCWarning(lcEncrypt) << "no enciphering plug-in configured; file left in clear:" << path;
        return;
    }
    const QString name = GetConfString(QStringLiteral("EncryptionDLLFun2")).trimmed();
    using EncipherFunction = std::int32_t (*)(const char16_t*, std::int32_t);
    const auto encipher = reinterpret_cast<EncipherFunction>(FindExport(library.get(), name));
    const std::u16string text = path.toStdU16String();
    // A zero return from the plug-in counts as failure, and any other value as success.
    if (encipher(text.c_str(), 0) == 0) throw Error(QStringLiteral("加密文件出错！"));
}

}  // namespace portlex
