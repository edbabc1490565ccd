// libFuzzer target: an update job loaded into the updater's file list (the reader alone is
// update_job_fuzz). Every listed file lands in the program, system or download folder.
#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <cstdlib>

#include "foundation/error.h"
#include "tests/fuzz/fuzz_support.h"
#include "updater/shell_main_form.h"
#include "updater/upgrade_ui.h"

namespace portlex::fuzz {
namespace {

// Every UI callback does nothing, so the form can load a job without a window.
class QuietUi : public updater::UpgradeUi {
  public:
    void SetCaption(const QString&) override {}
    void SetInfoCaption(const QString&) override {}
    void SetStopCaption(const QString&) override {}
    void SetHintText(const QString&) override {}
    void ShowFileName(const QString&) override {}
    void SetRateText(const QString&) override {}
    void SetProgress(qint64, qint64) override {}
    void SetStopEnabled(bool) override {}
    void StartAnimation() override {}
    void ProcessMessages() override {}
    void CloseWindow() override {}
};

// Both the raw prefix and the cleaned path must match: "/r/program/../etc" begins with
// "/r/program/" but cleans to "/r/etc". The size test rejects the folder itself.
bool Inside(const QString& path, const QString& folder) {
    return path.startsWith(folder) && path.size() > folder.size() &&
           QDir::cleanPath(path).startsWith(QDir::cleanPath(folder) + u'/');
}

}  // namespace
}  // namespace portlex::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace portlex;
    fuzz::Setup();
    // These are made once and reused, so LoadUpgradeInfo runs again on the same form for each
    // input.
    static QTemporaryDir root;
    static fuzz::QuietUi ui;
    const QString program = root.path() + QStringLiteral("/program/");
    const QString system = root.path() + QStringLiteral("/system/");
    QDir().mkpath(program);
    QDir().mkpath(system);
    static updater::TShellMainForm form(ui, {program, system, {}, {}, {}});

    const QByteArray xml = fuzz::Bytes(data, size);
    try {
        // A job the form refuses ends the run; only accepted file lists are checked.
        form.LoadUpgradeInfo(xml);
    } catch (const Error&) {
        return 0;
    }
    for (const TUpgradeFile& entry : form.FileList) {
        fuzz::Require(fuzz::Inside(entry.LocalPath, program) ||
                      fuzz::Inside(entry.LocalPath, system));
        // Each download copy must lie inside the download folder under the program folder.
        fuzz::Require(fuzz::Inside(entry.TempPath,
                                   program + QLatin1String(updater::kDownloadFolderName) + u'/'));
    }
    return 0;
}
