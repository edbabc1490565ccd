/*
 * Exercises the form that sends one request to a server, shows a delayed wait window and can be
 * cancelled, using a loopback server and a fake wait UI in place of real windows. A `Gate` holds
 * each server answer while `WhileSending` runs test code from the event loop during the transfer.
 * That lets the tests tick the form's timers and start nested calls while a request is still open.
 * The fixture resets the shared login, cookie and cancel globals around each test, so global state
 * does not leak from one test into the next.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <condition_variable>
#include <functional>
#include <mutex>

#include "foundation/data_transfer_form.h"
#include "foundation/diagnostic_dump.h"
#include "foundation/error.h"
#include "foundation/sys_vars.h"
#include "foundation/text_helpers.h"
#include "foundation/transfer_texts.h"
#include "foundation/transfer_wait_window.h"
#include "platform/registry_store.h"
#include "platform/screen_cursor.h"
#include "tests/common/fake_transfer_wait_ui.h"
#include "tests/common/recording_notification_hub.h"
#include "tests/foundation/loopback_server.h"
#include "tests/foundation/scoped_settings.h"

namespace portlex {
namespace {

using test::LoopbackServer;
using test::RawReply;
using test::RawRequest;

// Window handle the fixture installs as `MainWindowHandle`; the notification tests check that
// messages go to it.
constexpr platform::WindowId kHostWindow = 4242;

// Holds the server's answer until the test has done what it does during the transfer.
class Gate {
  public:
    // Safe to call from any thread; it wakes every thread blocked in `Wait`, including one that
    // has not started waiting yet, because the flag stays set.
    void Open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }
    // Returns after ten seconds even if never opened, so a test whose action never runs fails
    // instead of hanging the server thread.
    void Wait() {
        std::unique_lock lock(mutex_);
        opened_.wait_for(lock, std::chrono::seconds(10), [this] { return open_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// Runs `action` from the event loop once the form's next transfer has begun sending (while
// the server holds its answer at `gate`), then lets the answer go.
void WhileSending(TDataTransferForm* form, Gate& gate, std::function<void()> action) {
    // A zero-interval timer fires on each pass of the event loop that runs while `Transfer` is
    // waiting.
    auto* poll = new QTimer(form);
    poll->setInterval(0);
    // `gate` is captured by reference, so it must outlive the transfer the poll is waiting for.
    QObject::connect(poll, &QTimer::timeout, form, [form, poll, &gate, action] {
        // The wait timer being active is the sign that sending has begun; before that, the tick
        // does nothing and the poll keeps running.
        if (!form->WaitTimer().isActive()) return;
        // Stopped before `action` runs, so a nested event loop started by the action cannot fire
        // this poll a second time.
        poll->stop();
        poll->deleteLater();
        action();
        // Opened only after `action`, so the server's answer cannot arrive before the test has
        // finished its work mid-transfer.
        gate.Open();
    });
    poll->start();
}

class DataTransferFormTest : public ::testing::Test {
  protected:
    // Every test starts logged out, with no cookie and no earlier cancel, because the form reads
    // these globals.
    DataTransferFormTest() {
        MainWindowHandle = kHostWindow;
        LoggedIn = false;
        SessionCookie.clear();
        TransferCancelled = false;
    }
    // Also clears the pushed-packet handler, whose lambda captures locals of a finished test.
    ~DataTransferFormTest() override {
        MainWindowHandle = 0;
        LoggedIn = false;
        SessionCookie.clear();
        SetPushedPacketHandler({});
    }

    TDataTransferForm* Foreground() {
        // `ui` keeps a raw pointer to the fake, which the form takes over, so the test can inspect
        // it after the move.
        auto fake = std::make_unique<test::FakeTransferWaitUi>();
        ui = fake.get();
        return new TDataTransferForm(&owner, std::move(fake));
    }

    // One transfer to the server; the error text, empty on success.
    QString Run(TDataTransferForm* form, const QString& url, quint8 mode = 0,
                bool showProgress = true) {
        // The request body is fixed; only the URL, mode and progress flag vary between tests.
        QByteArray request = "<r/>";
        try {
            form->Transfer(showProgress, url, request, answer, mode, false, false, QString());
        } catch (const Error& e) {
            // A failed transfer is turned into its error text, so tests compare strings; an empty
            // string means the answer landed in `answer`.
            return e.text();
        }
        return {};
    }

    QWidget owner;
    test::FakeTransferWaitUi* ui = nullptr;
    test::RecordingNotificationHub hub;
    QByteArray answer;
};

TEST_F(DataTransferFormTest, ForegroundAndBackgroundInstances) {
    // The caption is fixed when the form is built: switching `ClientKind` afterwards leaves the IE
    // browser caption in place.
    ClientKind = QStringLiteral("IE");
    TDataTransferForm* form = Foreground();
    ClientKind = QStringLiteral("EXE");
    EXPECT_FALSE(form->IsBackground());
    EXPECT_EQ(ui->caption,
              MakeBrowserCaption(QStringLiteral("IE"), TransferText(kTextFormCaption)));
    EXPECT_TRUE(ui->caption.endsWith(QLatin1String(" - Microsoft Internet Explorer")));
    EXPECT_EQ(ui->cancelCaption, TransferText(kTextCancelCaption));
    // A foreground form has a 1.5 s delay before the wait window and a 1 s deal timer, but no
    // connect watchdog.
    EXPECT_EQ(form->WaitTimer().interval(), 1500);
    EXPECT_FALSE(form->WaitTimer().isActive());
    ASSERT_NE(form->DealTimer(), nullptr);
    EXPECT_EQ(form->DealTimer()->interval(), 1000);
    EXPECT_EQ(form->ConnectWatchdog(), nullptr);

    // With no owner the form is a background instance: it has no UI and no deal timer, and its
    // watchdog runs at once, at 120000 ms, which is two minutes.
    TDataTransferForm background(nullptr);
    EXPECT_TRUE(background.IsBackground());
    EXPECT_EQ(background.WaitUi(), nullptr);
    EXPECT_EQ(background.DealTimer(), nullptr);
    ASSERT_NE(background.ConnectWatchdog(), nullptr);
    EXPECT_TRUE(background.ConnectWatchdog()->isActive());
    EXPECT_EQ(background.ConnectWatchdog()->interval(), 120000);
}

TEST_F(DataTransferFormTest, WaitWindowShowsAfterTheDelayAndNeverOutlivesTheTransfer) {
    // `shown` is both whether the first wait tick shows the window and whether it animates; mode 1
    // shows it only once logged in.
    struct Case {
        const char* name;
        quint8 mode;
        bool loggedIn;
        bool showProgress;
        bool shown;
    } cases[] = {
        {"mode 0", 0, false, true, true},
        {"mode 1 before a login", 1, false, true, false},
        {"mode 1 after a login", 1, true, true, true},
        {"mode 2", 2, false, true, true},
        {"no progress", 0, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Gate gate;
        // Each case gets its own server and gate, so a gate opened in one case cannot release the
        // next one.
        LoopbackServer server([&](const RawRequest&) {
            gate.Wait();
            return RawReply{LoopbackServer::Answer("200 OK", "\x03\x01<a/>\x03")};
        });
        TDataTransferForm* form = Foreground();
        LoggedIn = c.loggedIn;
        bool armed = false, shown = false, animating = false;
        WhileSending(form, gate, [&] {
            armed = true;
            // The wait timer's tick is called directly instead of waiting 1.5 s, and it is called
            // while the server still holds its answer.
            form->TimerTimer();
            shown = ui->visible;
            animating = ui->animating;
            form->TimerTimer();  // a second tick shows nothing more
        });
        EXPECT_EQ(Run(form, server.Url(QStringLiteral("/s.jsp")), c.mode, c.showProgress),
                  QString());
        EXPECT_EQ(answer, "<a/>");
        EXPECT_TRUE(armed);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(animating, c.shown);
        // Two ticks must show the window at most once, and by the end of the transfer the window
        // is hidden and both timers are stopped.
        EXPECT_LE(ui->shows, 1);
        EXPECT_FALSE(ui->visible);
        EXPECT_FALSE(form->WaitTimer().isActive());
        EXPECT_FALSE(form->DealTimer()->isActive());
        delete form;
    }
}

TEST_F(DataTransferFormTest, ModeOneShowsByteCountsAndElapsedTime) {
    // Two leading bytes plus 12345 bytes plus one trailing byte make 12348 bytes, which is the
    // count the wait text reports.
    const QByteArray body = "\x03\x01" + QByteArray(12345, 'x') + "\x03";
    Gate gate;
    LoopbackServer server([&](const RawRequest&) {
        gate.Wait();
        return RawReply{LoopbackServer::Answer("200 OK", body)};
    });
    TDataTransferForm* form = Foreground();
    qint64 now = 1000000;
    // A fake clock: the time shown is worked out from it, not from real time.
    form->Clock = [&] { return now; };
    QString elapsed;
    int progress = 0;
    WhileSending(form, gate, [&] {
        EXPECT_TRUE(form->DealTimer()->isActive());
        // 65 × 1000 ms later, the elapsed text reads 01:05.
        now += 65 * 1000;
        // Thirty deal ticks move the progress bar to the 95 the test expects, while the answer is
        // still held back.
        for (int i = 0; i < 30; ++i) form->tmDealTimer();
        elapsed = ui->elapsedText;
        progress = form->ProgressPosition();
    });
    EXPECT_EQ(Run(form, server.Url(QStringLiteral("/s.jsp")), 1), QString());
    EXPECT_EQ(elapsed, QStringLiteral("01:05"));
    EXPECT_EQ(progress, 95);
    EXPECT_EQ(ui->waitText, TransferText(kTextReceiving) + QStringLiteral("12,348/12,348 ") +
                                TransferText(kTextByteUnit));
    // A mode 1 transfer sends no host notifications.
    EXPECT_TRUE(hub.sent.empty());
}

TEST_F(DataTransferFormTest, CancelWinsOverALate200WithAnAnswer) {
    // The server promises more than it sends; the client keeps waiting for the rest.
    const QByteArray partial = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n\x03\x01<a/>\x03";
    // Both cases get a 200 response that declares 100 bytes but carries fewer; only the
    // connection's fate differs.
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "closed early");
        LoopbackServer server([&](const RawRequest&) {
            // When not cancelling, the server closes after the short body and the client accepts
            // what came; when cancelling, the server holds the connection so the stop has to win.
            return RawReply{partial, /*close=*/!cancel, /*hold=*/cancel};
        });
        TDataTransferForm* form = Foreground();
        if (cancel) {
            // The receiving notification proves the 200 response has been read, and the stop is
            // posted to the event loop instead of being called inside the notification.
            hub.onSend = [&](const platform::WindowNotification& n) {
                if (n.wParam == kNotifyReceiving)
                    QTimer::singleShot(0, form, [form] { form->StopTransfer(); });
            };
        }
        const QString error = Run(form, server.Url(QStringLiteral("/s.jsp")));
        hub.onSend = nullptr;
        if (cancel) {
            // A cancel is reported as the cancel text plus a carriage return and sets the global
            // flag, even though a 200 response had arrived.
            EXPECT_EQ(error, TransferText(kTextCancelled) + u'\r');
            EXPECT_TRUE(TransferCancelled);
        } else {
            EXPECT_EQ(error, QString());
            EXPECT_EQ(answer, "<a/>");
        }
        delete form;
    }
}

TEST_F(DataTransferFormTest, RefusesASecondTransferWhileOneRuns) {
    Gate gate;
    LoopbackServer server([&](const RawRequest&) {
        gate.Wait();
        return RawReply{LoopbackServer::Answer("200 OK", "\x03\x01one\x03")};
    });
    TDataTransferForm* form = Foreground();
    QString nested;
    // The nested call comes while the first request is still held, so it must be refused and must
    // not reach the server.
    WhileSending(form, gate, [&] {
        QByteArray request, other;
        try {
            form->Transfer(true, server.Url(QStringLiteral("/t.jsp")), request, other, 0, false,
                           false, QString());
        } catch (const Error& e) {
            nested = e.text();
        }
    });
    EXPECT_EQ(Run(form, server.Url(QStringLiteral("/s.jsp"))), QString());
    EXPECT_EQ(answer, "one");
    // The busy text is raised as an `Error` from the nested call, while the outer transfer still
    // succeeds with its own answer.
    EXPECT_EQ(nested, TransferBusyText());
    EXPECT_EQ(server.Requests().size(), 1);
}

TEST_F(DataTransferFormTest, AnswerThatDoesNotUnpack) {
    // The second framing byte differs from the successful cases, and the body that follows cannot
    // be unpacked.
    LoopbackServer server([](const RawRequest&) {
        return RawReply{LoopbackServer::Answer("200 OK", "\x03\x02not a zip\x03")};
    });
    TDataTransferForm* form = Foreground();
    // Unpacking fails with its own text, and `answer` still holds the unframed body.
    EXPECT_EQ(Run(form, server.Url(QStringLiteral("/s.jsp"))), TransferText(kTextDecompressFailed));
    EXPECT_EQ(answer, "not a zip");
}

// A service answer is bounded by a setting: a longer one fails with a clear text, and no byte
// past the bound is kept, however the server delimits it.
TEST_F(DataTransferFormTest, AnswerLongerThanTheBoundIsRefused) {
    // Limits service answers to 1000 bytes for this test only.
    test::ScopedSettings settings({QStringLiteral("http/max_service_answer_bytes=1000")});
    // 2 + 4000 + 1 = 4003 bytes, four times the bound.
    const QByteArray big = "\x03\x01" + QByteArray(4000, 'a') + "\x03";
    QByteArray chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Chunks of 500 bytes, so 4003 bytes become eight full chunks and one of 3 bytes, each
    // preceded by its size in hex (1f4 and 3).
    for (int at = 0; at < big.size(); at += 500) {
        const QByteArray piece = big.mid(at, 500);
        chunked += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    }
    chunked += "0\r\n\r\n";
    const struct {
        const char* name;
        QByteArray reply;
    } cases[] = {
        {"declared length", LoopbackServer::Answer("200 OK", big)},
        {"until the connection closes", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + big},
        {"chunked", chunked},
    };
    for (const auto& c : cases) {
        for (const bool showProgress : {true, false}) {
            SCOPED_TRACE(c.name);
            // Each run gets a fresh server that closes after the reply, so the "until the
            // connection closes" case ends.
            LoopbackServer server([&](const RawRequest&) { return RawReply{c.reply, true}; });
            TDataTransferForm* form = Foreground();
            EXPECT_EQ(Run(form, server.Url(QStringLiteral("/s.jsp")), 0, showProgress),
                      QStringLiteral("The answer is larger than 1000 bytes."));
            // Even on failure, no more than the bound is kept in `answer`.
            EXPECT_LE(answer.size(), 1000);
            delete form;
        }
    }
    // An answer at the bound is taken.
    const QByteArray fits = "\x03\x01" + QByteArray(997, 'b') + "\x03";
    LoopbackServer server(
        [&](const RawRequest&) { return RawReply{LoopbackServer::Answer("200 OK", fits)}; });
    EXPECT_EQ(Run(Foreground(), server.Url(QStringLiteral("/s.jsp"))), QString());
    EXPECT_EQ(answer, QByteArray(997, 'b'));
}

TEST_F(DataTransferFormTest, CancelOutsideATransfer) {
    Foreground();
    // A click with no transfer running must still hide the window, reset the cursor and cancel.
    ui->visible = true;
    platform::SetScreenCursor(platform::ScreenCursor::Hourglass);
    ui->ClickCancel();
    EXPECT_FALSE(ui->visible);
    EXPECT_TRUE(TransferCancelled);
    EXPECT_EQ(platform::CurrentScreenCursor(), platform::ScreenCursor::Default);
    // The host window gets exactly one notification, and it says the transfer is over.
    EXPECT_EQ(hub.Codes(kTransferNotifyMessage), std::vector<qint64>{kNotifyTransferOver});
    EXPECT_EQ(hub.sent.at(0).window, kHostWindow);
}

TEST_F(DataTransferFormTest, MessageToTheWaitWindowStopsTheTransfer) {
    // Built without a fake, so the form has a real window handle that can be sent messages.
    auto* form = new TDataTransferForm(&owner);  // with its Qt window
    const platform::WindowId window = form->WaitUi()->WindowHandle();
    ASSERT_NE(window, 0u);
    form->WaitUi()->ShowWindow();
    // The stop message goes through the local notification channel, not the UI.
    platform::LocalNotifications().Send({window, kStopTransferMessage, 0, 0});
    EXPECT_TRUE(TransferCancelled);
    EXPECT_FALSE(form->WaitUi()->IsWindowVisible());
    delete form;
    TransferCancelled = false;
    // After the form is deleted, its old handle no longer reaches anything, so the flag stays
    // clear.
    platform::LocalNotifications().Send({window, kStopTransferMessage, 0, 0});  // gone: no-op
    EXPECT_FALSE(TransferCancelled);
}

TEST_F(DataTransferFormTest, SessionClientTakesTheProxyForTheServerAtCreation) {
    // Turns on a user proxy named "gate" that is bypassed for the host "intranet".
    platform::RegistryStore::User().Update([](platform::RegistryTree& tree) {
        const QString key = QLatin1String(kInternetSettingsKey);
        tree.SetValue(key, QStringLiteral("ProxyEnable"), quint32(1));
        tree.SetValue(key, QStringLiteral("ProxyServer"), QStringLiteral("gate"));
        tree.SetValue(key, QStringLiteral("ProxyOverride"), QStringLiteral("intranet"));
        return true;
    });
    // `inUse` is the global `IEProxyInUse` after creation; `proxy` and `port` are what the session
    // request got from `ServerUrl` at that moment.
    struct Case {
        const char* serverUrl;
        bool inUse;
        QByteArray proxy;
        int port;
    } cases[] = {
        {"http://intranet:8080/", false, "", 0},
        {"http://cloud.example/", true, "gate", 80},  // no port given: the HTTP port
        {"", true, "gate", 80},                       // not known yet: no bypass entry matches
    };
    for (const Case& c : cases) {
        ServerUrl = QLatin1String(c.serverUrl);
        TDataTransferForm form(nullptr);
        EXPECT_EQ(IEProxyInUse, c.inUse) << c.serverUrl;
        EXPECT_EQ(form.SessionClient().Request.ProxyServer, c.proxy) << c.serverUrl;
        EXPECT_EQ(form.SessionClient().Request.ProxyPort, c.port) << c.serverUrl;
    }
    // Globals and the registry key are restored, because later tests create forms that read them.
    ServerUrl.clear();
    IEProxyInUse = false;
    platform::RegistryStore::User().Update([](platform::RegistryTree& tree) {
        return tree.DeleteKey(QLatin1String(kInternetSettingsKey));
    });
}

TEST_F(DataTransferFormTest, BackgroundSessionKeepsItsCookieAndIdleConnectionsClose) {
    LoopbackServer server([](const RawRequest&) {
        // The cookie header comes with extra spaces and a line break.
        return RawReply{LoopbackServer::Answer("200 OK", "ok", "rnvcookie:  S-1 \r\n")};
    });
    TDataTransferForm form(nullptr);
    form.OpenSession(server.Url(QStringLiteral("/readmessage.jsp")));
    EXPECT_TRUE(form.SessionClient().Connected());
    // The trimmed cookie stays on this session's request and is not copied to the global
    // `SessionCookie`.
    EXPECT_EQ(form.SessionClient().Request.ExtraHeaders.Value("rnvcookie"), "S-1");
    EXPECT_EQ(SessionCookie, QString());
    // A second open on a connected session sends nothing new.
    form.OpenSession(server.Url(QStringLiteral("/readmessage.jsp")));
    EXPECT_EQ(server.Requests().size(), 1);

    // Each watchdog tick checks for traffic since the last tick: the first tick sees the initial
    // request, the second sees the log item, and the third sees none and disconnects.
    form.tmConnectTimer();  // traffic was logged since the start
    EXPECT_TRUE(form.SessionClient().Connected());
    form.LogDebugLogItem("x");
    form.tmConnectTimer();
    EXPECT_TRUE(form.SessionClient().Connected());
    form.tmConnectTimer();  // two ticks without traffic
    EXPECT_FALSE(form.SessionClient().Connected());
}

TEST_F(DataTransferFormTest, PushedPacketsReachTheHandlerOnlyAfterALogin) {
    QList<QByteArray> packets;
    // The handler gets each delivered packet; the fixture's destructor removes it.
    SetPushedPacketHandler([&](QByteArray& packet) { packets.append(packet); });
    const QString dump = DiagnosticDumpPath(QLatin1String(kPushedPacketDumpName));
    QFile::remove(dump);
    TDataTransferForm background(nullptr);
    // Only the part after the marker bytes counts as the packet; the junk before the marker is
    // dropped.
    const QByteArray text = "junk\x03\x01<msg><LoginGUID>GUID-1</LoginGUID>hi</msg>";

    // Before a login nothing is delivered, and text with no marker is ignored even after a login.
    background.LogDebugLogItem(text);
    EXPECT_TRUE(packets.isEmpty());
    LoggedIn = true;
    background.LogDebugLogItem(text);
    background.LogDebugLogItem("no marker");
    ASSERT_EQ(packets.size(), 1);
    EXPECT_EQ(packets.at(0), "<msg><LoginGUID>GUID-1</LoginGUID>hi</msg>");
    QFile file(dump);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The dump keeps the packet but masks the login GUID.
    EXPECT_EQ(file.readAll(), "<msg><LoginGUID>***</LoginGUID>hi</msg>");

    TDataTransferForm* foreground = Foreground();
    // A foreground form never delivers pushed packets.
    foreground->LogDebugLogItem(text);
    EXPECT_EQ(packets.size(), 1);
}

TEST_F(DataTransferFormTest, BusyNotifications) {
    // Sets the global busy text and, when asked, the hourglass cursor.
    ShowBusy(QStringLiteral("正在加载"), true, true);
    EXPECT_EQ(BusyText, QStringLiteral("正在加载"));
    EXPECT_EQ(platform::CurrentScreenCursor(), platform::ScreenCursor::Hourglass);
    ShowBusy(QStringLiteral("quiet"), false, false);
    EXPECT_EQ(platform::CurrentScreenCursor(), platform::ScreenCursor::Default);
    ShowBusy(QStringLiteral("again"), true, true);

    // The cursor comes back even when the receiver fails.
    hub.onSend = [](const platform::WindowNotification&) { throw Error(QStringLiteral("gone")); };
    EXPECT_THROW(HideBusy(), Error);
    EXPECT_EQ(platform::CurrentScreenCursor(), platform::ScreenCursor::Default);

    // The fourth field is 1 for the two busy calls made with true flags and 0 for the one made
    // with false flags; the last entry is recorded even though its receiver threw.
    const std::vector<platform::WindowNotification> expected{
        {kHostWindow, kTransferNotifyMessage, kNotifyBusy, 1},
        {kHostWindow, kTransferNotifyMessage, kNotifyBusy, 0},
        {kHostWindow, kTransferNotifyMessage, kNotifyBusy, 1},
        {kHostWindow, kTransferNotifyMessage, kNotifyNotBusy, 0}};
    EXPECT_EQ(hub.sent, expected);
}

TEST(TransferWaitWindowTest, ControlsAndCancel) {
    TransferWaitWindow window(nullptr);
    // The wait window has a fixed 289×96 size.
    EXPECT_EQ(window.size(), QSize(289, 96));
    int clicks = 0;
    // Only the first handler is counted; the cancel button click must reach it exactly once.
    window.SetCancelHandlers([&] { ++clicks; }, [] {});
    // With 100 as the first argument, 35 shows as the bar's value.
    window.SetProgress(100, 35);
    EXPECT_EQ(window.pgrRecevingData()->value(), 35);
    window.ShowWindow();
    EXPECT_TRUE(window.IsWindowVisible());
    window.StartAnimation();
    EXPECT_TRUE(window.AnimationActive());
    window.btnCancel()->click();
    EXPECT_EQ(clicks, 1);
    // Hiding also stops the animation.
    window.HideWindow();
    EXPECT_FALSE(window.IsWindowVisible());
    EXPECT_FALSE(window.AnimationActive());
}

}  // namespace
}  // namespace portlex
