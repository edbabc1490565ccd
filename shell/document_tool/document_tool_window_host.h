#pragma once

#include <functional>

#include "shell/document_tool/document_tool_host.h"

namespace portlex {

class TEmWeb_Form;

// The document-tool road's host for the main window: its folder, arguments, handle, daily
// log and progress panel, and the self-update check it is given.
class WindowDocumentToolHost : public SystemDocumentToolHost {
  public:
    WindowDocumentToolHost(TEmWeb_Form& window,
                           std::function<bool(const QString&)> checkSelfUpgrade);

    QString ProgramFolder() override;
    QStringList ProcessArguments() override;
    bool CheckSelfUpgrade(const QString& callParameter) override;
    quint64 WindowHandle() override;
    void ShowProgress(const QString& caption) override;
    void HideProgress() override;
    void Log(const QString& line) override;

  private:
    TEmWeb_Form& window_;
    std::function<bool(const QString&)> checkSelfUpgrade_;
    bool wasVisible_ = false;
    qreal opacity_ = 1.0;
    bool progressShown_ = false;
};

}  // namespace portlex
