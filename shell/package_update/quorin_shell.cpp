/*
 * Runs the package update of an application before it starts, driven by an encoded parameter text.
 * RunUpgradeSteps decodes the parameters and prepares the package folder under the maker folder.
 * It adopts the package list and chooses between the downloaded program and a package library
 * (dllMode_). It then checks the files with NeedUpgrade, asks, tests the server link and shows the
 * download form, and verifies the file before running it. Libraries of kLocalRoadVersion or later
 * are handed to LocalUpgradeSteps instead, which downloads with the main form and unpacks in
 * place. All steps share the PackageUpdater() state and one HTTP client that GetHttp makes on
 * first use.
 */
#include "shell/package_update/quorin_shell.h"

#include <libxml/tree.h>

#include <QFileInfo>

#include "foundation/http_client.h"
#include "foundation/url_address.h"
#include "foundation/xml_reading.h"
#include "platform/code_page.h"
#include "platform/settings.h"
#include "shell/package_update/package_file_names.h"
#include "shell/package_update/package_library.h"
#include "shell/package_update/package_list.h"
#include "shell/package_update/package_params.h"
#include "shell/package_update/package_update_forms.h"
#include "shell/package_update/package_updater_state.h"
#include "shell/package_update/proxy_link_test.h"
#include "update/app_message_box.h"
#include "update/chunk_download.h"
#include "update/lang_strings.h"
#include "update/update_file_helpers.h"
#include "update/update_text_helpers.h"
#include "update/update_versions.h"
#include "update/upgrade_log.h"

namespace portlex {
namespace {

// From this version of a package library on, the program's own road stands in for it.
constexpr char kLocalRoadVersion[] = "3,0,0,1";

// Indexes into the language string table read by LoadLangStr and LangText.
constexpr int kMsgFileMissing = 31;
constexpr int kMsgUpgradeFailed = 32;
constexpr int kMsgInvalidInfo = 37;
constexpr int kMsgNoFolder = 38;
constexpr int kMsgCrcDiffers = 53;
constexpr int kMsgNoXml = 71;
constexpr int kMsgUpdateNow = 81;
constexpr int kMsgUserCancel = 91;

QString InvalidInfo(const QString& detail) {
    // The detail passes through OneLine before it is put in parentheses after the message.
    return LoadLangStr(kMsgInvalidInfo) + QStringLiteral(" (") + OneLine(detail) + u')';
}

// Everything after the last '/'. For "a/b/c.exe" this gives "c.exe"; with no '/', lastIndexOf
// gives -1 and mid(0) returns the whole path.
QString FileNameOf(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }

// A folder that exists as a real folder, not through a symbolic link.
bool IsRealFolder(const QString& folder) {
    // Trailing slashes are removed so QFileInfo looks at the folder entry itself; the root "/" is
    // kept as it is.
    QString path = folder;
    while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink();
}

// The package server must be a host of the allow-list, as the chunk addresses below it are
// read when they are asked.
QString RefusedPackageServerText(const QString& packageServerUrl) {
    // An allowed server gives an empty text; a refused one is logged before its text is returned.
    if (IsAllowedDownloadServer(packageServerUrl)) return {};
    WriteUpgradeLog(QStringLiteral("refused package server:") + OneLine(packageServerUrl));
    return RefusedServerText(packageServerUrl);
}

// The XML component answers: a small document in the legacy code page parses.
bool XmlWorks() {
    // A null document from ReadOutsideXml counts as not working, whatever the failure; the failure
    // and the message are not passed on.
    XmlReadFailure failure = XmlReadFailure::None;
    QString message;
    xmlDocPtr doc =
        ReadOutsideXml(QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"GBK\" ?><Data></Data>"),
                       nullptr, failure, message);
    if (doc == nullptr) return false;
    xmlFreeDoc(doc);
    return true;
}

QString ProgramDiffersText(const QString& path) {
    WriteUpgradeLog(QStringLiteral("differs from the list:") + path);
    return LangText(kMsgCrcDiffers, {path});
}

// The error text a form left, or, when it stopped without one, that the update failed.
QString FormErrorText(const PackageUpdateState& state) {
    return state.UpgradeErrorText.isEmpty() ? LoadLangStr(kMsgUpgradeFailed)
                                            : state.UpgradeErrorText;
}

}  // namespace

TQuorinShell::TQuorinShell(PackageUpdateForms* forms, ProxySetUiFactory askCredentials)
    : forms_(forms != nullptr ? *forms : StandardPackageUpdateForms()),
      askCredentials_(std::move(askCredentials)) {}

TQuorinShell::~TQuorinShell() = default;

TNewIDHttp& TQuorinShell::GetHttp() {
    // The client is made once and then reused by TestLink and the check form, so the headers set
    // here hold for every request this object makes.
    if (!httpClient_) {
        httpClient_ = std::make_unique<TNewIDHttp>();
        httpClient_->HandleRedirects = true;
        httpClient_->Request.Accept = "text/html, */*";
        httpClient_->Request.Connection = "keep-alive";
        httpClient_->Request.ContentLength = 0;
        httpClient_->Request.ContentRangeStart = 0;
        httpClient_->Request.ContentRangeEnd = 0;
    }
    return *httpClient_;
}

bool TQuorinShell::NeedUpgrade(const TUpgradeFileList& list) {
    PackageUpdaterState& state = PackageUpdater();
    // SystemFolder is refreshed on each call so the RegType choice below sees the current value.
    state.forms.SystemFolder = GetSysDir();
    bool need = false;
    for (const TUpgradeFile& file : list) {
        // Files with RegType 10 or more lie in the system folder and all others in the package
        // folder; for example, RegType 9 is looked for in PackageFolder.
        const QString folder =
            file.RegType >= 10 ? state.forms.SystemFolder : state.forms.PackageFolder;
        const QString path = PathInFolder(folder, file.DocName);
        // The first missing file ends the scan at once with MissingFileFlag set, which later lets
        // the update run without asking; the flag is not cleared here.
        if (path.isEmpty() || !QFileInfo(path).isFile()) {
            state.MissingFileFlag = true;
            return true;
        }
        // A differing file only marks the result, so every file that is present is still checked.
        if (FileNeedsUpdate(path, file.Crc, file.FileSize)) need = true;
    }
    return need;
}

bool TQuorinShell::AskToUpdate() {
    constexpr int kYesNo = 3, kQuestion = 2, kSecondButton = 2, kYes = 3;
    // Any answer other than kYes counts as declining.
    return AppMessageBox(LoadLangStr(kMsgUpdateNow), kYesNo, kQuestion, kSecondButton) == kYes;
}

bool TQuorinShell::TestLink(QString& errorText) {
    PackageUpdaterState& state = PackageUpdater();
    LinkTestSetup setup;
    setup.serverUrl = paramServerUrl_;
    // The setup points at this object's own client, the same one the check form receives.
    setup.client = &GetHttp();
    setup.silentMode = state.SilentMode;
    setup.packageFolder = state.forms.PackageFolder;
    setup.askCredentials = askCredentials_;
    errorText.clear();
    // Qualified to reach the free function, which the member of the same name hides.
    if (::portlex::TestLink(setup, errorText)) return true;
    // A cancelled proxy dialog leaves no text, and the update must not pass for done.
    if (errorText.isEmpty()) errorText = LoadLangStr(kMsgUserCancel);
    WriteUpgradeLog(QStringLiteral("link error:") + errorText);
    return false;
}

void TQuorinShell::RunUpgrade(const QString& parameterText, QString& result) {
    result.clear();
    result = RunUpgradeSteps(parameterText);
}

// Takes the parameters and the package list over for a run in `packageFolder`; the refusal's
// text, or empty.
QString TQuorinShell::AdoptPackageParams(const PackageUpdateParams& params,
                                         const QString& packageFolder, PackageList& list) {
    PackageUpdaterState& state = PackageUpdater();
    // The log goes into the package folder, which the caller has already created.
    UpgradeLogPath = packageFolder + QStringLiteral("upgrade.log");
    filesInfo_ = params.filesInfo;
    paramServerUrl_ = params.serverUrl;
    isLocal_ = params.isLocal;
    compId_ = params.compId;
    // The isLocal value "2" makes the run silent: it skips the question and the second link test
    // in library mode.
    state.SilentMode = isLocal_ == QLatin1String("2");
    state.forms.PackageServerUrl = PackageServerUrlOf(paramServerUrl_);
    // The server is checked before the list is parsed, so a refused server leaves the earlier
    // package list in the state.
    if (QString refused = RefusedPackageServerText(state.forms.PackageServerUrl);
        !refused.isEmpty())
        return refused;

    list = ParsePackageList(filesInfo_, paramServerUrl_, packageFolder);
    // A null unsafeName means the list passed; any other value names the offending entry in the
    // refusal.
    if (!list.unsafeName.isNull()) return InvalidInfo(list.unsafeName);
    state.forms.PackageFileList = list.records;
    // ProgramPath is cleared so that a list without a program keeps no path from an earlier run;
    // AppExePath is only set here, never cleared.
    state.forms.ProgramPath.clear();
    if (list.programIndex >= 0) {
        state.AppExePath = PathInFolder(
            packageFolder, PackageProgramName(list.records[list.programIndex].DocName));
        state.forms.ProgramPath = state.AppExePath;
    }
    return {};
}

QString TQuorinShell::RunUpgradeSteps(const QString& parameterText) {
    PackageUpdaterState& state = PackageUpdater();
    const std::optional<PackageUpdateParams> params = DecodePackageParams(parameterText);
    // A parameter text that does not decode ends the run before any folder is made.
    if (!params) return LoadLangStr(kMsgInvalidInfo);
    UseChinese = params->langId == QLatin1String("1");
    // The comp id becomes a folder name below, so it is checked before any path is built from it.
    if (!IsPlainCompId(params->compId))
        return InvalidInfo(QStringLiteral("compid=") + params->compId);

    const QString makerFolder = GetGroupBaseFolder() + QStringLiteral("Tavrel/");
    const QString packageFolder = makerFolder + params->compId + u'/';
    state.forms.MakerFolder = makerFolder;
    state.forms.PackageFolder = packageFolder;
    ForceDir(makerFolder);
    ForceDir(packageFolder);
    // A folder reached through a symbolic link, or one that could not be created, stops the run
    // here.
    if (!IsRealFolder(packageFolder)) return LangText(kMsgNoFolder, {packageFolder});

    PackageList list;
    if (QString refused = AdoptPackageParams(*params, packageFolder, list); !refused.isEmpty())
        return refused;
    dllMode_ = false;
    // A list that names a package library switches to library mode and narrows the download to
    // that single record.
    if (list.libraryIndex >= 0) {
        state.PackageDllPath = PathInFolder(
            packageFolder, PackageLibraryName(list.records[list.libraryIndex].DocName));
        dllMode_ = true;
        state.forms.PackageFileList = {list.records[list.libraryIndex]};
    } else {
        // With no library in the list, an installed library of kLocalRoadVersion or later also
        // selects library mode with nothing to download; an older or missing one keeps program
        // mode.
        const QString installed =
            PathInFolder(packageFolder, platform::SettingText(kInstalledPackageLibrary));
        if (!installed.isEmpty() && QFileInfo(installed).isFile() &&
            CompareVersionStr(GetFileVersionStr(installed), QLatin1String(kLocalRoadVersion)) >=
                0) {
            dllMode_ = true;
            state.PackageDllPath = installed;
            state.forms.PackageFileList.clear();
        }
    }

    // The log is cleared only after the parameters are adopted, so a refusal before this point is
    // appended to the previous run's log.
    ClearUpgradeLog();
    // Any proxy.ini left in the package folder is deleted before the link is tested.
    const QString proxyIni = packageFolder + QStringLiteral("proxy.ini");
    if (QFileInfo::exists(proxyIni)) {
        WriteUpgradeLog(QStringLiteral("Delete proxyfile"));
        DeleteFileForce(proxyIni);
    }

    bool downloaded = false, declined = false;
    if (NeedUpgrade(state.forms.PackageFileList)) {
        // The question is asked only when the run is not silent and no file is missing; a missing
        // file is updated without asking.
        declined = !state.SilentMode && !state.MissingFileFlag && !AskToUpdate();
        if (!declined) {
            QString errorText;
            if (!TestLink(errorText)) return errorText;
            // The error text is cleared so that FormErrorText reports only what this form leaves.
            state.forms.UpgradeErrorText.clear();
            if (!forms_.ShowCheckUpgradeForm(state.forms, GetHttp()))
                return FormErrorText(state.forms);
            downloaded = true;
        }
    }

    const QString path = dllMode_ ? state.PackageDllPath : state.AppExePath;
    // A list that names no file has nothing to update.
    if (path.isEmpty() && list.records.isEmpty()) return {};
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return LangText(kMsgFileMissing, {FileNameOf(path)});
    if (!dllMode_) {
        // What was just installed is what the list names, or it is not reported as done.
        if (downloaded && list.programIndex >= 0 &&
            !MatchesListRecord(path, list.records[list.programIndex], packageFolder))
            return ProgramDiffersText(path);
        return {};
    }

    // In library mode the full list is checked again. A non-silent run whose files differ must
    // reach the server before the library runs.
    if (!state.SilentMode && NeedUpgrade(list.records)) {
        QString errorText;
        if (!TestLink(errorText)) return errorText;
    }

    // A library at or past kLocalRoadVersion is not loaded. The program's own LocalUpgradeRNV does
    // its work, and its success mark becomes an empty result.
    if (CompareVersionStr(GetFileVersionStr(path), QLatin1String(kLocalRoadVersion)) >= 0) {
        QString text;
        LocalUpgradeRNV(0, packageFolder, parameterText, text);
        return text == QLatin1String(kUpgradeSuccessMark) ? QString() : text;
    }
    // Downloaded code runs only when it is what the list names. Declined, the list names a
    // newer package than the one installed: the library runs when it is what that package,
    // checked when an earlier update installed it, holds (or, when the list names the library
    // file itself, what the list gives). The loader checks the same again, and the owners and
    // modes of the file and its folders.
    if (list.libraryIndex < 0) return ProgramDiffersText(path);
    const TUpgradeFile& library = list.records[list.libraryIndex];
    if (declined ? !MatchesInstalledPackage(path, library, packageFolder)
                 : !MatchesListRecord(path, library, packageFolder))
        return ProgramDiffersText(path);
    QString result;
    // The parameters are passed in the legacy code page. The callback gives the loader the
    // installed record of each file it asks about.
    CallUpgradeRNV(path, platform::ToLegacy(parameterText), result, [&](const QString& file) {
        return InstalledPackageRecord(file, library, packageFolder);
    });
    return result;
}

void TQuorinShell::LocalUpgradeRNV(quintptr, const QString& folder, const QString& parameterText,
                                   QString& result) {
    const QString text = LocalUpgradeSteps(folder, parameterText);
    // An empty text from the steps becomes kUpgradeSuccessMark, the value RunUpgradeSteps compares
    // against at its call.
    result = text.isEmpty() ? QString::fromLatin1(kUpgradeSuccessMark) : text;
}

QString TQuorinShell::LocalUpgradeSteps(const QString& folder, const QString& parameterText) {
    PackageUpdaterState& state = PackageUpdater();
    // The XML component is tested first, so a broken one stops the run before any folder is made.
    if (!XmlWorks()) return LoadLangStr(kMsgNoXml);
    const std::optional<PackageUpdateParams> params = DecodePackageParams(parameterText);
    if (!params) return LoadLangStr(kMsgInvalidInfo);
    UseChinese = params->langId == QLatin1String("1");

    // The given folder gets its closing separator before any name is joined to it.
    const QString packageFolder = IncludeBackslash(folder);
    const QString makerFolder = GetGroupBaseFolder() + QStringLiteral("Tavrel/");
    state.forms.PackageFolder = packageFolder;
    state.forms.MakerFolder = makerFolder;
    ForceDir(makerFolder);
    ForceDir(packageFolder);
    if (!IsRealFolder(packageFolder))
        return QStringLiteral("无法创建目录\"%1\"!").arg(packageFolder);

    PackageList list;
    if (QString refused = AdoptPackageParams(*params, packageFolder, list); !refused.isEmpty())
        return refused;

    state.forms.UpgradeErrorText.clear();
    // The conditions are evaluated in order. NeedUpgrade runs first and sets MissingFileFlag,
    // which the next condition reads, and the form shows only when the update goes ahead.
    if (NeedUpgrade(state.forms.PackageFileList) &&
        (state.SilentMode || state.MissingFileFlag || AskToUpdate()) &&
        !forms_.ShowShellMainForm(state.forms))
        return FormErrorText(state.forms);
    // Also after a declined download: what the folder holds is unpacked in place.
    if (!forms_.UnZipFiles(state.forms, state.forms.PackageFileList) ||
        !state.forms.UpgradeErrorText.isEmpty())
        return FormErrorText(state.forms);
    return {};
}

QString AutoRunShell(const QString& parameterText) {
    // Each call gets a fresh shell with the default forms and credentials factory, so no client or
    // parameters carry over from an earlier call.
    TQuorinShell shell;
    QString result;
    shell.RunUpgrade(parameterText, result);
    return result;
}

}  // namespace portlex
