#pragma once

#include <QAbstractNativeEventFilter>
#include <QWidget>

#include "shell/launch_args.h"

namespace portlex {

// The main window: a small borderless window of class TEmWeb_Form. Login and action starts
// keep it off the screen; "hide" makes it fully transparent.
class TEmWeb_Form : public QWidget, private QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit TEmWeb_Form(LaunchArgs args, QWidget* parent = nullptr);
    ~TEmWeb_Form() override;

    const LaunchArgs& launchArgs() const { return args_; }

    // Shows the window, or for an invisible start creates it without putting it on screen.
    void Present();
    bool isInvisible() const { return invisible_; }

    bool HasUpgradeSwitch() const { return args_.HasUpgradeSwitch(); }
    bool HasCallFromSysSwitch() const { return args_.HasCallFromSysSwitch(); }
    bool HasHideSwitch() const { return args_.HasHideSwitch(); }
    bool HasDebugSwitch() const { return args_.HasDebugSwitch(); }
    bool HasLocalBplSwitch() const { return args_.HasLocalBplSwitch(); }
    bool FindLoginArg(QString& argument) const { return args_.FindLoginArg(argument); }
    bool FindActionArg(QString& argument) const { return args_.FindActionArg(argument); }
    bool FindMessageArg(QString& argument) const { return args_.FindMessageArg(argument); }
    QString GetServerHost(const QString& text, const QString& separator) const {
        return args_.GetServerHost(text, separator);
    }
    QString GetInitParamSuffix(const QString& text, const QString& separator) const {
        return args_.GetInitParamSuffix(text, separator);
    }

signals:
    // The window exists on the display and can be found by other processes.
    void Ready();

private:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    void CreateNativeWindow();

    LaunchArgs args_;
    bool invisible_ = false;
};

}  // namespace portlex
