/*
 * Holds the file-in-use dialog's rows and decisions without any widgets. Rows come from a process
 * list given by the caller, or are listed again for the file, and the texts come from the
 * bilingual message table. Ending a process asks first and then drops its row. ShowUseAppForm
 * builds a form, fills it and hands it to the current UI, which sees the form only during the
 * modal call.
 */
#include "update/use_app_form.h"

#include <QFileInfo>

#include "platform/process_scheduling.h"
#include "update/app_message_box.h"
#include "update/lang_strings.h"
#include "update/priority_class.h"

namespace portlex {
namespace {

// An ended process gives up its files before the install looks at them again.
constexpr int kEndProcessWaitMs = 3000;

}  // namespace

UseAppForm::UseAppForm(const QString& filePath) : filePath_(filePath) {}

QString UseAppForm::Caption() const { return LangText(33, {filePath_}); }
QString UseAppForm::Hint() { return LoadLangStr(24); }
QString UseAppForm::OkText() { return LoadLangStr(17); }
QString UseAppForm::CancelText() { return LoadLangStr(11); }
QString UseAppForm::TerminateText() { return LoadLangStr(35); }
QString UseAppForm::ProcessNameColumn() { return LoadLangStr(34); }
QString UseAppForm::PriorityColumn() { return LoadLangStr(21); }
QString UseAppForm::RefreshText() { return LoadLangStr(22); }
QString UseAppForm::PropertiesText() { return LoadLangStr(23); }

void UseAppForm::FillProcessList(const QList<FileUserProcess>& processes) {
    rows_.clear();
    for (const FileUserProcess& process : processes) {
        const QFileInfo program(process.ProgramPath);
        UseAppRow row;
        row.programName = program.fileName();
        row.processId = process.ProcessId;
        row.priorityText = PriorityClassText(process.ProcessId);
        row.folder = program.path();
        // QFileInfo::path gives no trailing slash except at the root: "/usr/bin/tool" gives
        // "/usr/bin", which becomes "/usr/bin/", while "/tool" keeps "/".
        if (!row.folder.endsWith(u'/')) row.folder += u'/';
        row.programPath = process.ProgramPath;
        rows_.append(row);
    }
}

void UseAppForm::Refresh() {
    QList<FileUserProcess> processes;
    GetProcessesUsingFile(filePath_, processes);
    FillProcessList(processes);
}

bool UseAppForm::TerminateRow(int row) {
    // Out-of-range rows, including -1 for no selection, are refused before any question is asked.
    if (row < 0 || row >= rows_.size()) return false;
    const QString question = LangText(25, {rows_[row].programName});
    if (AppMessageBox(question, 3, 2, 2) != 3) return false;
    // Nothing is reported when the process cannot be ended; a refresh shows it again.
    platform::EndProcessAndWait(rows_[row].processId, kEndProcessWaitMs);
    // The row is removed whether or not the process really ended, so the dialog reloads to stay in
    // step with rows_.
    rows_.removeAt(row);
    return true;
}

UseAppForm::PopupItems UseAppForm::PopupFor(int selectedRow) {
    PopupItems items;
    // Refresh keeps its default of true whatever the selection.
    items.terminate = items.properties = selectedRow >= 0;
    return items;
}

bool ShowUseAppForm(const QString& filePath, const QList<FileUserProcess>& processes) {
    UseAppForm form(filePath);
    form.FillProcessList(processes);
    return CurrentUseAppFormUi().ShowModal(form);
}

}  // namespace portlex
