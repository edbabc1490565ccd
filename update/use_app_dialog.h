#pragma once

#include <QDialog>

#include "update/use_app_form.h"

class QTreeWidget;
class QMenu;

namespace portlex {

// The Qt face of the file-in-use dialog; all decisions are the `UseAppForm`'s.
class UseAppDialog : public QDialog {
    Q_OBJECT
  public:
    explicit UseAppDialog(UseAppForm& form, QWidget* parent = nullptr);

  private:
    void ReloadRows();
    int SelectedRow() const;
    void TerminateSelected();
    void ShowSelectedProperties();
    void Refresh();
    void PreparePopup();

    UseAppForm& form_;
    QTreeWidget* processes_ = nullptr;
    QMenu* popup_ = nullptr;
    QAction* refreshItem_ = nullptr;
    QAction* terminateItem_ = nullptr;
    QAction* propertiesItem_ = nullptr;
};

}  // namespace portlex
