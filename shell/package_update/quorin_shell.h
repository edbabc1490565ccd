#pragma once

#include <QString>

#include <memory>

#include "shell/package_update/proxy_set_ui.h"
#include "update/upgrade_file.h"

namespace portlex {

class TNewIDHttp;
class PackageUpdateForms;
struct PackageList;
struct PackageUpdateParams;

// The package folder of a business application brought up to date before the application
// starts. One object serves one update; what the update leaves for the download forms and
// for later updates lives in PackageUpdater().
class TQuorinShell {
  public:
    // `forms` and `askCredentials` default to the Qt forms and the Qt proxy dialog.
    explicit TQuorinShell(PackageUpdateForms* forms = nullptr,
                          ProxySetUiFactory askCredentials = {});
    ~TQuorinShell();
    TQuorinShell(const TQuorinShell&) = delete;
    TQuorinShell& operator=(const TQuorinShell&) = delete;

    // The whole package update for `parameterText` (see package_params.h); `result` is an
    // error text, empty on success. Raises Error when the package folder cannot be created
    // and LinkTestError when the server cannot be reached for another reason than a proxy
    // refusal.
    void RunUpgrade(const QString& parameterText, QString& result);

    // The program's own counterpart of a package library's export: brings `folder` up to
    // date for `parameterText` with the main program's download form and unpacks the list
    // in place. `result` is an error text, or kUpgradeSuccessMark.
    void LocalUpgradeRNV(quintptr window, const QString& folder, const QString& parameterText,
                         QString& result);

    // True when a file of `list` is missing (which sets MissingFileFlag and answers at once)
    // or differs in size or CRC-32 from the list. Sets SystemFolder.
    bool NeedUpgrade(const TUpgradeFileList& list);

    // The object's client, made on first use: redirects followed, "text/html, */*",
    // "keep-alive".
    TNewIDHttp& GetHttp();

    // The parameters of the last update.
    const QString& CompId() const { return compId_; }
    const QString& IsLocal() const { return isLocal_; }
    const QString& ParamServerUrl() const { return paramServerUrl_; }
    const QString& FilesInfo() const { return filesInfo_; }
    bool DllMode() const { return dllMode_; }

  private:
    // Proves the link to the server; false with `errorText` set when it cannot be used.
    bool TestLink(QString& errorText);
    QString AdoptPackageParams(const PackageUpdateParams& params, const QString& packageFolder,
                               PackageList& list);
    QString RunUpgradeSteps(const QString& parameterText);
    QString LocalUpgradeSteps(const QString& folder, const QString& parameterText);
    // Asks whether to update now; true unless the person declines.
    bool AskToUpdate();

    PackageUpdateForms& forms_;
    ProxySetUiFactory askCredentials_;
    std::unique_ptr<TNewIDHttp> httpClient_;
    QString compId_, isLocal_, paramServerUrl_, filesInfo_;
    bool dllMode_ = false;
};

// What the counterpart answers for success.
inline constexpr char kUpgradeSuccessMark[] = "{E85D8661-01D3-446C-BEF2-6A91F8740952}";

// The launcher's hook: the package update of an application about to start; an error
// text, empty on success. The two errors of RunUpgrade pass through.
QString AutoRunShell(const QString& parameterText);

}  // namespace portlex
