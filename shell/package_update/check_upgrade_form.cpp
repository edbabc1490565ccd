/*
 * Builds the package updater's variant of the shared download form. It sets a fixed-size dialog
 * with a title bar and a CJK font for the hint, and lays out the widgets it inherits.
 * ShowCheckUpgradeForm runs the form modally and reports whether it was accepted.
 */
#include "shell/package_update/check_upgrade_form.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "foundation/busy_animation.h"
#include "shell/window/window_pictures.h"

namespace portlex {

TCheckUpgradeForm::TCheckUpgradeForm(PackageUpdateState& state, TNewIDHttp& client, QWidget* parent)
    : DownloadForm(DownloadFormKind::CheckUpgrade, state, &client, parent) {
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                   Qt::WindowTitleHint);
    setFixedSize(338, 114);
    setObjectName(QStringLiteral("CheckUpgradeForm"));

    QFont hintFont;
    // The families are tried in order, so a system without SimSun falls back to a Noto or
    // WenQuanYi CJK font.
    hintFont.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"),
                          QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Zen Hei")});
    hintFont.setPointSize(9);
    lblHint_->setFont(hintFont);

    imgBack_->setGeometry(10, 10, 40, 40);
    imgBack_->setPixmap(ProductMarkPicture(40));
    lblHint_->setGeometry(60, 8, 270, 18);
    lblFileName_->setGeometry(60, 28, 270, 18);
    lblRatio_->setGeometry(60, 48, 270, 18);
    amHint_->setGeometry(40, 70, 16, 16);
    pbHint_->setGeometry(62, 70, 267, 16);
    btnInfo_->setGeometry(10, 88, 75, 22);
    btnStop_->setGeometry(254, 88, 75, 22);

    // Both extra labels are parented to the form, which owns them, and both start hidden.
    auto* lblInfo = new QLabel(QStringLiteral("详细信息>>"), this);
    lblInfo->setObjectName(QStringLiteral("lblInfo"));
    lblInfo->setGeometry(10, 92, 80, 16);
    lblInfo->hide();
    auto* lblLeftTime = new QLabel(this);
    lblLeftTime->setObjectName(QStringLiteral("lblLeftTime"));
    lblLeftTime->setGeometry(200, 48, 130, 18);
    lblLeftTime->hide();
}

bool ShowCheckUpgradeForm(PackageUpdateState& state, TNewIDHttp& client) {
    // The form lives on the stack. exec blocks until the form closes, and only an Accepted result
    // gives true.
    TCheckUpgradeForm form(state, client);
    return form.exec() == QDialog::Accepted;
}

}  // namespace portlex
