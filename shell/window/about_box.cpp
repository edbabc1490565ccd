/*
 * Builds the modal about dialog at fixed pixel positions and fills in its version caption. The
 * constructor lays out the mark, the caption label, a sunken line, the notice and a hidden contact
 * label, then passes the default caption to SetVersionInfo. SetVersionInfo moves the line and the
 * notice down when the caption grows past them. ShowAboutBox builds the caption from the program's
 * product version and replaces the default only when that caption is non-empty.
 */
#include "shell/window/about_box.h"

#include <algorithm>

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "foundation/sys_vars.h"
#include "foundation/version_info.h"
#include "shell/window/window_pictures.h"

namespace portlex {
namespace {

const QString kDefaultVersionInfo = QStringLiteral(
    "软件名称：Lumara(Quorin)\r\n软件版本：V1.1 Beta\r\n操作系统：Windows  XP/Win7/Win8");

// The geometry fixes the top-left corner; adjustSize then lets the width and height follow the
// text.
QLabel* AddLabel(QWidget* parent, const QString& text, const QRect& geometry) {
    auto* label = new QLabel(text, parent);
    label->setGeometry(geometry);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Labels grow with their text, as the form's labels size themselves.
    label->adjustSize();
    return label;
}

}  // namespace

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("关于"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(321, 177);
    QFont font;
    font.setFamilies(
        {QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Sans CJK SC")});
    font.setPixelSize(12);
    setFont(font);

    auto* mark = new QLabel(this);
    mark->setGeometry(24, 28, 32, 32);
    mark->setPixmap(ProductMarkPicture(32));

    // bevel_ and notice_ must exist before SetVersionInfo runs, because it moves them; for that
    // reason the call comes last in the constructor.
    lblVerInfo = AddLabel(this, kDefaultVersionInfo, QRect(72, 23, 186, 36));
    lblVerInfo->setObjectName(QStringLiteral("lblVerInfo"));

    auto* bevel = new QFrame(this);
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    bevel->setGeometry(8, 72, 297, 5);
    bevel_ = bevel;

    notice_ = AddLabel(this, QStringLiteral("版权所有 (C) Tavrel 软件。保留所有权利。"),
                       QRect(12, 88, 288, 12));
    AddLabel(this, QStringLiteral("联系作者："), QRect(12, 110, 288, 12))->hide();

    closeButton = new QPushButton(QStringLiteral("关闭"), this);
    closeButton->setGeometry(226, 140, 75, 25);
    closeButton->setDefault(true);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);
    SetVersionInfo(kDefaultVersionInfo);
}

void TAboutForm::SetVersionInfo(const QString& text) {
    lblVerInfo->setText(text);
    lblVerInfo->adjustSize();
    // Fonts with taller lines push the line and the notice down rather than overlap them.
    const int shift = std::max(0, lblVerInfo->geometry().bottom() + 6 - 72);
    bevel_->move(8, 72 + shift);
    notice_->move(12, 88 + shift);
}

QString AboutVersionText(const std::optional<QString>& productVersion) {
    // No version record yields an empty text, and ShowAboutBox then keeps the default caption; a
    // record with an empty version shows "V1".
    if (!productVersion) return {};
    const QString version = productVersion->isEmpty() ? QStringLiteral("V1") : *productVersion;
    return QStringLiteral("软件名称：Lumara(Quorin)\r\n软件版本：") + version +
           QStringLiteral("\r\n") + QStringLiteral("操作系统：Windows  XP/Win7/Win8");
}

bool ShowAboutBox() {
    const QString text = AboutVersionText(ProgramProductVersion());
    TAboutForm box;
    if (!text.isEmpty()) box.SetVersionInfo(text);
    return box.exec() == QDialog::Accepted;
}

}  // namespace portlex
