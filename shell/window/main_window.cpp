/*
 * Builds and runs the main window. The constructor takes the given browser host, or makes a
 * WebEngine one, creates both browsers and builds the fixed-size borderless form. It then runs
 * FormCreate, which sets up logging, invisibility, the upgrade hand-off and the global folders.
 * Present centres the window, gives it its class, shows it or queues FormShow, and emits Ready.
 * Each show that the program itself makes queues FormShow, which runs the start routine until one
 * run returns without an error. Input on the title pictures and panels reaches eventFilter and the
 * handlers, each wrapped in GuardEvent. A native filter traces decoded window messages and keeps
 * an invisible window unmapped.
 */
#include "shell/window/main_window.h"

#include <xcb/xcb.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDate>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QWindow>

#include "foundation/data_transfer_form.h"
#include "foundation/sys_vars.h"
#include "foundation/version_info.h"
#include "platform/trace.h"
#include "platform/x11_windows.h"
#include "shell/startup/single_instance.h"
#include "shell/window/about_box.h"
#include "shell/window/event_guard.h"
#include "shell/window/option_menu.h"
#include "shell/window/window_pictures.h"

namespace portlex {
namespace {

// The client area is 2 pixels smaller in each direction, which gives 496 by 46 inside the
// one-pixel border.
constexpr QSize kFormSize{498, 48};
const QColor kFormColour(164, 164, 255);
const QColor kTitleBarColour(0, 87, 130);

QFont FormFont() {
    QFont font;
    font.setFamilies({QStringLiteral("微软雅黑"), QStringLiteral("Microsoft YaHei"),
                      QStringLiteral("Noto Sans CJK SC")});
    font.setPixelSize(13);
    return font;
}

void Fill(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// Example: "" gives the folder of the program file plus "/", "/opt/p" gives "/opt/p/", and
// "/opt/p/" is left as it is.
QString ProgramFolderOf(const QString& given) {
    QString folder = given.isEmpty() ? QCoreApplication::applicationDirPath() : given;
    if (!folder.endsWith(u'/')) folder += u'/';
    return folder;
}

// The foundation's transfer component, owned by the window.
void CreateDataTransferForm(TEmWeb_Form& window) {
    // The window is the parent, so Qt deletes the form together with the window; the global
    // DataTransferForm only points to it.
    auto* form = new TDataTransferForm(&window);
    DataTransferForm = form;
    form->SetFont(UiFontName, UiFontSize);
}

}  // namespace

TEmWeb_Form::TEmWeb_Form(LaunchArgs args, MainWindowSetup setup, QWidget* parent)
    : QWidget(parent),
      args_(std::move(args)),
      setup_(std::move(setup)),
      browsers_(std::move(setup_.browsers)) {
    setObjectName(QStringLiteral("EmWeb_Form"));
    if (!browsers_) browsers_ = CreateWebEngineBrowserHost();
    // Only rnvweb treats "quorinapp" as a command scheme; web2 navigates with no command schemes.
    rnvweb_ = browsers_->CreateBrowser({QStringLiteral("rnvweb"), {QStringLiteral("quorinapp")}});
    web2_ = browsers_->CreateBrowser({QStringLiteral("web2"), {}});
    // BuildControls must come before FormCreate, which writes pnlMessage_, and the native filter
    // must be installed before the window can receive messages.
    BuildControls();
    qApp->installNativeEventFilter(this);
    FormCreate();
}

TEmWeb_Form::~TEmWeb_Form() {
    // The filter is removed first so that no native event reaches a half-destroyed window; state_
    // is still alive for the log line that follows.
    qApp->removeNativeEventFilter(this);
    if (state_.VerboseLog) Log(QStringLiteral("退出IM应用程序！"));
}

void TEmWeb_Form::BuildControls() {
    SetUpForm();
    // The client area lies inside a border of one pixel in the form's colour.
    auto* client = new QWidget(this);
    client->setGeometry(1, 1, kFormSize.width() - 2, kFormSize.height() - 2);
    BuildTitlePanel(client);
    BuildTitlePictures();
    BuildMessagePanels(client);
    BuildOptionMenu();
    // Both steps index every entry of pictures_, so they come after BuildTitlePictures has filled
    // it.
    ApplyTitleBar();
    PlaceTitlePictures();
}

void TEmWeb_Form::SetUpForm() {
    setWindowFlags(Qt::FramelessWindowHint | Qt::Window);
    setWindowTitle(QStringLiteral(" "));
    setWindowIcon(ProductMarkPicture(32));
    setFixedSize(kFormSize);
    setFont(FormFont());
    Fill(this, kFormColour);
    setFocusPolicy(Qt::StrongFocus);
}

void TEmWeb_Form::BuildTitlePanel(QWidget* client) {
    pnl_tip_ = new QWidget(client);
    pnl_tip_->setObjectName(QStringLiteral("pnl_tip"));
    pnl_tip_->setGeometry(0, 21, client->width(), 33);
    Fill(pnl_tip_, kTitleBarColour);

    imgQuorin_ = new QLabel(pnl_tip_);
    imgQuorin_->setGeometry(pnl_tip_->rect());
    // The backdrop picture is made at the panel's size and also scaled to it.
    imgQuorin_->setPixmap(TitleBackdropPicture(pnl_tip_->size()));
    imgQuorin_->setScaledContents(true);

    auto* image2 = new QLabel(pnl_tip_);
    image2->setGeometry(4, 8, 18, 17);
    image2->setPixmap(ProductMarkPicture(17));

    auto* lblTitle = new QLabel(QStringLiteral("Lumara(Quorin)  企业云办公，随时随地"), pnl_tip_);
    lblTitle->setGeometry(24, 6, 215, 19);
    lblTitle->adjustSize();
    QPalette titlePalette = lblTitle->palette();
    titlePalette.setColor(QPalette::WindowText, Qt::white);
    lblTitle->setPalette(titlePalette);
}

void TEmWeb_Form::BuildTitlePictures() {
    struct PictureSpec {
        TitlePicture picture;
        TitleButton button;
        bool highlighted;
        int top;
    };
    // Each button has a normal picture ("2") and a highlighted one ("1"). All of them start at x
    // 0: PlaceTitlePictures sets their x and ApplyTitleBar chooses which ones are visible.
    const PictureSpec specs[] = {
        {TitlePicture::Min2, TitleButton::Minimise, false, 6},
        {TitlePicture::Min1, TitleButton::Minimise, true, 6},
        {TitlePicture::Close2, TitleButton::Close, false, 6},
        {TitlePicture::Close1, TitleButton::Close, true, 6},
        {TitlePicture::Option2, TitleButton::Option, false, 7},
        {TitlePicture::Option1, TitleButton::Option, true, 7},
    };
    for (const PictureSpec& spec : specs) {
        auto* label = new QLabel(pnl_tip_);
        label->setPixmap(TitleButtonPicture(spec.button, spec.highlighted));
        label->setGeometry(QRect(QPoint(0, spec.top), kTitleButtonSize));
        label->setMouseTracking(true);
        label->installEventFilter(this);
        // PlaceTitlePictures and ApplyTitleBar dereference every slot, so each TitlePicture value
        // below kTitlePictureCount needs a row in specs.
        pictures_[static_cast<int>(spec.picture)] = label;
    }
    imgQuorin_->setMouseTracking(true);
    imgQuorin_->installEventFilter(this);
}

void TEmWeb_Form::BuildMessagePanels(QWidget* client) {
    // Both panels cover the whole client area. pnlMessage_ is created later and so lies on top,
    // hiding the title panel until it is lowered.
    pnlgress_ = new QLabel(client);
    pnlgress_->setObjectName(QStringLiteral("pnlgress"));
    pnlgress_->setGeometry(client->rect());
    pnlgress_->setAlignment(Qt::AlignCenter);
    Fill(pnlgress_, palette().color(QPalette::Base));
    pnlgress_->hide();

    pnlMessage_ = new QLabel(client);
    pnlMessage_->setObjectName(QStringLiteral("pnlMessage"));
    pnlMessage_->setGeometry(client->rect());
    pnlMessage_->setAlignment(Qt::AlignCenter);
    Fill(pnlMessage_, palette().color(QPalette::Base));
    pnlMessage_->installEventFilter(this);
}

void TEmWeb_Form::BuildOptionMenu() {
    pmOption_ = new QMenu(this);
    const QStringList items = OptionMenuItemTexts();
    for (const QString& item : items) {
        QAction* action = pmOption_->addAction(item);
        // The comparison is by text, so an earlier item whose text equals the last one would get
        // the same handler. Example: {"A","B","A"} connects both "A" items.
        if (item == items.last())
            connect(action, &QAction::triggered, this, [this] { pmiClearIECacheClick(); });
    }
}

void TEmWeb_Form::FormCreate() {
    programFolder_ = ProgramFolderOf(setup_.programFolder);
    // The date is taken once, so the window keeps writing to the file of the day it was created.
    state_.DailyLogPath = PrepareDailyLog(programFolder_, QDate::currentDate());
    state_.VerboseLog = HasDebugSwitch();
    state_.UseLocalPackages = HasLocalBplSwitch();
    Log(QStringLiteral("加载portlex"));

    // Invisible start: "hide" makes the window transparent; a login or action start
    // keeps it off the screen altogether (the transparent case without a compositor).
    if (HasHideSwitch()) setWindowOpacity(0.0);
    if (state_.VerboseLog) Log(QStringLiteral("加载portlex应用程序！"));
    // With the hide switch the window is already transparent, so invisible_ stays false and it is
    // shown normally. Without that switch, invisible_ makes Present skip show() and makes the
    // native filter unmap the window.
    if (args_.IsInvisibleStart()) {
        invisible_ = !HasHideSwitch();
        if (state_.VerboseLog) Log(QStringLiteral("通过协议启用portlex，应用程序隐藏模式！"));
    }

    // replaceProgram is asked only on an upgrade start. When it returns true, the rest of creation
    // is skipped, including the transfer component, and Present returns at once.
    if (HasUpgradeSwitch() && setup_.replaceProgram && setup_.replaceProgram(*this)) {
        endedAtCreation_ = true;
        return;
    }

    state_.StartRoutineDone = false;
    pnlMessage_->setText(QStringLiteral("正在检查服务器状态..."));
    pnlMessage_->raise();

    // Sets the foundation's global folders; DocCacheDir depends on AppDir, so the order matters.
    AppDir = programFolder_;
    DocCacheDir = AppDir + QStringLiteral("DocCache/");

    if (setup_.createTransferComponent)
        setup_.createTransferComponent(*this);
    else
        CreateDataTransferForm(*this);
}

void TEmWeb_Form::CreateNativeWindow() {
    // winId() creates the native window if needed, so the class is set before the window is mapped
    // and another process's FindRunningMainWindow can match it.
    const platform::WindowId id = static_cast<platform::WindowId>(winId());
    platform::SetWindowClass(id, QStringLiteral("portlex"), QLatin1String(kMainWindowClass));
}

void TEmWeb_Form::Present() {
    if (endedAtCreation_) return;
    // Example: if the available area is centred at (960, 520), the form's rect centre (249, 24)
    // moves its corner to (711, 496).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    CreateNativeWindow();
    // An invisible window is never shown, so FormShow is queued directly; this way the start
    // routine still runs once the event loop starts.
    if (invisible_)
        QMetaObject::invokeMethod(this, &TEmWeb_Form::FormShow, Qt::QueuedConnection);
    else
        show();
    platform::Trace(platform::TraceArea::Window,
                    QStringLiteral("portlex-main window ready%1")
                        .arg(invisible_ ? QStringLiteral(" (invisible)") : QString()));
    // Emitted after the class is set, so the window can be found by then.
    emit Ready();
}

void TEmWeb_Form::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Restoring from the task bar is no show of the form.
    if (!event->spontaneous())
        QMetaObject::invokeMethod(this, &TEmWeb_Form::FormShow, Qt::QueuedConnection);
}

void TEmWeb_Form::FormShow() {
    // The handle is refreshed on every FormShow, even after the start routine is done.
    MainWindowHandle = static_cast<platform::WindowId>(winId());
    // The start routine can run a nested event loop (the idle hook processes events), so a show
    // delivered during it must not start it a second time.
    if (state_.StartRoutineDone || startRoutineRunning_) return;
    if (!setup_.startRoutine) {
        state_.StartRoutineDone = true;
        return;
    }
    startRoutineRunning_ = true;
    const bool done = GuardEvent([this] { setup_.startRoutine(*this); });
    startRoutineRunning_ = false;
    // When the routine threw, StartRoutineDone stays false and the next non-spontaneous show runs
    // it again.
    if (done) state_.StartRoutineDone = true;
}

void TEmWeb_Form::closeEvent(QCloseEvent* event) {
    // Closing is always allowed, and closing the main window ends the program.
    event->accept();
    QCoreApplication::quit();
}

void TEmWeb_Form::keyPressEvent(QKeyEvent* event) {
    FormKeyDown(event->key(), event->modifiers());
    // The key is also passed on to QWidget, whatever command it triggered.
    QWidget::keyPressEvent(event);
}

void TEmWeb_Form::FormKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    GuardEvent([&] {
        switch (KeyCommandFor(key, modifiers)) {
            case WindowKeyCommand::RevealControls:
                pnlMessage_->lower();
                break;
            case WindowKeyCommand::RefreshBrowser:
                rnvweb_->Refresh();
                break;
            case WindowKeyCommand::None:
                break;
        }
    });
}

void TEmWeb_Form::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    PlaceTitlePictures();
}

void TEmWeb_Form::PlaceTitlePictures() {
    for (int i = 0; i < kTitlePictureCount; ++i) {
        QLabel* label = pictures_[i];
        // Only x depends on the width; y keeps the top given in specs.
        label->move(TitleBarState::PictureLeft(static_cast<TitlePicture>(i), width()), label->y());
    }
}

void TEmWeb_Form::ApplyTitleBar() {
    for (int i = 0; i < kTitlePictureCount; ++i)
        pictures_[i]->setVisible(titleBar_.IsShown(static_cast<TitlePicture>(i)));
}

bool TEmWeb_Form::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // Every branch returns false, so the watched widget still gets its event.
    if (watched == pnlMessage_) {
        if (type == QEvent::MouseButtonDblClick) pnlMessageDblClick();
        return false;
    }
    if (watched == imgQuorin_) {
        // Hovering the backdrop resets the title bar state, and the pictures' visibility is then
        // applied again.
        if (type == QEvent::MouseMove) {
            titleBar_.MouseOverTitle();
            ApplyTitleBar();
        } else if (type == QEvent::MouseButtonPress) {
            imgQuorinMouseDown();
        }
        return false;
    }
    // Hover on a normal picture changes the state; hover on any other watched picture falls
    // through with no change.
    if (type == QEvent::MouseMove) {
        if (watched == Picture(TitlePicture::Min2))
            titleBar_.MouseOverMin2();
        else if (watched == Picture(TitlePicture::Close2))
            titleBar_.MouseOverClose2();
        else if (watched == Picture(TitlePicture::Option2))
            titleBar_.MouseOverOption2();
        else
            return false;
        ApplyTitleBar();
        return false;
    }
    if (type == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        auto* label = qobject_cast<QLabel*>(watched);
        // A click counts only on a left-button release inside the label, so pressing and then
        // moving off the label cancels it. Only highlighted pictures act on clicks.
        if (mouse->button() != Qt::LeftButton || !label ||
            !label->rect().contains(mouse->position().toPoint()))
            return false;
        if (watched == Picture(TitlePicture::Min1))
            MinbtnClick();
        else if (watched == Picture(TitlePicture::Close1))
            exitbtnClick();
        else if (watched == Picture(TitlePicture::Option1))
            imgOption1Click();
    }
    return false;
}

void TEmWeb_Form::pnlMessageDblClick() { pnlMessage_->lower(); }

void TEmWeb_Form::imgQuorinMouseDown() {
    // Dragging the title picture moves the borderless window.
    if (QWindow* window = windowHandle()) window->startSystemMove();
}

void TEmWeb_Form::MinbtnClick() { showMinimized(); }

void TEmWeb_Form::exitbtnClick() { close(); }

void TEmWeb_Form::imgOption1Click() { pmOption_->popup(QCursor::pos()); }

void TEmWeb_Form::pmiClearIECacheClick() {
    GuardEvent([this] { ClearCacheCommand(*browsers_); });
}

void TEmWeb_Form::pmiAboutClick() {
    GuardEvent([] { ShowAboutBox(); });
}

void TEmWeb_Form::pmiCloseClick() {
    GuardEvent([] {
        if (ConfirmQuit()) QCoreApplication::quit();
    });
}

bool TEmWeb_Form::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    // Only XCB events are inspected; events from any other native source pass through.
    if (eventType != "xcb_generic_event_t") return false;
    platform::WindowMessage windowMessage{};
    // Decoded window messages are consumed by returning true, so Qt does not handle them further.
    if (platform::DecodeWindowMessage(message, windowMessage)) {
        // No handler acts on window messages from other processes; they are traced only.
        platform::Trace(platform::TraceArea::Window,
                        QStringLiteral("portlex-window message %1 wParam %2 lParam %3")
                            .arg(windowMessage.message)
                            .arg(windowMessage.wParam)
                            .arg(windowMessage.lParam));
        return true;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // Masking with 0x7f clears the high bit that XCB sets on events sent by other clients, so a
    // MapNotify sent that way also matches.
    if (invisible_ && (event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
        // Another program mapped the invisible window: take it off the screen again.
        const auto* map = static_cast<const xcb_map_notify_event_t*>(message);
        // Only a map of this window is undone; maps of other windows pass through untouched.
        if (map->window == static_cast<xcb_window_t>(winId())) {
            platform::HideWindow(map->window);
            platform::Trace(platform::TraceArea::Window,
                            QStringLiteral("portlex-main window kept off screen"));
        }
    }
    return false;
}

}  // namespace portlex
