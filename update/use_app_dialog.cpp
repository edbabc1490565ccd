/*
 * Shows a UseAppForm as a Qt dialog: a warning picture and hint above a list of the processes
 * holding the file, with end-process, OK and cancel buttons and a popup menu. Every row action
 * goes through the form, and the list is then rebuilt from form.rows(), so a top-level item's
 * index is the index of its row in the form. CurrentUseAppFormUi hands out either an installed UI
 * or a built-in one that runs this dialog modally.
 */
#include "update/use_app_dialog.h"

#include <QAction>
#include <QApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/desktop_entries.h"
#include "update/file_properties_dialog.h"

namespace portlex {
namespace {

// Column indices in the order the header labels are set; the folder column is filled for each row
// but stays hidden.
enum Column { kNameColumn, kPidColumn, kPriorityColumn, kFolderColumn };

// The desktop's icon for the program (from its application entry, else the theme icon of
// its name), else a generic one.
QIcon ProgramIcon(const QString& programPath) {
    // Fallback order: a desktop-entry name that is an absolute path is used only when that file
    // exists, and any other name is looked up in the icon theme. After that come the theme icon of
    // the program's file name, the file icon provider, a generic executable theme icon and finally
    // the style's file icon, each tried only while the icon is still null.
    const QFileInfo program(programPath);
    const QString named = platform::DesktopIconName(programPath);
    QIcon icon = named.startsWith(u'/') ? (QFileInfo::exists(named) ? QIcon(named) : QIcon())
                                        : QIcon::fromTheme(named);
    if (icon.isNull()) icon = QIcon::fromTheme(program.fileName());
    if (icon.isNull()) icon = QFileIconProvider().icon(program);
    if (icon.isNull()) icon = QIcon::fromTheme(QStringLiteral("application-x-executable"));
    if (icon.isNull()) icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    return icon;
}

class QtUseAppFormUi : public UseAppFormUi {
  public:
    // The form lives on the caller's stack, so the dialog is built and destroyed within this call.
    bool ShowModal(UseAppForm& form) override {
        UseAppDialog dialog(form);
        return dialog.exec() == QDialog::Accepted;
    }
};

// Set by InstallUseAppFormUi and not owned here, so an installed UI has to outlive its use.
UseAppFormUi* installedUi = nullptr;

}  // namespace

UseAppDialog::UseAppDialog(UseAppForm& form, QWidget* parent) : QDialog(parent), form_(form) {
    setObjectName(QStringLiteral("UseAppForm"));
    setWindowTitle(form_.Caption());
    setFont(QFont(QStringLiteral("宋体"), 9));
    setSizeGripEnabled(true);

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("Image1"));
    picture->setFixedSize(40, 40);
    picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(40, 40));
    auto* hint = new QLabel(UseAppForm::Hint(), this);
    hint->setObjectName(QStringLiteral("lblHint"));
    hint->setWordWrap(true);

    // Single selection without editing: SelectedRow relies on at most one item being selected.
    processes_ = new QTreeWidget(this);
    processes_->setObjectName(QStringLiteral("lvProcs"));
    processes_->setRootIsDecorated(false);
    processes_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    processes_->setSelectionMode(QAbstractItemView::SingleSelection);
    processes_->setIconSize(QSize(16, 16));
    processes_->setContextMenuPolicy(Qt::CustomContextMenu);
    processes_->setHeaderLabels({UseAppForm::ProcessNameColumn(), QStringLiteral("PID"),
                                 UseAppForm::PriorityColumn(), QStringLiteral("所在目录")});
    // The last column is hidden, so the priority column takes the stretch and the name and PID
    // columns keep their fixed widths.
    processes_->header()->setStretchLastSection(false);
    processes_->header()->setSectionResizeMode(kPriorityColumn, QHeaderView::Stretch);
    processes_->setColumnWidth(kNameColumn, 190);
    processes_->setColumnWidth(kPidColumn, 80);
    processes_->hideColumn(kFolderColumn);

    popup_ = new QMenu(this);
    popup_->setObjectName(QStringLiteral("pmProcess"));
    // Also added to the dialog itself with a window shortcut, so F5 refreshes while the popup is
    // closed.
    refreshItem_ = popup_->addAction(UseAppForm::RefreshText());
    refreshItem_->setObjectName(QStringLiteral("pmiRefresh"));
    refreshItem_->setShortcut(QKeySequence(Qt::Key_F5));
    refreshItem_->setShortcutContext(Qt::WindowShortcut);
    addAction(refreshItem_);
    terminateItem_ = popup_->addAction(UseAppForm::TerminateText());
    terminateItem_->setObjectName(QStringLiteral("pmiTerminateProcess"));
    popup_->addSeparator();
    propertiesItem_ = popup_->addAction(UseAppForm::PropertiesText());
    propertiesItem_->setObjectName(QStringLiteral("pmiFIleProp"));

    auto* terminate = new QPushButton(UseAppForm::TerminateText(), this);
    terminate->setObjectName(QStringLiteral("btnTerminate"));
    // These two never become the default button when they have focus.
    terminate->setAutoDefault(false);
    auto* ok = new QPushButton(UseAppForm::OkText(), this);
    ok->setObjectName(QStringLiteral("btnOk"));
    auto* cancel = new QPushButton(UseAppForm::CancelText(), this);
    cancel->setObjectName(QStringLiteral("btnCanel"));
    cancel->setAutoDefault(false);

    auto* top = new QHBoxLayout;
    top->addWidget(picture, 0, Qt::AlignTop);
    top->addWidget(hint, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(terminate);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(processes_, 1);
    layout->addLayout(buttons);

    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(terminate, &QPushButton::clicked, this, &UseAppDialog::TerminateSelected);
    connect(terminateItem_, &QAction::triggered, this, &UseAppDialog::TerminateSelected);
    connect(propertiesItem_, &QAction::triggered, this, &UseAppDialog::ShowSelectedProperties);
    connect(refreshItem_, &QAction::triggered, this, &UseAppDialog::Refresh);
    connect(processes_, &QTreeWidget::itemDoubleClicked, this,
            &UseAppDialog::ShowSelectedProperties);
    // The visibility of the popup items is decided each time the menu opens, from the selection at
    // that moment.
    connect(popup_, &QMenu::aboutToShow, this, &UseAppDialog::PreparePopup);
    // The requested position is in viewport coordinates, hence the mapping to global ones before
    // the menu pops up.
    connect(processes_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { popup_->popup(processes_->viewport()->mapToGlobal(at)); });

    // Rows are loaded before sizing; the dialog is then centred on the available area of the
    // primary screen, when there is one.
    ReloadRows();
    resize(496, 320);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

// Rebuilds every item from form_.rows() in order, so item i shows row i; the icons are looked up
// again on each rebuild.
void UseAppDialog::ReloadRows() {
    processes_->clear();
    for (const UseAppRow& row : form_.rows()) {
        auto* item = new QTreeWidgetItem(processes_);
        item->setText(kNameColumn, row.programName);
        item->setText(kPidColumn, QString::number(row.processId));
        item->setText(kPriorityColumn, row.priorityText);
        item->setText(kFolderColumn, row.folder);
        item->setIcon(kNameColumn, ProgramIcon(row.programPath));
    }
}

int UseAppDialog::SelectedRow() const {
    const QList<QTreeWidgetItem*> selected = processes_->selectedItems();
    // -1 when nothing is selected; the form treats a negative row as no row.
    return selected.isEmpty() ? -1 : processes_->indexOfTopLevelItem(selected.front());
}

void UseAppDialog::TerminateSelected() {
    // Rows are reloaded only when a process was ended and its row removed; a declined question
    // leaves the list as it is.
    if (form_.TerminateRow(SelectedRow())) ReloadRows();
}

void UseAppDialog::ShowSelectedProperties() {
    const int row = SelectedRow();
    // Also reached by a double-click; without a selection nothing opens. The path is the row's
    // folder, which ends with a slash, followed by its program name.
    if (row < 0) return;
    const UseAppRow& selected = form_.rows().at(row);
    ShowFileProperties(this, selected.folder + selected.programName);
}

void UseAppDialog::Refresh() {
    // Lists the file's holders again through the form, then shows the new rows.
    form_.Refresh();
    ReloadRows();
}

void UseAppDialog::PreparePopup() {
    const UseAppForm::PopupItems items = UseAppForm::PopupFor(SelectedRow());
    refreshItem_->setVisible(items.refresh);
    terminateItem_->setVisible(items.terminate);
    propertiesItem_->setVisible(items.properties);
}

// The built-in UI is created on first use; an installed UI takes precedence while it is set.
UseAppFormUi& CurrentUseAppFormUi() {
    static QtUseAppFormUi qtUi;
    return installedUi != nullptr ? *installedUi : qtUi;
}

void InstallUseAppFormUi(UseAppFormUi* ui) { installedUi = ui; }

}  // namespace portlex
