/*
 * Builds and runs the version dialog shown before a check-in. The constructor lays out the
 * widgets, connects their signals to the private slots, and starts in automatic-version mode with
 * the custom field read-only. ShowVerSetDialog selects a TRNVDoc that is not loaded yet, sets the
 * title and the starting box states, runs the form modally, and copies the widget states into its
 * out-parameters only when the form is accepted. The slots keep the widgets consistent: choosing
 * the own version unlocks its field, replacing the current version forces the automatic version,
 * the memo is cut to kMaxReasonLength, and OK is refused while an own version is blank.
 */
#include "business/forms/ver_set_form.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "business/biz_texts.h"
#include "business/documents/rnv_doc.h"
#include "foundation/message_box.h"

namespace portlex {
namespace {

// Text numbers handed to BizText: the first is the start of the window title set by
// ShowVerSetDialog, the second is the message shown when OK is pressed with a blank own version.
constexpr int kCheckingInText = 119;
constexpr int kOwnVersionMissingText = 4107;
// Base colour of the custom field after the own version is switched off again; the constructor
// gives the first read-only state the dialog's button colour instead.
const QColor kReadOnlyEditColour(0xE8, 0xF1, 0xFC);

}  // namespace

// The document is only stored and handed back by Document(). The window flags give a fixed-size
// dialog with a title, a system menu and a close button, but no minimise or maximise buttons.
TVerSetForm::TVerSetForm(TBizObject* document, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      document_(document) {
    setWindowTitle(QStringLiteral("版本"));
    QFont formFont(QStringLiteral("微软雅黑"));
    formFont.setPixelSize(12);
    setFont(formFont);

    // Every control fits the smallest height the form takes (the first, 189): the top panel
    // holds the version group and the check boxes, the reason sits beside its label.
    pltop = new QWidget(this);
    // A fixed height keeps the version group and the check box row from growing; any extra form
    // height goes to the memo, which gets stretch 1 further down.
    pltop->setFixedHeight(85);
    gbVersion = new QGroupBox(QStringLiteral("版本(&V)"), pltop);
    rbAutoVersion = new QRadioButton(QStringLiteral("自动版本(&A)"), gbVersion);
    rbSelfDefineVersion = new QRadioButton(QStringLiteral("自定义(&S)"), gbVersion);
    edtCustom = new QLineEdit(gbVersion);
    // Typed and pasted text alike: digits, Latin letters, "*", "-" and ".".
    edtCustom->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9A-Za-z*.\\-]*")), edtCustom));
    auto* versionLayout = new QHBoxLayout(gbVersion);
    versionLayout->setContentsMargins(6, 2, 6, 4);
    versionLayout->addWidget(rbAutoVersion);
    versionLayout->addWidget(rbSelfDefineVersion);
    versionLayout->addWidget(edtCustom, 1);

    cbRelaceCurrentVersion = new QCheckBox(QStringLiteral("替换当前版本(&R)"), pltop);
    // All three boxes start hidden. ShowVerSetDialog shows the replace box every time and the
    // keep-checkout box only on request; nothing in this file shows or enables the zip box.
    cbRelaceCurrentVersion->hide();
    cbKeepCheckout = new QCheckBox(QStringLiteral("保持检出状态(&K)"), pltop);
    cbKeepCheckout->hide();
    cbZipCheckFile = new QCheckBox(QStringLiteral("压缩文件(&Z)"), pltop);
    cbZipCheckFile->setEnabled(false);
    cbZipCheckFile->hide();
    auto* boxes = new QHBoxLayout;
    boxes->addWidget(cbRelaceCurrentVersion);
    boxes->addWidget(cbKeepCheckout);
    boxes->addWidget(cbZipCheckFile);
    boxes->addStretch();
    auto* topLayout = new QVBoxLayout(pltop);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->setSpacing(2);
    topLayout->addWidget(gbVersion);
    topLayout->addLayout(boxes);
    topLayout->addStretch();

    lblUpdateReason = new QLabel(QStringLiteral("备注："), this);
    mmUpdateReason = new QPlainTextEdit(this);
    mmUpdateReason->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmUpdateReason->setMinimumHeight(56);  // three lines; what the first height leaves
    btnOK = new QPushButton(QStringLiteral("确定(&O)"), this);
    // As the default button, OK is pressed by Enter anywhere except in the memo, where Enter
    // inserts a new line.
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    SbtnAttach = new QToolButton(this);
    SbtnAttach->setText(QStringLiteral("附件↓"));
    SbtnAttach->setAutoRaise(true);

    auto* reason = new QHBoxLayout;
    reason->addWidget(lblUpdateReason, 0, Qt::AlignTop);
    reason->addWidget(mmUpdateReason, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(SbtnAttach);
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(4);
    layout->addWidget(pltop);
    layout->addLayout(reason, 1);
    layout->addLayout(buttons);

    // Only the custom button is connected. The two radio buttons are exclusive, so checking the
    // automatic one unchecks the custom one, and that emits toggled(false) here as well.
    connect(rbSelfDefineVersion, &QRadioButton::toggled, this, &TVerSetForm::UseOwnVersion);
    connect(cbRelaceCurrentVersion, &QCheckBox::toggled, this, &TVerSetForm::ReplaceCurrentToggled);
    connect(mmUpdateReason, &QPlainTextEdit::textChanged, this, &TVerSetForm::LimitReason);
    connect(btnOK, &QPushButton::clicked, this, &TVerSetForm::OkClicked);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(SbtnAttach, &QToolButton::clicked, this, &TVerSetForm::ToggleAttachHeight);

    // The custom button is already unchecked, so no toggled signal fires and UseOwnVersion is not
    // called; the read-only state and colour must therefore be set by hand below.
    rbAutoVersion->setChecked(true);
    edtCustom->setReadOnly(true);
    QPalette startColours = edtCustom->palette();
    startColours.setColor(QPalette::Base, palette().color(QPalette::Button));
    edtCustom->setPalette(startColours);
    // Never smaller than the layout needs, whatever the fonts.
    setFixedSize(QSize(286, 189).expandedTo(layout->minimumSize()));
}

// For true, the field becomes writable with the normal base colour; for false, it becomes
// read-only and tinted. The typed text is kept either way, and ShowVerSetDialog ignores it while
// the automatic version is chosen.
void TVerSetForm::UseOwnVersion(bool own) {
    edtCustom->setReadOnly(!own);
    QPalette colours = edtCustom->palette();
    colours.setColor(QPalette::Base, own ? palette().color(QPalette::Base) : kReadOnlyEditColour);
    edtCustom->setPalette(colours);
}

// Checking the box forces the automatic version, empties the custom text and disables the whole
// group. Unchecking it only enables the group again, so the automatic version stays selected.
void TVerSetForm::ReplaceCurrentToggled(bool checked) {
    if (checked) {
        rbAutoVersion->setChecked(true);
        edtCustom->clear();
    }
    gbVersion->setEnabled(!checked);
}

// Runs on every change of the memo. The length counts UTF-16 units, so pasting 600 characters
// keeps the first 512 and puts the cursor at the end.
void TVerSetForm::LimitReason() {
    const QString text = mmUpdateReason->toPlainText();
    if (text.size() <= kMaxReasonLength) return;
    // Without the blocker, setPlainText would emit textChanged and call this slot again from
    // inside itself.
    const QSignalBlocker blocker(mmUpdateReason);
    mmUpdateReason->setPlainText(text.left(kMaxReasonLength));
    mmUpdateReason->moveCursor(QTextCursor::End);
}

void TVerSetForm::ToggleAttachHeight() {
    // The form starts at 189 pixels or more, so the first click gives 352, the next 250, then 352
    // again. If the layout needs more than 352 pixels, the height stays at that minimum on every
    // click.
    const int wanted = height() == kTallHeight ? kShortHeight : kTallHeight;
    setFixedHeight(std::max(wanted, layout()->minimumSize().height()));
}

void TVerSetForm::OkClicked() {
    // In automatic mode the text is never looked at; in own-version mode a blank field shows the
    // message and keeps the dialog open.
    if (rbSelfDefineVersion->isChecked() && edtCustom->text().trimmed().isEmpty()) {
        ShowMessageBox(BizText(kOwnVersionMissingText), 1, 1);
        return;
    }
    accept();
}

bool ShowVerSetDialog(const QString& title, QString& version, QString& reason, bool& replaceCurrent,
                      bool& keepCheckout, TBizObject* document, bool showKeepCheckout) {
    // A document not read yet is read first; a failure passes on and nothing is shown.
    if (auto* doc = dynamic_cast<TRNVDoc*>(document);
        doc != nullptr && doc->ClassName() == QLatin1String("TRNVDoc") && !doc->Loaded()) {
        doc->Select();
    }
    // The form lives on the stack, so its widgets are still readable after exec() returns and are
    // destroyed when this function returns.
    TVerSetForm form(document);
    // The title becomes "<text 119> - <title>", which replaces the constructor's title.
    form.setWindowTitle(QStringLiteral("%1 - %2").arg(BizText(kCheckingInText), title));
    // Checking the box here already emits toggled, so a true replaceCurrent opens the dialog with
    // the version group disabled and the automatic version chosen.
    form.cbRelaceCurrentVersion->setChecked(replaceCurrent);
    form.cbRelaceCurrentVersion->show();
    if (showKeepCheckout) {
        form.cbKeepCheckout->setChecked(keepCheckout);
        form.cbKeepCheckout->show();
    }
    // Cancel, Escape and the close button all reject, so every out-parameter keeps its value.
    if (form.exec() != QDialog::Accepted) return false;
    // An own version is returned exactly as typed, without trimming; the automatic choice returns
    // an empty string even if the field holds text.
    version = form.rbSelfDefineVersion->isChecked() ? form.edtCustom->text() : QString();
    reason = form.mmUpdateReason->toPlainText();
    replaceCurrent = form.cbRelaceCurrentVersion->isChecked();
    // When showKeepCheckout is false, the hidden box was never set and is unchecked, so
    // keepCheckout comes back false.
    keepCheckout = form.cbKeepCheckout->isChecked();
    return true;
}

}  // namespace portlex
