/*
 * Builds the proxy credentials dialog from fixed pixel positions and serves it through the
 * ProxySetUi interface. The runner fills in the texts and the user list, then calls RunModal with
 * a check. RunModal stores the check, centres the dialog on the primary screen and runs its event
 * loop. OK goes through GuardEvent to OkClicked, which closes the dialog only when the check
 * returns an empty text; Cancel rejects. FocusPassword has to be called before RunModal, because
 * showEvent reads its flag when the dialog appears.
 */
#include "shell/package_update/proxy_set_form.h"

#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include "shell/window/event_guard.h"
#include "shell/window/window_pictures.h"

namespace portlex {
namespace {

// The most characters the user name's line edit accepts; the password limit below is applied to
// its edit in the same way.
constexpr int kMaxUserLength = 32;
constexpr int kMaxPasswordLength = 15;

}  // namespace

TProxySetForm::TProxySetForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
    // Every child below is placed in absolute pixels inside this fixed area, so a new size means
    // moving the children by hand.
    setFixedSize(315, 149);
    setWindowTitle(QStringLiteral("代理设置"));
    QFont font;
    // The families are tried in order, so a system without the first CJK font falls back to the
    // next one; every child inherits this font through setFont.
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"),
                      QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Zen Hei")});
    font.setPixelSize(12);
    setFont(font);

    imgLogo_ = new QLabel(this);
    imgLogo_->setGeometry(20, 5, 40, 38);
    imgLogo_->setAttribute(Qt::WA_TranslucentBackground);
    imgLogo_->setPixmap(ProductMarkPicture(38));

    // The hint takes the width up to the right margin and wraps into the room above the
    // user name: the English text is longer than one line.
    lblProxyHint_ = new QLabel(QStringLiteral("请输入代理用户名及密码。"), this);
    // Width 315 - 89 - 12 = 214 pixels, so the label ends 12 pixels short of the dialog's right
    // edge.
    lblProxyHint_->setGeometry(89, 7, 315 - 89 - 12, 38);
    lblProxyHint_->setWordWrap(true);
    lblProxyHint_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    cbProxyUserName_ = new QComboBox(this);
    cbProxyUserName_->setEditable(true);
    cbProxyUserName_->setGeometry(113, 47, 178, 20);
    cbProxyUserName_->lineEdit()->setMaxLength(kMaxUserLength);
    // NoInsert keeps typed names out of the list, so Users() returns only the names AddUser put
    // in.
    cbProxyUserName_->setInsertPolicy(QComboBox::NoInsert);
    // Starts with no entry selected, which leaves the edit text empty until SelectUser or
    // SetUserText fills it.
    cbProxyUserName_->setCurrentIndex(-1);

    lblUser_ = new QLabel(QStringLiteral("代理用户名(&U)："), this);
    lblUser_->setGeometry(18, 53, 90, 12);
    // The buddy makes the label's & mnemonic move the focus to the combo box; the password label
    // does the same for its edit.
    lblUser_->setBuddy(cbProxyUserName_);

    edtProxyPassword_ = new QLineEdit(this);
    edtProxyPassword_->setGeometry(113, 76, 178, 20);
    edtProxyPassword_->setMaxLength(kMaxPasswordLength);
    edtProxyPassword_->setEchoMode(QLineEdit::Password);
    edtProxyPassword_->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));  // "*"

    lblPassword_ = new QLabel(QStringLiteral("代理密码(&P)："), this);
    lblPassword_->setGeometry(18, 79, 78, 12);
    lblPassword_->setBuddy(edtProxyPassword_);

    auto* bevel = new QFrame(this);
    bevel->setGeometry(4, 108, 303, 6);
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);

    btnOK_ = new QPushButton(QStringLiteral("确定(&O)"), this);
    btnOK_->setGeometry(155, 123, 61, 20);
    // Because this is the default button, Enter in either field presses OK and so runs the check.
    btnOK_->setDefault(true);
    btnCancel_ = new QPushButton(QStringLiteral("取消(&C)"), this);
    btnCancel_->setGeometry(231, 123, 61, 20);

    // The object names let style sheets and findChild lookups address each widget by name.
    setObjectName(QStringLiteral("ProxySetForm"));
    imgLogo_->setObjectName(QStringLiteral("imgLogo"));
    lblProxyHint_->setObjectName(QStringLiteral("lblProxyHint"));
    lblUser_->setObjectName(QStringLiteral("lblUser"));
    cbProxyUserName_->setObjectName(QStringLiteral("cbProxyUserName"));
    lblPassword_->setObjectName(QStringLiteral("lblPassword"));
    edtProxyPassword_->setObjectName(QStringLiteral("edtProxyPassword"));
    bevel->setObjectName(QStringLiteral("Bevel1"));
    btnOK_->setObjectName(QStringLiteral("btnOK"));
    btnCancel_->setObjectName(QStringLiteral("btnCancel"));

    // Both handlers run inside GuardEvent. OK does not accept directly but goes through OkClicked,
    // so the check decides whether the dialog closes.
    connect(btnOK_, &QPushButton::clicked, this, [this] { GuardEvent([this] { OkClicked(); }); });
    connect(btnCancel_, &QPushButton::clicked, this, [this] { GuardEvent([this] { reject(); }); });
}

// Replaces the built-in texts set in the constructor; a label keeps its mnemonic only when its new
// text carries an &.
void TProxySetForm::SetTexts(const ProxySetTexts& texts) {
    setWindowTitle(texts.caption);
    lblProxyHint_->setText(texts.hint);
    lblUser_->setText(texts.userLabel);
    lblPassword_->setText(texts.passwordLabel);
    btnOK_->setText(texts.ok);
    btnCancel_->setText(texts.cancel);
}

void TProxySetForm::AddUser(const QString& name) {
    cbProxyUserName_->addItem(name);
    // Adding the first item selects it; the list starts with nothing selected.
    if (cbProxyUserName_->count() == 1) cbProxyUserName_->setCurrentIndex(-1);
}

// An index of -1 clears the selection and leaves the edit text as it is.
void TProxySetForm::SelectUser(int index) { cbProxyUserName_->setCurrentIndex(index); }

QStringList TProxySetForm::Users() const {
    QStringList users;
    for (int i = 0; i < cbProxyUserName_->count(); ++i) users.append(cbProxyUserName_->itemText(i));
    return users;
}

// For an editable combo box currentText is the edit's text, so a typed name that is not in the
// list is returned too.
QString TProxySetForm::UserText() const { return cbProxyUserName_->currentText(); }

// Sets only the edit text; the list selection is not changed.
void TProxySetForm::SetUserText(const QString& text) { cbProxyUserName_->setEditText(text); }

QString TProxySetForm::PasswordText() const { return edtProxyPassword_->text(); }

// Only raises the flag. The focus moves in showEvent, so a call made while the dialog is already
// visible takes effect the next time it shows.
void TProxySetForm::FocusPassword() { focusPassword_ = true; }

bool TProxySetForm::RunModal(const AcceptCheck& check) {
    // The check is kept until the next RunModal, and OkClicked reads it.
    check_ = check;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Puts the dialog's centre on the centre of the screen's free area. For example, a 1920 x
        // 1040 area has its centre at (960, 520); the rect's centre is (157, 74), so the top left
        // lands at (803, 446). With no primary screen the dialog is not moved.
        move(screen->availableGeometry().center() - rect().center());
    }
    // exec blocks in a local event loop until accept or reject is called.
    return exec() == QDialog::Accepted;
}

void TProxySetForm::showEvent(QShowEvent* event) {
    // The focus is set after the base class has handled the show, when the widgets can take it.
    QDialog::showEvent(event);
    if (focusPassword_) {
        edtProxyPassword_->setFocus();
    } else {
        cbProxyUserName_->setFocus();
    }
}

void TProxySetForm::OkClicked() {
    // With no check set the refusal is empty, so OK always closes the dialog.
    const QString refusal = check_ ? check_(UserText(), PasswordText()) : QString();
    if (refusal.isEmpty()) {
        accept();
        return;
    }
    // The refusal is shown under the dialog's current title. The password is then selected, so the
    // next keystrokes replace it.
    QMessageBox::warning(this, windowTitle(), refusal);
    edtProxyPassword_->setFocus();
    edtProxyPassword_->selectAll();
}

// The caller owns the form; it has no parent, so it is a top-level window.
std::unique_ptr<ProxySetUi> MakeProxySetForm() { return std::make_unique<TProxySetForm>(); }

}  // namespace portlex
