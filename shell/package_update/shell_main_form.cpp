/*
 * Lays out the main program's download form over the widgets DownloadForm provides and runs it
 * modally. The constructor places the inherited widgets at fixed positions in the 343 x 167 area
 * and adds a separator and a grey brand label. The downloading itself belongs to DownloadForm,
 * built here with the ShellMain kind and no client. UnZipFiles hands the list and the same shared
 * state to the in-place unpacker.
 */
#include "shell/package_update/shell_main_form.h"

#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "foundation/busy_animation.h"
#include "shell/package_update/unzip_in_place.h"
#include "shell/window/window_pictures.h"

namespace portlex {

TShellMainForm::TShellMainForm(PackageUpdateState& state, QWidget* parent)
    : DownloadForm(DownloadFormKind::ShellMain, state, nullptr, parent), state_(state) {
    // setWindowFlags replaces every flag the window had, leaving a fixed-size dialog with only a
    // title, a system menu and a close button.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                   Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(343, 167);
    setObjectName(QStringLiteral("ShellMainForm"));

    imgBack_->setGeometry(12, 14, 48, 48);
    imgBack_->setPixmap(ProductMarkPicture(48));
    lblHint_->setGeometry(72, 12, 262, 18);
    lblFileName_->setGeometry(72, 34, 262, 18);
    lblRatio_->setGeometry(72, 56, 262, 18);
    // The busy animation sits just left of the progress bar; both are on the row at y = 84.
    amHint_->setGeometry(44, 84, 16, 16);
    pbHint_->setGeometry(66, 84, 266, 16);
    btnInfo_->setGeometry(12, 110, 75, 24);
    btnStop_->setGeometry(257, 110, 75, 24);

    auto* bevel = new QFrame(this);
    bevel->setObjectName(QStringLiteral("Bevel1"));
    bevel->setGeometry(4, 142, 335, 4);
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    auto* brand = new QLabel(QStringLiteral(" Tavrel "), this);
    brand->setObjectName(QStringLiteral("Label1"));
    QFont brandFont;
    brandFont.setFamilies({QStringLiteral("新宋体"), QStringLiteral("NSimSun"),
                           QStringLiteral("Noto Serif CJK SC"), QStringLiteral("AR PL UMing CN")});
    brandFont.setPointSize(9);
    brandFont.setBold(true);
    brand->setFont(brandFont);
    brand->setStyleSheet(QStringLiteral("color: grey;"));
    brand->setGeometry(8, 147, 120, 16);
}

bool TShellMainForm::UnZipFiles(const TUpgradeFileList& files) {
    return portlex::UnZipFiles(files, state_);
}

bool ShowShellMainForm(PackageUpdateState& state) {
    TShellMainForm form(state);
    // The form lives on the stack, so it is destroyed when the call returns, whatever the result.
    return form.exec() == QDialog::Accepted;
}

}  // namespace portlex
