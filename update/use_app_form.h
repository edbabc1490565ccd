#pragma once

#include <sys/types.h>

#include <QList>
#include <QString>

#include "update/file_users.h"

// The file-in-use dialog: the programs that hold a file, with a way to end them, before an
// install goes on. `UseAppForm` is the dialog's logic, headless; `UseAppFormUi` shows it.
namespace portlex {

// One row of the list.
struct UseAppRow {
    QString programName;  // file name of the program
    pid_t processId = 0;
    QString priorityText;  // `PriorityClassText` of the process
    QString folder;        // the program's folder, with a trailing "/"
    QString programPath;   // folder + name, for the icon and the properties
};

class UseAppForm {
  public:
    explicit UseAppForm(const QString& filePath);

    const QString& filePath() const { return filePath_; }
    const QList<UseAppRow>& rows() const { return rows_; }

    // Texts of the dialog in the language of the bilingual table.
    QString Caption() const;  // message 33 with the file path
    static QString Hint();    // message 24
    static QString OkText();
    static QString CancelText();
    static QString TerminateText();
    static QString ProcessNameColumn();
    static QString PriorityColumn();
    static QString RefreshText();
    static QString PropertiesText();

    // Rebuilds the rows from the processes.
    void FillProcessList(const QList<FileUserProcess>& processes);
    // Lists the processes holding the file again and rebuilds the rows (empty when none).
    void Refresh();
    // Asks message 25 (Yes/No, No the default); on Yes ends the process of the row and
    // removes the row. False when nothing was ended (no such row, or the answer was No).
    bool TerminateRow(int row);

    // Which popup items are shown: refresh always, end process and properties with a row.
    struct PopupItems {
        bool refresh = true;
        bool terminate = false;
        bool properties = false;
    };
    static PopupItems PopupFor(int selectedRow);

  private:
    QString filePath_;
    QList<UseAppRow> rows_;
};

// Shows the dialog modally; true when it was closed with OK.
class UseAppFormUi {
  public:
    virtual ~UseAppFormUi() = default;
    virtual bool ShowModal(UseAppForm& form) = 0;
};

// The UI in use: the one installed last, else the Qt dialog.
UseAppFormUi& CurrentUseAppFormUi();
// Installs a UI (tests install a scripted one); nullptr restores the Qt dialog.
void InstallUseAppFormUi(UseAppFormUi* ui);

// Builds the dialog for the file, fills it from the processes and shows it; true on OK.
bool ShowUseAppForm(const QString& filePath, const QList<FileUserProcess>& processes);

}  // namespace portlex
