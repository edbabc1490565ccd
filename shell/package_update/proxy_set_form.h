#pragma once

#include <QDialog>

#include <memory>

#include "shell/package_update/proxy_set_ui.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace portlex {

// The proxy credentials dialog on Qt Widgets: client area 315 x 149, fixed size, centred on
// the desktop. It holds no logic of its own: the runner (proxy_set_dialog.h) fills it and
// decides on OK.
class TProxySetForm : public QDialog, public ProxySetUi {
  public:
    explicit TProxySetForm(QWidget* parent = nullptr);

    void SetTexts(const ProxySetTexts& texts) override;
    void AddUser(const QString& name) override;
    void SelectUser(int index) override;
    QStringList Users() const override;
    QString UserText() const override;
    void SetUserText(const QString& text) override;
    QString PasswordText() const override;
    void FocusPassword() override;
    bool RunModal(const AcceptCheck& check) override;

    QComboBox* cbProxyUserName() const { return cbProxyUserName_; }
    QLineEdit* edtProxyPassword() const { return edtProxyPassword_; }
    QPushButton* btnOK() const { return btnOK_; }
    QPushButton* btnCancel() const { return btnCancel_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void OkClicked();

    QLabel* imgLogo_ = nullptr;
    QLabel* lblProxyHint_ = nullptr;
    QLabel* lblUser_ = nullptr;
    QComboBox* cbProxyUserName_ = nullptr;
    QLabel* lblPassword_ = nullptr;
    QLineEdit* edtProxyPassword_ = nullptr;
    QPushButton* btnOK_ = nullptr;
    QPushButton* btnCancel_ = nullptr;
    AcceptCheck check_;
    bool focusPassword_ = false;
};

// A new TProxySetForm behind its interface.
std::unique_ptr<ProxySetUi> MakeProxySetForm();

}  // namespace portlex
