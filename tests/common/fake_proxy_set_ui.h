#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

#include "shell/package_update/proxy_set_ui.h"

namespace portlex::test {

// A proxy dialog that plays a script: each step types a user (when given) and a password
// and presses OK, or presses Cancel. A step the dialog refuses moves on to the next one;
// an exhausted script presses Cancel. What the runner put into the dialog and the refusals
// it showed are kept for the test to read.
class FakeProxySetUi : public ProxySetUi {
  public:
    struct Step {
        bool ok = true;
        std::optional<QString> user;  // nullopt leaves the combo box's text as the runner set it
        QString password;

        // Types the user and the password and presses OK.
        static Step Ok(const QString& user, const QString& password) {
            return {true, user, password};
        }
        // Types only the password and presses OK.
        static Step OkPassword(const QString& password) { return {true, std::nullopt, password}; }
        static Step Cancel() { return {false, std::nullopt, QString()}; }
    };
    struct Record {
        ProxySetTexts texts;
        QStringList users;
        QString userTextShown;  // the combo box's text when the dialog opened
        bool passwordFocused = false;
        QStringList refusals;
        int shows = 0;
    };

    FakeProxySetUi(std::shared_ptr<QList<Step>> script, std::shared_ptr<Record> record)
        : script_(std::move(script)), record_(std::move(record)) {}

    void SetTexts(const ProxySetTexts& texts) override { record_->texts = texts; }
    void AddUser(const QString& name) override { users_.append(name); }
    void SelectUser(int index) override { userText_ = users_.value(index); }
    QStringList Users() const override { return users_; }
    QString UserText() const override { return userText_; }
    void SetUserText(const QString& text) override { userText_ = text; }
    QString PasswordText() const override { return password_; }
    void FocusPassword() override { record_->passwordFocused = true; }

    bool RunModal(const AcceptCheck& check) override {
        ++record_->shows;
        record_->users = users_;
        record_->userTextShown = userText_;
        while (!script_->isEmpty()) {
            const Step step = script_->takeFirst();
            if (!step.ok) return false;
            if (step.user) userText_ = *step.user;
            password_ = step.password;
            const QString refusal = check ? check(userText_, password_) : QString();
            if (refusal.isEmpty()) return true;
            record_->refusals.append(refusal);
        }
        return false;
    }

  private:
    std::shared_ptr<QList<Step>> script_;
    std::shared_ptr<Record> record_;
    QStringList users_;
    QString userText_;
    QString password_;
};

// A factory for the runner that hands out fakes sharing one script and one record.
struct ScriptedProxyDialog {
    std::shared_ptr<QList<FakeProxySetUi::Step>> script =
        std::make_shared<QList<FakeProxySetUi::Step>>();
    std::shared_ptr<FakeProxySetUi::Record> record = std::make_shared<FakeProxySetUi::Record>();

    ProxySetUiFactory Factory() const {
        return [script = script, record = record] {
            return std::make_unique<FakeProxySetUi>(script, record);
        };
    }
};

}  // namespace portlex::test
