/*
 * Shows the platform's message dialog with Qt widgets. The dialog builds an icon, a wrapped text
 * that scrolls when too tall, and one button per requested button, then sizes itself and centres
 * on the primary screen. A button, Escape and the close box all go through Finish, which keeps
 * only the first outcome and ends exec. QtMessageBoxUi runs the dialog modally and returns that
 * outcome. CurrentMessageBoxUi prefers an installed UI over its own Qt one.
 */
#include "platform/qt_message_box_ui.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTextLayout>
#include <QVBoxLayout>

namespace portlex::platform {
namespace {

QStyle::StandardPixmap IconPixmap(DialogIcon icon) {
    switch (icon) {
        case DialogIcon::Question:
            return QStyle::SP_MessageBoxQuestion;
        case DialogIcon::Error:
            return QStyle::SP_MessageBoxCritical;
        case DialogIcon::Warning:
            return QStyle::SP_MessageBoxWarning;
        case DialogIcon::Information:
            break;
    }
    // Information, and any value not listed, gets the information icon.
    return QStyle::SP_MessageBoxInformation;
}

MessageBoxUi*& InstalledUi() {
    // Set by InstallMessageBoxUi; null selects the Qt dialog.
    static MessageBoxUi* ui = nullptr;
    return ui;
}

}  // namespace

QString WrapToWidth(const QString& text, const QFont& font, int width) {
    QString normalised = text;
    // CRLF is replaced before lone CR, so one CRLF becomes a single break rather than two.
    normalised.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
    QStringList lines;
    for (const QString& paragraph : normalised.split(u'\n')) {
        QTextLayout layout(paragraph, font);
        QTextOption option;
        // This wrap mode also breaks a word longer than the width.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        const qsizetype before = lines.size();
        // createLine returns an invalid line once the paragraph is used up, and each line's text
        // is copied out.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            lines << paragraph.mid(line.textStart(), line.textLength());
        }
        layout.endLayout();
        // An empty paragraph makes no lines, so one empty line keeps the blank line. Example:
        // "a\n\nb" gives "a", "", "b".
        if (lines.size() == before) lines << QString();
    }
    return lines.join(u'\n');
}

QString DialogButtonCaption(DialogButton button) {
    switch (button) {
        case DialogButton::Yes:
            return QStringLiteral("是(&Y)");
        case DialogButton::No:
            return QStringLiteral("否(&N)");
        case DialogButton::Cancel:
            return QStringLiteral("取消");
        case DialogButton::Ok:
            break;
    }
    return QStringLiteral("确定");
}

MessageDialog::MessageDialog(const MessageDialogRequest& request, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(request.caption);
    setModal(true);

    auto* icon = new QLabel(this);
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(IconPixmap(request.icon)).pixmap(iconSize, iconSize));
    icon->setAlignment(Qt::AlignTop);
    // With no screen, a 1024×768 area is assumed.
    const QRect screen = QGuiApplication::primaryScreen() != nullptr
                             ? QGuiApplication::primaryScreen()->availableGeometry()
                             : QRect(0, 0, 1024, 768);
    // Long texts are wrapped (long words too) to stay well inside the screen, and a text
    // taller than the screen scrolls.
    auto* text = new QLabel(
        WrapToWidth(request.text, font(), qMax(200, screen.width() * 2 / 3 - iconSize)), this);
    // Plain text, so markup-like text is shown as typed; it can be selected with the mouse.
    text->setTextFormat(Qt::PlainText);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* body = new QHBoxLayout;
    body->addWidget(icon);
    // Example: a 1080-pixel screen allows 720 pixels of text; a taller label goes into a scroll
    // area fixed at 720.
    if (text->sizeHint().height() > screen.height() * 2 / 3) {
        auto* scroll = new QScrollArea(this);
        scroll->setWidget(text);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setFixedHeight(screen.height() * 2 / 3);
        // The width adds the vertical scroll bar so that the bar does not cover the text, since
        // there is no horizontal scrolling.
        scroll->setMinimumWidth(text->sizeHint().width() +
                                scroll->verticalScrollBar()->sizeHint().width());
        body->addWidget(scroll, 1);
    } else {
        body->addWidget(text, 1);
    }

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    for (DialogButton which : request.buttons) {
        auto* button = new QPushButton(DialogButtonCaption(which), this);
        // Auto-default is off, so focus moving between buttons does not change the default; only
        // the requested default answers Enter.
        button->setAutoDefault(false);
        if (which == request.defaultButton) {
            button->setDefault(true);
            button->setFocus();
        }
        // Each button's lambda captures its own kind.
        connect(button, &QPushButton::clicked, this, [this, which] {
            Finish({MessageDialogOutcome::Kind::Button, which});
        });
        // Kept in request order; with duplicate kinds, button() returns the first.
        buttons_.emplace_back(which, button);
        row->addWidget(button);
    }
    row->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body);
    layout->addLayout(row);

    // Wide enough to show the whole caption in the dialog's font, never wider than the screen.
    adjustSize();
    // Example: a caption 300 pixels wide asks for 380, capped at the screen width.
    const int captionWidth =
        qMin(fontMetrics().horizontalAdvance(request.caption) + 80, screen.width());
    if (width() < captionWidth) resize(captionWidth, height());
    // Centres the dialog in the screen's available area.
    move(screen.center() - rect().center());
}

QAbstractButton* MessageDialog::button(DialogButton which) const {
    for (const auto& [kind, button] : buttons_)
        if (kind == which) return button;
    return nullptr;
}

void MessageDialog::Finish(MessageDialogOutcome outcome) {
    // Only the first way of closing is recorded; later ones are ignored.
    if (finished_) return;
    finished_ = true;
    outcome_ = outcome;
    // Only a button press counts as Accepted; Escape and the close box count as Rejected.
    done(outcome.kind == MessageDialogOutcome::Kind::Button ? Accepted : Rejected);
}

void MessageDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Escape is handled here, so QDialog's own handling of it does not run.
        Finish({MessageDialogOutcome::Kind::EscapeKey, DialogButton::Ok});
        return;
    }
    QDialog::keyPressEvent(event);
}

void MessageDialog::closeEvent(QCloseEvent* event) {
    Finish({MessageDialogOutcome::Kind::CloseBox, DialogButton::Ok});
    event->accept();
}

MessageDialogOutcome QtMessageBoxUi::ShowMessageDialog(const MessageDialogRequest& request) {
    MessageDialog dialog(request);
    dialog.exec();
    return dialog.outcome();
}

void QtMessageBoxUi::ShowSimpleMessage(const QString& text) {
    MessageDialogRequest request;
    // The simple box takes the application's display name as its caption.
    request.caption = QApplication::applicationDisplayName();
    request.text = text;
    request.buttons = {DialogButton::Ok};
    ShowMessageDialog(request);
}

MessageBoxUi& CurrentMessageBoxUi() {
    // Built on first call and kept, but used only while nothing is installed.
    static QtMessageBoxUi qtUi;
    MessageBoxUi* installed = InstalledUi();
    return installed != nullptr ? *installed : qtUi;
}

void InstallMessageBoxUi(MessageBoxUi* ui) { InstalledUi() = ui; }

}  // namespace portlex::platform
