/*
 * Drives the transfer component against a local cloud and checks what goes on the wire and what
 * comes back. The fixture writes a canned select answer, starts the cloud, clears the session
 * globals and builds a form with a fake wait window. Run copies the body into the request stream,
 * calls Transfer and turns any Error into its text. The tests cover framing and compression, the
 * cookie and branch headers, progress notifications, cancelling, a table of failures and the
 * choice of proxy. The proxy test writes user registry settings, which the destructor clears.
 */
#include <gtest/gtest.h>

#include <zip.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include "cloud/local_cloud.h"
#include "foundation/answer_framing.h"
#include "foundation/data_transfer_form.h"
#include "foundation/diagnostic_dump.h"
#include "foundation/error.h"
#include "foundation/ie_proxy.h"
#include "foundation/sys_vars.h"
#include "foundation/transfer_texts.h"
#include "platform/registry_store.h"
#include "tests/common/fake_transfer_wait_ui.h"
#include "tests/common/loopback_port.h"
#include "tests/common/recording_notification_hub.h"

// The transfer component against the local cloud: what goes on the wire, what comes back,
// and how failures read.
namespace portlex {
namespace {

using cloud::CloudFault;
using cloud::LocalCloud;

constexpr platform::WindowId kHostWindow = 31;
// Answers are compared byte for byte with this, so the transfer has to remove its framing and keep
// the UTF-8 text unchanged.
const QByteArray kAnswerXml = "<Response><Data><id>9</id><name>文档</name></Data></Response>";

// Parent folders are made first. If the file cannot be opened, the ASSERT fails the test and
// returns early.
void Write(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// The names and contents of the entries of a ZIP archive.
QList<std::pair<QByteArray, QByteArray>> ZipEntries(const QByteArray& archive) {
    // Returns an empty list when the archive cannot be opened, so a later size check fails instead
    // of crashing.
    QList<std::pair<QByteArray, QByteArray>> entries;
    zip_error_t error;
    zip_error_init(&error);
    // With freep set to 0, libzip does not take the buffer, so the archive must stay alive until
    // the zip is discarded.
    zip_source_t* source = zip_source_buffer_create(archive.constData(), archive.size(), 0, &error);
    zip_t* zip = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    if (zip == nullptr) return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(zip, i, 0, &stat);
        QByteArray data(qsizetype(stat.size), Qt::Uninitialized);
        zip_file_t* file = zip_fopen_index(zip, i, 0);
        zip_fread(file, data.data(), stat.size);
        zip_fclose(file);
        // ZIP_FL_ENC_RAW gives the stored name bytes with no conversion.
        entries.append({QByteArray(zip_get_name(zip, i, ZIP_FL_ENC_RAW)), data});
    }
    zip_discard(zip);
    return entries;
}

// A loopback port nobody listens on.

void SetProxy(const QString& server, const QString& bypass) {
    platform::RegistryStore::User().Update([&](platform::RegistryTree& tree) {
        const QString key = QLatin1String(kInternetSettingsKey);
        // Clearing the whole key first stops an earlier test's settings from staying behind. An
        // empty server leaves no proxy at all.
        tree.DeleteKey(key);
        if (server.isEmpty()) return true;
        tree.SetValue(key, QStringLiteral("ProxyEnable"), quint32(1));
        tree.SetValue(key, QStringLiteral("ProxyServer"), server);
        tree.SetValue(key, QStringLiteral("ProxyOverride"), bypass);
        return true;
    });
}

class DataTransferCloudTest : public ::testing::Test {
  protected:
    // dir comes before cloud in member order, so cloud gets its path. The answer file is written
    // before the server starts.
    DataTransferCloudTest() : cloud(dir.path()) {
        Write(dir.filePath(QStringLiteral("services/docman/rnvdoc.select.xml")), kAnswerXml);
        cloud.Start();
        MainWindowHandle = kHostWindow;
        SessionCookie.clear();
        ServerUrl.clear();
        LoggedIn = false;
        form = NewForm();
    }
    // Clearing the proxy keeps later tests on direct connections.
    ~DataTransferCloudTest() override {
        MainWindowHandle = 0;
        SessionCookie.clear();
        SetProxy(QString(), QString());
    }

    // The raw pointer is kept before ownership moves into the form, so tests can read and click
    // the fake window. The owner widget parents the form.
    TDataTransferForm* NewForm() {
        auto fake = std::make_unique<test::FakeTransferWaitUi>();
        ui = fake.get();
        return new TDataTransferForm(&owner, std::move(fake));
    }

    // base replaces the cloud's own address, for example a refused port or a localhost form. extra
    // adds query parameters such as "&noappend=2".
    QString ServiceUrl(const QString& base = {}, const QString& extra = {}) const {
        return (base.isEmpty() ? cloud.BaseUrl() : base) +
               QStringLiteral("jsp/docman.jsp?loginguid=G-1&classid=rnvdoc&action=select") + extra;
    }

    // One transfer; the error text, empty on success.
    QString Run(const QString& url, bool compress = true, quint8 mode = 0,
                const QString& branch = {}, bool showProgress = true, bool useGet = false) {
        request = body;
        try {
            form->Transfer(showProgress, url, request, answer, mode, compress, useGet, branch);
        } catch (const Error& e) {
            return e.text();
        }
        return {};
    }

    QTemporaryDir dir;
    LocalCloud cloud;
    QWidget owner;
    test::FakeTransferWaitUi* ui = nullptr;
    TDataTransferForm* form = nullptr;
    test::RecordingNotificationHub hub;
    QByteArray body = QStringLiteral("<request>文档</request>").toUtf8();
    QByteArray request, answer;
};

TEST_F(DataTransferCloudTest, RequestFrameAndCompressionBothWays) {
    for (const bool compress : {true, false}) {
        SCOPED_TRACE(compress ? "compressed" : "plain");
        // Clearing first makes at(0) the request of this run.
        cloud.ClearRequests();
        EXPECT_EQ(Run(ServiceUrl(), compress), QString());
        EXPECT_EQ(answer, kAnswerXml);
        const QByteArray wire = cloud.Requests().at(0).body;
        EXPECT_EQ(wire, request);  // the caller's stream holds the framed body afterwards
        if (compress) {
            // Compressed requests carry a flag byte and then a ZIP with one entry named "0" that
            // holds the body.
            ASSERT_EQ(wire.at(0), kFlagCompressed);
            const auto entries = ZipEntries(wire.mid(1));
            ASSERT_EQ(entries.size(), 1);
            EXPECT_EQ(entries.at(0).first, "0");
            EXPECT_EQ(entries.at(0).second, body);
        } else {
            EXPECT_EQ(wire, kFlagPlain + body);
        }
        // Taken raw, the answer shows the cloud's own framing: compressed as the request was.
        EXPECT_EQ(Run(ServiceUrl({}, QStringLiteral("&noappend=2")), compress), QString());
        // With the raw answer, the cloud's two leading bytes come first. The second byte differs
        // between compressed and plain, and it is followed by either ZIP's "PK" signature or the
        // XML.
        EXPECT_TRUE(answer.startsWith(compress ? QByteArray("\x03\x02PK") : "\x03\x01<Response>"))
            << answer.left(8).toHex().toStdString();
    }
}

// The first run has no cookie yet and sends the branch. The cloud's cookie is stored in
// SessionCookie, and the second run sends it back with no branch header of any case.
TEST_F(DataTransferCloudTest, CookieRoundTripAndBranchHeader) {
    EXPECT_EQ(Run(ServiceUrl(), true, 0, QStringLiteral("b1")), QString());
    EXPECT_EQ(SessionCookie, QString::fromLatin1(cloud.SessionCookie()));
    EXPECT_EQ(Run(ServiceUrl(), true, 0, QString()), QString());
    const QList<cloud::CloudRequest> requests = cloud.Requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_TRUE(requests.at(0).Header("rnvcookie").isEmpty());
    EXPECT_EQ(requests.at(0).Header("branch"), "b1");
    EXPECT_EQ(requests.at(1).Header("rnvcookie"), cloud.SessionCookie());
    for (const auto& [name, value] : requests.at(1).headers) EXPECT_NE(name.toLower(), "branch");
}

TEST_F(DataTransferCloudTest, ProgressCodesInOrder) {
    // Both sizes are larger than one block, so the sending and receiving codes repeat.
    body = QByteArray(300 * 1024, 'x');  // more than one block each way
    Write(dir.filePath(QStringLiteral("services/docman/rnvdoc.select.xml")),
          QByteArray(200 * 1024, 'y'));
    EXPECT_EQ(Run(ServiceUrl(), false, 0), QString());
    std::vector<qint64> codes;
    for (const auto& n : hub.sent) {
        EXPECT_EQ(n.window, kHostWindow);
        EXPECT_EQ(n.message, kTransferNotifyMessage);
        // Repeated codes are merged, which leaves the order of the phases to compare.
        if (codes.empty() || codes.back() != n.wParam) codes.push_back(n.wParam);
        if (n.wParam == kNotifyTransferBegins || n.wParam == kNotifyRequestSent ||
            n.wParam == kNotifyAnswerBegins) {
            EXPECT_EQ(n.lParam, 100);
        }
    }
    EXPECT_EQ(codes,
              (std::vector<qint64>{kNotifyTransferBegins, kNotifySending, kNotifyRequestSent,
                                   kNotifyAnswerBegins, kNotifyReceiving, kNotifyTransferOver}));
    qint64 lastSent = 0, lastReceived = 0;
    for (const auto& n : hub.sent) {
        if (n.wParam == kNotifySending) lastSent = n.lParam;
        if (n.wParam == kNotifyReceiving) lastReceived = n.lParam;
    }
    // The sent count is more than the body because framing is added to it.
    EXPECT_GT(lastSent, body.size());
    // The received count is three bytes more than the 200 KiB answer file.
    EXPECT_EQ(lastReceived, 200 * 1024 + 3);

    // Mode 2 reports receiving only, without counts; mode 1 sends nothing.
    hub.sent.clear();
    EXPECT_EQ(Run(ServiceUrl(), false, 2), QString());
    ASSERT_FALSE(hub.sent.empty());
    for (const auto& n : hub.sent) {
        EXPECT_EQ(n.wParam, kNotifyReceiving);
        EXPECT_EQ(n.lParam, -1);
    }
    hub.sent.clear();
    EXPECT_EQ(Run(ServiceUrl(), false, 1), QString());
    EXPECT_TRUE(hub.sent.empty());
}

TEST_F(DataTransferCloudTest, CancelAgainstAStalledAnswer) {
    cloud.AddFault({CloudFault::Kind::Stall, QStringLiteral("docman.jsp"), 0, 1});
    bool shownBeforeCancel = false;
    // The cancel is scheduled through the event loop, so it happens while Transfer is waiting for
    // the stalled answer and not inside the notification call.
    hub.onSend = [&](const platform::WindowNotification& n) {
        if (n.wParam != kNotifyRequestSent) return;
        QTimer::singleShot(0, form, [&] {
            // Calling the timer handler directly stands for the wait delay passing, which shows
            // the wait window.
            form->TimerTimer();  // the wait delay has passed
            shownBeforeCancel = ui->visible;
            ui->ClickCancel();
        });
    };
    // A cancel raises the cancelled text followed by '\r'.
    EXPECT_EQ(Run(ServiceUrl()), TransferText(kTextCancelled) + u'\r');
    EXPECT_TRUE(shownBeforeCancel);
    EXPECT_FALSE(ui->visible);
    EXPECT_TRUE(TransferCancelled);
    // Even a cancelled transfer reports TransferOver as its last notification.
    EXPECT_EQ(hub.Codes(kTransferNotifyMessage).back(), kNotifyTransferOver);
    // The stalled answer is released so the cloud can serve the next transfer.
    cloud.ReleaseStalls();

    // The next transfer is not ended by the old Cancel.
    hub.onSend = nullptr;
    EXPECT_EQ(Run(ServiceUrl()), QString());
    EXPECT_EQ(answer, kAnswerXml);
}

TEST_F(DataTransferCloudTest, FailuresOfTheTable) {
    const QString refusedUrl =
        ServiceUrl(QStringLiteral("http://127.0.0.1:%1/").arg(test::UnusedLoopbackPort()));

    // Each case gives the fault to inject (none for refused), an address that replaces the service
    // URL, whether progress is shown, and the error expected. An empty error means success, as in
    // the no end marker case.
    struct Case {
        const char* name;
        std::optional<CloudFault> fault;
        QString url;
        bool showProgress;
        QString error;
    } cases[] = {
        {"server error",
         CloudFault{CloudFault::Kind::Status, {}, 500},
         {},
         true,
         TransferText(kTextNetworkFailed) +
             QStringLiteral("\r500-HttpProtocolError:500 Internal Server Error")},
        {"server error without progress",
         CloudFault{CloudFault::Kind::Status, {}, 500},
         {},
         false,
         QStringLiteral("500 Internal Server Error")},
        {"proxy login",
         CloudFault{CloudFault::Kind::Status, {}, 407},
         {},
         true,
         TransferText(kTextProxyAuthRequired) +
             QStringLiteral("\r407 Proxy Authentication Required")},
        {"no start marker",
         CloudFault{CloudFault::Kind::NoStartMarker, {}},
         {},
         true,
         TransferText(kTextNoStartMarker) + QStringLiteral("\x03!\r")},
        {"no end marker", CloudFault{CloudFault::Kind::NoEndMarker, {}}, {}, true, {}},
        {"refused", std::nullopt, refusedUrl, true,
         ServerUnreachableText() + QStringLiteral("\r0-SocketError:Connection refused.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Faults are cleared on each pass so a case sees only its own fault.
        cloud.ClearFaults();
        if (c.fault) cloud.AddFault(*c.fault);
        EXPECT_EQ(Run(c.url.isEmpty() ? ServiceUrl() : c.url, false, 0, {}, c.showProgress),
                  c.error);
    }
    // The answer without its start marker is kept for diagnosis.
    QFile dump(DiagnosticDumpPath(QLatin1String(kNoHeadDumpName)));
    // The body from the no start marker case was written to the diagnostic dump.
    ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
    EXPECT_EQ(dump.readAll(), "<html><body>Service unavailable</body></html>");
}

TEST_F(DataTransferCloudTest, ProxyIsChosenPerTransferFromTheAddressHost) {
    QTemporaryDir proxyDir;
    LocalCloud proxy(proxyDir.path());
    Write(proxyDir.filePath(QStringLiteral("services/docman/rnvdoc.select.xml")), kAnswerXml);
    const int proxyPort = proxy.Start();
    // Plain http goes to the second cloud acting as the proxy, https goes to port 1, and localhost
    // is on the bypass list.
    SetProxy(QStringLiteral("http=127.0.0.1:%1;https=127.0.0.1:1").arg(proxyPort),
             QStringLiteral("localhost"));
    delete form;
    form = NewForm();  // created before the server address is known
    EXPECT_TRUE(IEProxyInUse);
    // The host and port come from the http= entry of the setting.
    EXPECT_EQ(form->SessionClient().Request.ProxyServer, "127.0.0.1");
    EXPECT_EQ(form->SessionClient().Request.ProxyPort, proxyPort);

    EXPECT_EQ(Run(ServiceUrl()), QString());
    EXPECT_EQ(answer, kAnswerXml);
    ASSERT_EQ(proxy.Requests().size(), 1);
    // Through the proxy, the request path is the full address of the target cloud, and the target
    // itself gets nothing.
    EXPECT_TRUE(proxy.Requests().at(0).path.startsWith(cloud.BaseUrl().toLatin1()))
        << proxy.Requests().at(0).path.toStdString();
    EXPECT_TRUE(cloud.Requests().isEmpty());

    // A host on the bypass list goes direct.
    EXPECT_EQ(Run(ServiceUrl(QStringLiteral("http://localhost:%1/").arg(cloud.port()))), QString());
    EXPECT_EQ(answer, kAnswerXml);
    // The proxy count stays at 1 and the cloud gets its first request, which shows the bypassed
    // host went direct.
    EXPECT_EQ(proxy.Requests().size(), 1);
    EXPECT_EQ(cloud.Requests().size(), 1);
}

}  // namespace
}  // namespace portlex
