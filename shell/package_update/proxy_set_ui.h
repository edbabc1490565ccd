#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// The proxy credentials dialog as its runner drives it: a user-name combo box, a password
// edit, OK and Cancel.
namespace portlex {

struct ProxySetTexts {
    QString caption, hint, userLabel, passwordLabel, ok, cancel;
};

class ProxySetUi {
  public:
    // Asked when the person presses OK with what they entered: an empty text lets the
    // dialog close with OK; any other text is shown and the dialog stays open.
    using AcceptCheck = std::function<QString(const QString& user, const QString& password)>;

    virtual ~ProxySetUi() = default;

    virtual void SetTexts(const ProxySetTexts& texts) = 0;
    virtual void AddUser(const QString& name) = 0;
    // Selects the list entry `index`, which also puts it into the combo box's text.
    virtual void SelectUser(int index) = 0;
    virtual QStringList Users() const = 0;
    virtual QString UserText() const = 0;
    virtual void SetUserText(const QString& text) = 0;
    virtual QString PasswordText() const = 0;
    // The password edit takes the focus when the dialog shows.
    virtual void FocusPassword() = 0;

    // Shows the dialog modally; true when it closed with OK.
    virtual bool RunModal(const AcceptCheck& check) = 0;
};

using ProxySetUiFactory = std::function<std::unique_ptr<ProxySetUi>()>;

}  // namespace portlex
