/*
 * Connects the road to the main window: folder, arguments, handle and log are forwarded to it, and
 * the self-update check is a function passed in. ShowProgress and HideProgress work as a pair: the
 * first show records the window's visibility and opacity, and the hide puts both back.
 */
#include "shell/document_tool/document_tool_window_host.h"

#include <QCoreApplication>
#include <QLabel>

#include "shell/window/main_window.h"

namespace portlex {

WindowDocumentToolHost::WindowDocumentToolHost(TEmWeb_Form& window,
                                               std::function<bool(const QString&)> checkSelfUpgrade)
    : window_(window), checkSelfUpgrade_(std::move(checkSelfUpgrade)) {}

QString WindowDocumentToolHost::ProgramFolder() { return window_.programFolder(); }

QStringList WindowDocumentToolHost::ProcessArguments() { return window_.launchArgs().arguments(); }

bool WindowDocumentToolHost::CheckSelfUpgrade(const QString& callParameter) {
    // An empty function gives false.
    return checkSelfUpgrade_ && checkSelfUpgrade_(callParameter);
}

quint64 WindowDocumentToolHost::WindowHandle() { return window_.winId(); }

void WindowDocumentToolHost::ShowProgress(const QString& caption) {
    QLabel* panel = window_.pnlgress();
    // Only the first show saves and changes the window; later calls only replace the text.
    if (!progressShown_) {
        progressShown_ = true;
        wasVisible_ = window_.isVisible();
        opacity_ = window_.windowOpacity();
        window_.setWindowOpacity(1.0);
        window_.SetKeptOffScreen(false);
        window_.showNormal();
        window_.raise();
        const QWidget* area = panel->parentWidget();
        // Centres the panel in its parent: an 800x600 area and a 200x40 panel give (300, 280).
        panel->move((area->width() - panel->width()) / 2, (area->height() - panel->height()) / 2);
    }
    panel->setText(caption);
    panel->show();
    panel->raise();
    // Lets the panel paint before the caller blocks on a download or unpack.
    QCoreApplication::processEvents();
}

void WindowDocumentToolHost::HideProgress() {
    // Without a preceding show this does nothing.
    if (!progressShown_) return;
    progressShown_ = false;
    window_.pnlgress()->hide();
    window_.setWindowOpacity(opacity_);
    // A window that was hidden before the show goes back off screen.
    if (!wasVisible_) {
        window_.hide();
        window_.SetKeptOffScreen(true);
    }
}

void WindowDocumentToolHost::Log(const QString& line) { window_.Log(line); }

}  // namespace portlex
