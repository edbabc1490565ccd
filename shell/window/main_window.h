#pragma once

#include <array>
#include <functional>
#include <memory>

#include <QAbstractNativeEventFilter>
#include <QWidget>

#include "shell/startup/launch_args.h"
#include "shell/window/browser.h"
#include "shell/window/main_window_state.h"
#include "shell/window/title_bar.h"

class QLabel;
class QMenu;

namespace portlex {

class TEmWeb_Form;

// What the program gives the main window at creation; every part may stay empty.
struct MainWindowSetup {
    // The program's folder ending with "/"; empty: the folder of the program file.
    QString programFolder;
    // Empty: browsers on Qt WebEngine.
    std::unique_ptr<BrowserHost> browsers;
    // The self-replacement of an "upgrade" start. True when it handed over to the replaced
    // program: this instance then ends without running the start routine.
    std::function<bool(TEmWeb_Form&)> replaceProgram;
    // Creates the transfer component, owned by the window; empty: the foundation's
    // TDataTransferForm, kept in DataTransferForm.
    std::function<void(TEmWeb_Form&)> createTransferComponent;
    // The start routine: runs at the first show, and again at a later show while it has
    // not yet returned without an error.
    std::function<void(TEmWeb_Form&)> startRoutine;
};

// The main window: a small borderless window of class TEmWeb_Form with a status panel, a
// title bar behind it, and two browsers that are never on screen. Login and action starts
// keep it off the screen; "hide" makes it fully transparent.
class TEmWeb_Form : public QWidget, private QAbstractNativeEventFilter {
    Q_OBJECT
  public:
    explicit TEmWeb_Form(LaunchArgs args, MainWindowSetup setup = {}, QWidget* parent = nullptr);
    ~TEmWeb_Form() override;

    const LaunchArgs& launchArgs() const { return args_; }
    MainWindowState& state() { return state_; }
    const MainWindowState& state() const { return state_; }
    void Log(const QString& text) const { state_.Log(text); }
    // The program's folder with a trailing "/".
    const QString& programFolder() const { return programFolder_; }

    Browser& rnvweb() { return *rnvweb_; }  // the hidden login browser
    Browser& web2() { return *web2_; }      // the browser whose cookies the launcher reads
    BrowserHost& browsers() { return *browsers_; }

    QLabel* pnlMessage() const { return pnlMessage_; }  // the status text
    QLabel* pnlgress() const { return pnlgress_; }      // download progress, hidden
    const TitleBarState& titleBar() const { return titleBar_; }

    // True when an "upgrade" start handed over to the replaced program while the window
    // was created; nothing else runs in this instance then.
    bool EndedAtCreation() const { return endedAtCreation_; }

    // Shows the window, or for an invisible start creates it without putting it on screen.
    // Either way the first show's work follows from the event loop.
    void Present();
    bool isInvisible() const { return invisible_; }
    // An invisible start's window may come on screen for a while (progress of long work).
    void SetKeptOffScreen(bool keep) { invisible_ = keep; }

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

    // Event handlers. Errors they raise are shown in the message box and go no further.
    void FormShow();
    void FormKeyDown(int key, Qt::KeyboardModifiers modifiers);
    void pnlMessageDblClick();
    void imgQuorinMouseDown();
    void MinbtnClick();
    void exitbtnClick();
    void imgOption1Click();
    void pmiClearIECacheClick();
    void pmiAboutClick();
    void pmiCloseClick();

  signals:
    // The window exists on the display and can be found by other processes.
    void Ready();

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void FormCreate();
    void BuildControls();
    // The steps of BuildControls.
    void SetUpForm();
    void BuildTitlePanel(QWidget* client);
    void BuildTitlePictures();
    void BuildMessagePanels(QWidget* client);
    void BuildOptionMenu();
    void PlaceTitlePictures();
    void ApplyTitleBar();
    QLabel* Picture(TitlePicture picture) const { return pictures_[static_cast<int>(picture)]; }
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    void CreateNativeWindow();

    LaunchArgs args_;
    MainWindowSetup setup_;
    QString programFolder_;
    MainWindowState state_;
    TitleBarState titleBar_;
    bool invisible_ = false;
    bool endedAtCreation_ = false;
    bool startRoutineRunning_ = false;

    // The host outlives its browsers.
    std::unique_ptr<BrowserHost> browsers_;
    std::unique_ptr<Browser> rnvweb_;
    std::unique_ptr<Browser> web2_;

    QLabel* pnlMessage_ = nullptr;
    QLabel* pnlgress_ = nullptr;
    QWidget* pnl_tip_ = nullptr;
    QLabel* imgQuorin_ = nullptr;
    std::array<QLabel*, kTitlePictureCount> pictures_{};
    QMenu* pmOption_ = nullptr;
};

}  // namespace portlex
