#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <exception>
#include <functional>
#include <memory>

#include "foundation/http_client.h"
#include "foundation/ie_proxy.h"
#include "foundation/transfer_wait_ui.h"
#include "platform/notification_hub.h"

class QWidget;

namespace portlex {

// Progress and busy notifications go to `MainWindowHandle` as this message, the code in
// wParam; message 1124 sent to the wait window stops the transfer.
inline constexpr int kTransferNotifyMessage = platform::kWmUser + 101;  // 1125
inline constexpr int kStopTransferMessage = platform::kWmUser + 100;    // 1124

// The most bytes a service answer may have on the wire; a longer one fails the transfer.
inline constexpr platform::SettingKey kMaxServiceAnswerBytes{"http/max_service_answer_bytes",
                                                             "268435456"};

// The codes of message 1125, for the whole program.
enum TransferNotifyCode : qint64 {
    kNotifyTransferBegins = -1,  // lParam 100, or the size of a file transfer
    kNotifySending = -2,         // bytes sent so far
    kNotifyRequestSent = -3,     // 100: the answer is awaited
    kNotifyAnswerBegins = -4,    // 100
    kNotifyReceiving = -5,       // bytes received so far; -1 in progress mode 2
    kNotifyTransferOver = -6,    // 0; also on Cancel
    kNotifyRetrying = -7,        // retry count of a file package
    kNotifyParseBegins = -10,
    kNotifyParseFailed = -11,
    kNotifyParseEnded = -12,
    kNotifyBusy = -100,  // 1 or 0 (notify flag); the text is in BusyText
    kNotifyNotBusy = -101,
    kNotifyPackageLoading = -102,
    kNotifyPackageLoaded = -103,
};

// The dump of the last pushed packet.
inline constexpr const char* kPushedPacketDumpName = "msg.xml";

// Takes the pushed packets of background connections (the pushed-message handler with its
// message thread). Empty: packets are only dumped.
using PushedPacketHandler = std::function<void(QByteArray& packet)>;
void SetPushedPacketHandler(PushedPacketHandler handler);

// The component through which service requests reach the platform: frames and optionally
// compresses the request, posts it (or fetches the address) with the session cookie, strips
// and unpacks the answer, turns failures into readable texts and reports progress. With an
// owner it is the foreground instance with a wait window that shows when a transfer takes
// longer than 1.5 seconds; without one it is a background connection that shows nothing,
// closes its idle connection and hands on the packets pushed over it.
//
// Everything runs on the GUI thread. While a foreground transfer waits on the network the
// event loop keeps running, so the window paints and its Cancel button works. One transfer
// runs at a time; a transfer started while another one waits is refused.
class TDataTransferForm : public QObject {
  public:
    // `ui` replaces the Qt wait window of a foreground instance (tests give a fake).
    explicit TDataTransferForm(QWidget* owner, std::unique_ptr<TransferWaitUi> ui = nullptr);
    ~TDataTransferForm() override;
    TDataTransferForm(const TDataTransferForm&) = delete;
    TDataTransferForm& operator=(const TDataTransferForm&) = delete;

    // Sends one request and leaves the answer's payload in Answer. Request holds the body on
    // entry and the framed body afterwards; UseGet fetches Url instead of posting it. A
    // failure raises Error with a readable text; Answer then holds whatever arrived.
    // ProgressMode 0 reports progress with message 1125, 1 shows byte counts and the elapsed
    // time in the wait window (shown only while LoggedIn), 2 reports receiving only.
    // MaxAnswerBytes above 0 bounds the answer, as it arrives and once unpacked: a caller that
    // knows the answer's length stops a longer one early.
    void Transfer(bool ShowProgress, const QString& Url, QByteArray& Request, QByteArray& Answer,
                  quint8 ProgressMode, bool Compress, bool UseGet, const QString& Branch,
                  qint64 MaxAnswerBytes = 0);
    void ExecuteTransfer(bool ShowProgress, const QString& Url, QByteArray& Request,
                         QByteArray& Answer, quint8 ProgressMode, bool Compress, bool UseGet,
                         const QString& Branch, qint64 MaxAnswerBytes = 0);

    // Opens the long-lived connection of the session client with a GET, unless it is
    // connected, and keeps the answer's "rnvcookie" for that connection. Failures are raised.
    void OpenSession(const QString& Url);

    // What Cancel does; also the handler of message 1124.
    void StopTransfer() { btnCancelClick(); }
    void SetFont(const QString& name, int size);

    // Event handlers.
    void HTTPWorkBegin(HttpWorkMode mode, qint64 expected);
    void HTTPWork(HttpWorkMode mode, qint64 count);
    void HTTPWorkEnd(HttpWorkMode mode);
    void btnCancelClick();
    void btnCancelMouseMove();
    void TimerTimer();
    void tmDealTimer();
    void tmConnectTimer();
    // One logged text of the background connection.
    void LogDebugLogItem(const QByteArray& text);

    bool IsBackground() const { return IsBackground_; }
    quint8 ProgressMode() const { return ProgressMode_; }
    // Holds the proxy found at creation for the server known then.
    TNewIDHttp& SessionClient() { return *SessionClient_; }
    // Gives a client of its own the proxy for a request to `host`, chosen from the settings
    // read at creation (a host on the bypass list goes direct), with the session client's
    // proxy user name and password.
    void ChooseProxy(TNewIDHttp& client, const QString& host);
    TransferWaitUi* WaitUi() const { return ui_.get(); }
    const QTimer& WaitTimer() const { return Timer_; }
    const QTimer* DealTimer() const { return DealTimer_.get(); }
    const QTimer* ConnectWatchdog() const { return ConnectWatchdog_.get(); }
    int ProgressPosition() const { return progressPosition_; }

    // Milliseconds on a steady clock, for the elapsed time; tests replace it.
    std::function<qint64()> Clock;

  private:
    void PrepareClient(TNewIDHttp& client);
    void ApplyProxy(TNewIDHttp& client, const QString& host);
    // The steps of ExecuteTransfer.
    void BeginTransfer(bool showProgress, quint8 progressMode, QByteArray& answer);
    void SetUpTransferClient(TNewIDHttp& client, const QString& url, const QString& branch);
    // Any failure of the request itself, caught.
    std::exception_ptr SendRequest(TNewIDHttp& client, const QString& url, QByteArray& request,
                                   QByteArray& answer, bool useGet);
    // The error text for what the request brought; empty when its answer is to be read.
    QString RequestOutcome(TNewIDHttp& client, const std::exception_ptr& failure,
                           const QByteArray& answer, bool showProgress);
    // Unframes and, when it came compressed, unpacks the answer; the error text or empty.
    static QString DecodeAnswer(bool raw, QByteArray& answer, qint64 maxBytes);
    void Notify(qint64 code, qint64 lParam);
    void SetProgress(int maximum, int position);
    QString ByteCountText(int prefixId, qint64 count, qint64 expected) const;
    void FinishTransfer();

    std::unique_ptr<TransferWaitUi> ui_;
    qint64 StartTime = 0;  // Clock() when the shown transfer began
    bool IsBackground_ = true;
    quint8 ProgressMode_ = 0;
    std::unique_ptr<QTimer> DealTimer_;
    std::unique_ptr<QTimer> ConnectWatchdog_;
    int watchdogTag_ = 0;
    QTimer Timer_;
    TNewIDHttp* TransferClient_ = nullptr;
    std::unique_ptr<TNewIDHttp> SessionClient_;
    IEProxySettings proxySettings_;  // as read at creation
    int progressMaximum_ = 100;
    int progressPosition_ = 0;
    qint64 expectedWrite_ = 0;
    qint64 expectedRead_ = 0;
    int stopSubscription_ = 0;
};

// Busy state for the host window: sets the hourglass (or the default cursor), keeps the text
// in BusyText and sends message 1125 with -100 and 1 or 0.
void ShowBusy(const QString& text, bool notify, bool hourglass);
// Sends message 1125 with -101, then restores the default cursor (also when the send fails).
void HideBusy();

}  // namespace portlex
