/*
 * Runs one HTTP exchange with the service at a time and reports its progress. ExecuteTransfer zips
 * and flags the request, points TransferClient_ at a local client, sends it by GET or POST, turns
 * any failure into text, then strips the answer's framing and unzips it; FinishTransfer always
 * closes the round. A form without an owner works in the background: it has no window, a watchdog
 * drops a silent session, and received log bytes are searched for pushed packets, which go to one
 * handler for the whole program. With an owner, the client's work events drive a wait window that
 * appears after a delay, notifications to the main window, and a Cancel that disconnects both
 * clients.
 */
#include "foundation/data_transfer_form.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QLocale>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <chrono>

#include "foundation/answer_framing.h"
#include "foundation/diagnostic_dump.h"
#include "foundation/error.h"
#include "foundation/sys_vars.h"
#include "foundation/text_helpers.h"
#include "foundation/transfer_failure.h"
#include "foundation/transfer_texts.h"
#include "foundation/transfer_wait_window.h"
#include "foundation/zip_streams.h"
#include "platform/code_page.h"
#include "platform/screen_cursor.h"
#include "platform/trace.h"

namespace portlex {
namespace {

// Timer_ starts when sending begins, and TimerTimer shows the wait window on its first tick, so a
// transfer that ends within 1.5 s never shows it.
constexpr int kWaitDelayMs = 1500;
// Each tick of the deal timer rewrites the elapsed time and moves the progress bar on by 5.
constexpr int kDealTickMs = 1000;
// The watchdog drops the session after two ticks in a row with no received log text, which is
// between two and four minutes of silence.
constexpr int kWatchdogMs = 120000;
constexpr int kDefaultProxyPort = 80;

// A function-local static shared by every form; while it is empty, pushed packets are only dumped.
PushedPacketHandler& PacketHandler() {
    static PushedPacketHandler handler;
    return handler;
}

// A steady clock, so that elapsed times do not jump when the wall clock is changed; it is the
// default of Clock, which can be replaced.
qint64 SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A header value as it goes on the wire; line breaks would start a header of their own.
QByteArray HeaderValue(const QString& text) {
    QByteArray value = platform::ToLegacy(text);
    // For example, "a\r\nb" goes out as "ab".
    value.replace('\r', QByteArray()).replace('\n', QByteArray());
    return value;
}

// Keeps the event loop running while a socket call waits.
void AntiFreeze() { QCoreApplication::processEvents(); }

}  // namespace

// Applies to every packet found after the call, in any form.
void SetPushedPacketHandler(PushedPacketHandler handler) { PacketHandler() = std::move(handler); }

// Whether owner is null decides the mode: in the background there is no window, a watchdog runs
// and received log bytes are watched; otherwise there is a wait window, a deal timer and an idle
// hook.
TDataTransferForm::TDataTransferForm(QWidget* owner, std::unique_ptr<TransferWaitUi> ui)
    : QObject(owner), Clock(SteadyMs), ui_(std::move(ui)) {
    SessionClient_ = std::make_unique<TNewIDHttp>();
    SessionClient_->ProtocolVersion = TNewIDHttpProtocolVersion::pv1_1;
    IsBackground_ = owner == nullptr;

    Timer_.setInterval(kWaitDelayMs);
    connect(&Timer_, &QTimer::timeout, this, [this] { TimerTimer(); });
    if (!IsBackground_) {
        // A window passed in by the caller is kept; otherwise the default wait window is made.
        if (!ui_) ui_ = std::make_unique<TransferWaitWindow>(nullptr);
        DealTimer_ = std::make_unique<QTimer>();
        DealTimer_->setInterval(kDealTickMs);
        connect(DealTimer_.get(), &QTimer::timeout, this, [this] { tmDealTimer(); });
        // The idle hook lets events, such as a click on Cancel, be handled while a socket call
        // blocks.
        SessionClient_->SetIdleHook(AntiFreeze);
    } else {
        // A window passed to a background form is dropped. The handlers that use ui_ without a
        // check return first when IsBackground_ is set.
        ui_.reset();
        ConnectWatchdog_ = std::make_unique<QTimer>();
        ConnectWatchdog_->setInterval(kWatchdogMs);
        connect(ConnectWatchdog_.get(), &QTimer::timeout, this, [this] { tmConnectTimer(); });
        // The watchdog starts at construction and runs for the life of the form.
        ConnectWatchdog_->start();
        // Only received bytes reach LogDebugLogItem; sent bytes are ignored.
        SessionClient_->OnLog = [this](HttpLogDirection direction, QByteArrayView bytes) {
            if (direction == HttpLogDirection::Received) LogDebugLogItem(bytes.toByteArray());
        };
    }

    // The proxy settings are read once here, and ApplyProxy reuses them for the host of each
    // transfer.
    proxySettings_ = ReadIEProxySettings();
    QString proxyHost;
    int proxyPort = 0;
    IEProxyInUse = EvaluateIEProxy(proxySettings_, GetUrlHost(ServerUrl), proxyHost, proxyPort);
    if (IEProxyInUse && !proxyHost.isEmpty()) {
        SessionClient_->Request.ProxyServer = platform::ToLegacy(proxyHost);
        SessionClient_->Request.ProxyPort = proxyPort > 0 ? proxyPort : kDefaultProxyPort;
    }

    if (ui_) {
        ui_->SetCaption(MakeBrowserCaption(ClientKind, TransferText(kTextFormCaption)));
        ui_->SetCancelCaption(TransferText(kTextCancelCaption));
        ui_->SetCancelHandlers([this] { btnCancelClick(); }, [this] { btnCancelMouseMove(); });
        // A subscription is made only when the window has an id; otherwise stopSubscription_ stays
        // 0, which the destructor checks.
        if (const platform::WindowId window = ui_->WindowHandle()) {
            stopSubscription_ = platform::LocalNotifications().Subscribe(
                window, [this](const platform::WindowNotification& n) {
                    if (n.message == kStopTransferMessage) StopTransfer();
                });
        }
    }
}

TDataTransferForm::~TDataTransferForm() {
    if (stopSubscription_ != 0) platform::LocalNotifications().Unsubscribe(stopSubscription_);
    // The shared pointer is cleared only when it still names this form.
    if (DataTransferForm == this) DataTransferForm = nullptr;
}

void TDataTransferForm::SetFont(const QString& name, int size) {
    if (ui_) ui_->SetFont(name, size);
}

// Routes the client's work events to this form. The idle hook is added only in the foreground, so
// background calls do not run the event loop.
void TDataTransferForm::PrepareClient(TNewIDHttp& client) {
    client.ProtocolVersion = TNewIDHttpProtocolVersion::pv1_1;
    client.OnWorkBegin = [this](HttpWorkMode mode, qint64 expected) {
        HTTPWorkBegin(mode, expected);
    };
    client.OnWork = [this](HttpWorkMode mode, qint64 count) { HTTPWork(mode, count); };
    client.OnWorkEnd = [this](HttpWorkMode mode) { HTTPWorkEnd(mode); };
    if (!IsBackground_) client.SetIdleHook(AntiFreeze);
}

// Only sets the proxy fields, never clears them, so a proxy from an earlier host stays unless the
// caller clears it first, as ChooseProxy does.
void TDataTransferForm::ApplyProxy(TNewIDHttp& client, const QString& host) {
    QString proxyHost;
    int proxyPort = 0;
    if (EvaluateIEProxy(proxySettings_, host, proxyHost, proxyPort) && !proxyHost.isEmpty()) {
        client.Request.ProxyServer = platform::ToLegacy(proxyHost);
        client.Request.ProxyPort = proxyPort > 0 ? proxyPort : kDefaultProxyPort;
    }
}

// Starts from no proxy at all. The session client's credentials are copied only when a proxy
// applies to this host.
void TDataTransferForm::ChooseProxy(TNewIDHttp& client, const QString& host) {
    client.Request.ProxyServer.clear();
    client.Request.ProxyPort = 0;
    client.Request.ProxyUsername.clear();
    client.Request.ProxyPassword.clear();
    ApplyProxy(client, host);
    if (client.Request.ProxyServer.isEmpty()) return;
    client.Request.ProxyUsername = SessionClient_->Request.ProxyUsername;
    client.Request.ProxyPassword = SessionClient_->Request.ProxyPassword;
}

void TDataTransferForm::Notify(qint64 code, qint64 lParam) {
    platform::SendNotification(MainWindowHandle, kTransferNotifyMessage, code, lParam);
}

// The values are kept even without a window, because tmDealTimer adds to them.
void TDataTransferForm::SetProgress(int maximum, int position) {
    progressMaximum_ = maximum;
    progressPosition_ = position;
    if (ui_) ui_->SetProgress(maximum, position);
}

void TDataTransferForm::Transfer(bool ShowProgress, const QString& Url, QByteArray& Request,
                                 QByteArray& Answer, quint8 ProgressMode, bool Compress,
                                 bool UseGet, const QString& Branch, qint64 MaxAnswerBytes) {
    ExecuteTransfer(ShowProgress, Url, Request, Answer, ProgressMode, Compress, UseGet, Branch,
                    MaxAnswerBytes);
}

// Request is changed in place (zipped, then flagged) and Answer is filled and decoded in place.
// Any failure is raised as Error.
void TDataTransferForm::ExecuteTransfer(bool ShowProgress, const QString& Url, QByteArray& Request,
                                        QByteArray& Answer, quint8 ProgressMode, bool Compress,
                                        bool UseGet, const QString& Branch, qint64 MaxAnswerBytes) {
    // This check comes before BeginTransfer and the Finish guard, so refusing a second transfer
    // leaves the running one's client pointer, timers and window untouched.
    if (TransferClient_ != nullptr) throw Error(TransferBusyText());
    BeginTransfer(ShowProgress, ProgressMode, Answer);
    // The guard runs FinishTransfer on every exit from here, including a raised Error.
    struct Finish {
        TDataTransferForm* form;
        ~Finish() { form->FinishTransfer(); }
    } finish{this};

    if (Compress && !ZipStream(Request)) throw Error(TransferText(kTextCompressFailed));
    // The flag byte is added after zipping, so it stays outside the ZIP.
    AddRequestFlagByte(Request, Compress);

    // The client is local to this call. TransferClient_ points at it only until FinishTransfer,
    // which lets Cancel reach it meanwhile.
    TNewIDHttp client;
    SetUpTransferClient(client, Url, Branch);
    // MaxAnswerBytes can only lower the bound from the setting: with a setting of 10 MB and a
    // value of 1 MB, the bound is 1 MB. A value of 0 or less keeps the setting.
    if (MaxAnswerBytes > 0) client.MaxBodySize = std::min(client.MaxBodySize, MaxAnswerBytes);
    // The traced address leaves out its user info and query.
    platform::Trace(platform::TraceArea::Transfer,
                    (UseGet ? QStringLiteral("transfer-GET ") : QStringLiteral("transfer-POST ")) +
                        QUrl(Url).toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery));
    // The exception is captured rather than raised, so that RequestOutcome can weigh it against
    // the response code.
    const std::exception_ptr failure = SendRequest(client, Url, Request, Answer, UseGet);
    QString errorText = RequestOutcome(client, failure, Answer, ShowProgress);
    // The answer is decoded only when the request succeeded. An address with "noappend=2" has its
    // answer taken unframed.
    if (errorText.isEmpty()) errorText = DecodeAnswer(IsRawAnswerUrl(Url), Answer, MaxAnswerBytes);
    if (!errorText.isEmpty()) {
        platform::Trace(platform::TraceArea::Transfer,
                        QStringLiteral("transfer-failed: ") + errorText);
        throw Error(errorText);
    }
}

void TDataTransferForm::BeginTransfer(bool showProgress, quint8 progressMode, QByteArray& answer) {
    ProgressMode_ = progressMode;
    // A Cancel of an earlier transfer must not end this one.
    TransferCancelled = false;
    // Cleared first, so a failure before sending leaves the caller an empty answer.
    answer.clear();
    // The deal timer runs only for progress mode 1 with progress shown; StartTime is set in the
    // same step.
    if (showProgress && ProgressMode_ == 1 && DealTimer_) {
        DealTimer_->start();
        StartTime = Clock();
    }
}

void TDataTransferForm::SetUpTransferClient(TNewIDHttp& client, const QString& url,
                                            const QString& branch) {
    PrepareClient(client);
    client.MaxBodySize = platform::SettingBytes(kMaxServiceAnswerBytes);
    ApplyProxy(client, GetUrlHost(url));
    client.Disconnect();
    // From here on, btnCancelClick can disconnect this client.
    TransferClient_ = &client;
    // The session cookie is added only when the header is absent and a cookie is known. The branch
    // header replaces any earlier one, and only when it is not empty once line breaks are removed.
    if (client.Request.ExtraHeaders.Value("rnvcookie").isEmpty() && !SessionCookie.isEmpty()) {
        client.Request.ExtraHeaders.Add("rnvcookie", HeaderValue(SessionCookie));
    }
    const QByteArray branchValue = HeaderValue(branch);
    if (!branchValue.isEmpty()) client.Request.ExtraHeaders.SetValue("branch", branchValue);
}

// Returns the captured exception, or null on success. GET sends no request body.
std::exception_ptr TDataTransferForm::SendRequest(TNewIDHttp& client, const QString& url,
                                                  QByteArray& request, QByteArray& answer,
                                                  bool useGet) {
    QBuffer answerBuffer(&answer);
    answerBuffer.open(QIODevice::WriteOnly);
    try {
        if (useGet) {
            client.Get(url, &answerBuffer);
        } else {
            QBuffer requestBuffer(&request);
            requestBuffer.open(QIODevice::ReadOnly);
            client.Post(url, &requestBuffer, &answerBuffer);
        }
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

QString TDataTransferForm::RequestOutcome(TNewIDHttp& client, const std::exception_ptr& failure,
                                          const QByteArray& answer, bool showProgress) {
    // After a failure the text comes from ComposeTransferFailure and the client is disconnected,
    // except in the one case kept below.
    if (failure) {
        const TransferFailure described = DescribeTransferFailure(failure, client.ResponseCode());
        // A late "200 with an answer" is kept, unless the person cancelled meanwhile or the
        // answer was cut at its bound.
        if (!TransferCancelled && !described.tooLarge && client.ResponseCode() == 200 &&
            !answer.isEmpty()) {
            return {};
        }
        const QString text = ComposeTransferFailure(described, showProgress, TransferCancelled);
        client.Disconnect();
        return text;
    }
    const QString cookie =
        platform::FromLegacy(client.Response().ExtraHeaders.Value("rnvcookie")).trimmed();
    if (!cookie.isEmpty()) SessionCookie = cookie;
    // Even a request that succeeded fails when Cancel was pressed meanwhile; its text ends with a
    // carriage return.
    if (TransferCancelled) return TransferText(kTextCancelled) + u'\r';
    return {};
}

QString TDataTransferForm::DecodeAnswer(bool raw, QByteArray& answer, qint64 maxBytes) {
    bool compressed = false;
    QString errorText;
    ExtractFramedAnswer(raw, answer, compressed, errorText);
    // The answer is unzipped, within maxBytes, only when the framing was read without error and
    // the flag was 2.
    if (errorText.isEmpty() && compressed && !UnzipStream(answer, maxBytes)) {
        errorText = TransferText(kTextDecompressFailed);
    }
    return errorText;
}

void TDataTransferForm::FinishTransfer() {
    // The wait window never outlives its transfer, whether it was to show progress or not.
    if (DealTimer_) DealTimer_->stop();
    Timer_.stop();
    if (ui_ && ui_->IsWindowVisible()) ui_->HideWindow();
    // Clearing this pointer is what lets the next ExecuteTransfer start.
    TransferClient_ = nullptr;
}

// Does nothing while the session is connected. The cookie from the answer becomes a request header
// of the session client; SessionCookie is left as it is.
void TDataTransferForm::OpenSession(const QString& Url) {
    if (SessionClient_->Connected()) return;
    SessionClient_->Get(Url, nullptr);
    const QByteArray cookie = SessionClient_->Response().ExtraHeaders.Value("rnvcookie").trimmed();
    if (!cookie.isEmpty()) SessionClient_->Request.ExtraHeaders.SetValue("rnvcookie", cookie);
}

QString TDataTransferForm::ByteCountText(int prefixId, qint64 count, qint64 expected) const {
    // The English locale fixes the grouping. With count 1234 and expected 5678 the text is the
    // prefix, "1,234/5,678", a space and the unit; an expected value of 0 or less drops the
    // "/5,678".
    const QLocale numbers(QLocale::English);
    QString text = TransferText(prefixId) + numbers.toString(count);
    if (expected > 0) text += u'/' + numbers.toString(expected);
    return text + u' ' + TransferText(kTextByteUnit);
}

// Each direction starts the bar at 0 of 100. Sending also starts the wait timer, and in mode 0
// each direction is announced to the main window.
void TDataTransferForm::HTTPWorkBegin(HttpWorkMode mode, qint64 expected) {
    if (IsBackground_) return;
    SetProgress(100, 0);
    if (mode == HttpWorkMode::Write) {
        expectedWrite_ = expected;
        // A Cancel made before sending began is forgotten here.
        TransferCancelled = false;
        Timer_.start();
        if (ProgressMode_ == 0) Notify(kNotifyTransferBegins, 100);
    } else {
        expectedRead_ = expected;
        if (ProgressMode_ == 0) Notify(kNotifyAnswerBegins, 100);
    }
}

void TDataTransferForm::HTTPWork(HttpWorkMode mode, qint64 count) {
    if (IsBackground_) return;
    const bool sending = mode == HttpWorkMode::Write;
    // Mode 0 reports the byte count, mode 1 writes it into the window, and mode 2 reports only
    // while receiving, with -1 in place of a count.
    if (ProgressMode_ == 0) {
        Notify(sending ? kNotifySending : kNotifyReceiving, count);
    } else if (ProgressMode_ == 1) {
        ui_->SetWaitText(sending ? ByteCountText(kTextSending, count, expectedWrite_)
                                 : ByteCountText(kTextReceiving, count, expectedRead_));
    } else if (ProgressMode_ == 2 && !sending) {
        Notify(kNotifyReceiving, -1);
    }
    if (ui_->IsWindowVisible()) ui_->Refresh();
}

void TDataTransferForm::HTTPWorkEnd(HttpWorkMode mode) {
    if (IsBackground_) return;
    // When sending ends, the bar moves to 5 and the window waits for the server; when receiving
    // ends, the window is hidden.
    if (mode == HttpWorkMode::Write) {
        SetProgress(100, 5);
        ui_->SetWaitText(TransferText(kTextWaitingForServer));
        if (ui_->IsWindowVisible()) ui_->Refresh();
        if (ProgressMode_ == 0) Notify(kNotifyRequestSent, 100);
    } else {
        if (ui_->IsWindowVisible()) ui_->HideWindow();
        if (ProgressMode_ == 0) Notify(kNotifyTransferOver, 0);
    }
}

void TDataTransferForm::TimerTimer() {
    // Stopping the timer on its first tick makes it fire once per transfer.
    Timer_.stop();
    if (IsBackground_ || ui_->IsWindowVisible()) return;
    // In progress mode 1 the window appears only once LoggedIn is set; in any other mode it always
    // appears.
    if (ProgressMode_ != 1 || LoggedIn) {
        ui_->ShowWindow();
        if (!ui_->AnimationActive()) ui_->StartAnimation();
    }
}

void TDataTransferForm::tmDealTimer() {
    if (IsBackground_) return;
    // With 3725 seconds elapsed the text is "02:05"; minutes wrap at 60.
    const qint64 seconds = qMax<qint64>(0, Clock() - StartTime) / 1000;
    ui_->SetElapsedText(QStringLiteral("%1:%2")
                            .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
                            .arg(seconds % 60, 2, 10, QLatin1Char('0')));
    // The bar grows by 5 a second and stops at 95; for example, 90 becomes 95 and then stays
    // there.
    if (progressPosition_ < 95) SetProgress(progressMaximum_, progressPosition_ + 5);
}

void TDataTransferForm::btnCancelClick() {
    if (ui_) ui_->HideWindow();
    // Setting the flag makes RequestOutcome turn even a successful answer into the cancel text.
    TransferCancelled = true;
    Timer_.stop();
    // Each step on its own: a failing one must not leave the transfer running.
    try {
        SessionClient_->Disconnect();
    } catch (...) {
    }
    try {
        if (TransferClient_ != nullptr) TransferClient_->Disconnect();
    } catch (...) {
    }
    platform::SetScreenCursor(platform::ScreenCursor::Default);
    if (!IsBackground_ && ProgressMode_ == 0) Notify(kNotifyTransferOver, 0);
}

void TDataTransferForm::btnCancelMouseMove() {
    platform::SetScreenCursor(platform::ScreenCursor::Default);
}

void TDataTransferForm::tmConnectTimer() {
    // A tick sets the tag to 1, and received log text sets it back to 0. Finding it still 1 on the
    // next tick means two minutes of silence, so the session is dropped.
    if (watchdogTag_ == 1) {
        try {
            SessionClient_->Disconnect();
        } catch (...) {
        }
    }
    watchdogTag_ = 1;
}

void TDataTransferForm::LogDebugLogItem(const QByteArray& text) {
    if (!IsBackground_) return;
    // Any received text, packet or not, counts as life for the watchdog.
    if (!text.isEmpty()) watchdogTag_ = 0;
    // Only text holding a frame marker, and only once LoggedIn is set, is taken for a pushed
    // packet.
    if (!text.contains(kFrameMarker) || !LoggedIn) return;
    QByteArray packet = ExtractPushedPacket(text);
    // Each packet is dumped before it goes to the handler, including when no handler is set.
    WriteDiagnosticDump(QLatin1String(kPushedPacketDumpName), packet);
    if (PacketHandler()) PacketHandler()(packet);
}

void ShowBusy(const QString& text, bool notify, bool hourglass) {
    platform::SetScreenCursor(hourglass ? platform::ScreenCursor::Hourglass
                                        : platform::ScreenCursor::Default);
    // The notification's last value is 1 when the main window is to be told and 0 otherwise.
    BusyText = text;
    platform::SendNotification(MainWindowHandle, kTransferNotifyMessage, kNotifyBusy,
                               notify ? 1 : 0);
}

void HideBusy() {
    // The cursor is restored after the notification is sent, and also when sending it raises.
    struct RestoreCursor {
        ~RestoreCursor() { platform::SetScreenCursor(platform::ScreenCursor::Default); }
    } restore;
    platform::SendNotification(MainWindowHandle, kTransferNotifyMessage, kNotifyNotBusy, 0);
}

}  // namespace portlex
