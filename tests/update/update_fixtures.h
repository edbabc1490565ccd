#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <vector>

#include "tests/common/file_holder.h"
#include "update/use_app_form.h"

// Shared fixtures of the update tests: packages built on the spot, the file-in-use dialog
// answered from a script, and a folder with an update log (a process that holds a file open
// is in tests/common).
namespace portlex::test {

struct ZipItem {
    QString name;
    QByteArray content;
    bool symlink = false;  // stored as a Unix link whose target is `content`
};

// Writes a ZIP file (entries stored, so their bytes can be patched); false on failure.
bool WriteZip(const QString& path, const std::vector<ZipItem>& items);
// Replaces the stored CRC-32 of the entry with this content by a wrong one.
bool BreakStoredCrc(const QString& zipPath, const QByteArray& content);

// Answers the file-in-use dialog from a script and records what it was shown.
class ScriptedUseAppUi : public UseAppFormUi {
  public:
    explicit ScriptedUseAppUi(std::function<bool(UseAppForm&)> answer)
        : answer_(std::move(answer)) {
        InstallUseAppFormUi(this);
    }
    ~ScriptedUseAppUi() override { InstallUseAppFormUi(nullptr); }

    bool ShowModal(UseAppForm& form) override {
        shownFor << form.filePath();
        rows = form.rows();
        return answer_(form);
    }

    QStringList shownFor;
    QList<UseAppRow> rows;

  private:
    std::function<bool(UseAppForm&)> answer_;
};

// A temporary folder whose "upgrade.log" is the update log while the object lives.
class UpdateFolder {
  public:
    UpdateFolder();
    ~UpdateFolder();
    QString Path(const QString& name) const { return dir_.filePath(name); }
    QString Write(const QString& name, const QByteArray& content) const;
    QStringList LogLines() const;
    // Names of everything below the folder, "/"-separated, sorted; the log left out.
    QStringList Listing(const QString& folder) const;

  private:
    QTemporaryDir dir_;
};

QByteArray ReadFile(const QString& path);  // "<missing>" when it cannot be read

}  // namespace portlex::test
