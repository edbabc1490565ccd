#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "cloud/local_cloud.h"
#include "foundation/http_client.h"
#include "foundation/short_string_cipher.h"
#include "shell/package_update/proxy_ini.h"
#include "shell/package_update/proxy_link_test.h"
#include "tests/common/fake_proxy_set_ui.h"
#include "tests/common/long_answer.h"
#include "tests/common/ntlm_test_challenge.h"
#include "tests/common/qt_printers.h"
#include "tests/common/test_environment.h"
#include "tests/common/test_files.h"
#include "tests/package_update/proxy_store.h"
#include "update/upgrade_log.h"

namespace portlex {
namespace {

using cloud::CloudFault;
using cloud::CloudRequest;
using cloud::LocalCloud;
using cloud::ProxyRefusal;
using Step = test::FakeProxySetUi::Step;

constexpr char kUser[] = "proxyuser";
constexpr char kPassword[] = "pw1";

TEST(LinkTestUrlTest, SchemeHostAndPortOfTheServerUrl) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://srv:8080/activex/", "http://srv:8080/getfilesinfo.jsp"},
        {"srv:8080/activex/", "http://srv:8080/getfilesinfo.jsp"},
        {"HTTP://srv", "http://srv/getfilesinfo.jsp"},
        {"HTTPS://srv/x", "https://srv/getfilesinfo.jsp"},
        {"srv/a?u=https://b", "https://srv/getfilesinfo.jsp"},  // "https://" anywhere
    };
    for (const auto& [server, url] : cases) {
        EXPECT_EQ(LinkTestUrl(QString::fromUtf8(server)), QString::fromUtf8(url)) << server;
    }
}

// The package server, and a second local cloud in front of it as a proxy.
class LinkTestBase : public test::ProxyTestBase {
  protected:
    LinkTestBase() : server(serverData.path()), proxy(proxyData.path()) {
        EXPECT_GT(server.Start(), 0);
        EXPECT_GT(proxy.Start(), 0);
        setup.serverUrl = QStringLiteral("http://127.0.0.1:%1/activex/").arg(server.port());
        setup.client = &client;
        setup.packageFolder = package.path() + u'/';
        setup.askCredentials = dialog.Factory();
        UpgradeLogPath = package.filePath(QStringLiteral("upgrade.log"));
        proxyStore.server = QStringLiteral("127.0.0.1:%1").arg(proxy.port());
    }
    ~LinkTestBase() override { UpgradeLogPath.clear(); }

    bool Run(QList<Step> steps = {}) {
        *dialog.script = std::move(steps);
        errorText.clear();
        return TestLink(setup, errorText);
    }
    QString ProxyIniPath() const { return package.filePath(QStringLiteral("proxy.ini")); }
    QByteArray Log() const { return test::ReadAll(UpgradeLogPath); }
    int ServerHits() const {
        int hits = 0;
        for (const CloudRequest& r : server.Requests())
            hits += r.path.endsWith("/getfilesinfo.jsp");
        return hits;
    }

    QTemporaryDir serverData, proxyData, package;
    LocalCloud server, proxy;
    TNewIDHttp client;
    test::ScriptedProxyDialog dialog;
    test::ProxyStore proxyStore;
    LinkTestSetup setup;
    QString errorText;
};

enum class Scheme { Basic, Ntlm };

// A proxy that lets through only requests that prove kUser and kPassword with its scheme.
class ProxyLinkTest : public LinkTestBase, public ::testing::WithParamInterface<Scheme> {
  protected:
    ProxyLinkTest() {
        proxy.ServeAsProxy(
            [scheme = GetParam()](const CloudRequest& r) -> std::optional<ProxyRefusal> {
                const QByteArray auth = r.Header("Proxy-Authorization");
                if (scheme == Scheme::Basic) {
                    if (auth == "Basic " + (QByteArray(kUser) + ':' + kPassword).toBase64())
                        return {};
                    return ProxyRefusal{{"Basic realm=\"proxy\""}, false};
                }
                if (!auth.startsWith("NTLM ")) return ProxyRefusal{{"NTLM"}, true};
                const QByteArray message = QByteArray::fromBase64(auth.mid(5));
                if (message.size() > 8 && message.at(8) == 1) {
                    return ProxyRefusal{{"NTLM " + test::NtlmTestChallenge().toBase64()}, false};
                }
                if (test::NtlmProvesPassword(message, QString::fromLatin1(kUser),
                                             QString::fromLatin1(kPassword))) {
                    return {};
                }
                return ProxyRefusal{{"NTLM"}, true};
            });
    }
};

TEST_P(ProxyLinkTest, FirstRunAsksOnceAndRecordsTheProxyNextRunUsesIt) {
    test::WriteProxyStore(proxyStore);
    ASSERT_TRUE(Run({Step::Ok(QString::fromLatin1(kUser), QString::fromLatin1(kPassword))}));
    EXPECT_EQ(dialog.record->shows, 1);
    EXPECT_EQ(ServerHits(), 1);

    const ProxyIniValues expected{QStringLiteral("127.0.0.1"), proxy.port(),
                                  QString::fromLatin1(kUser), QString::fromLatin1(kPassword)};
    EXPECT_EQ(test::ReadAll(ProxyIniPath()), EncodeProxyIni(expected));
    EXPECT_EQ(test::StoredProxyValue("ProxyUserName"), QStringLiteral("~proxyuser;"));
    EXPECT_EQ(DecryptShortString(test::StoredProxyValue("ProxyPassword")), kPassword);
    EXPECT_TRUE(Log().contains("test link:http://127.0.0.1:"));
    EXPECT_TRUE(Log().contains("http.ResponseCode 407"));
    EXPECT_TRUE(Log().contains("save proxyfile"));
    EXPECT_FALSE(Log().contains(kPassword));

    // A new process: the credentials come from the store, nothing is asked.
    SavedProxyUser.clear();
    SavedProxyPassword.clear();
    QFile::remove(ProxyIniPath());
    TNewIDHttp fresh;
    setup.client = &fresh;
    EXPECT_TRUE(Run());
    EXPECT_EQ(dialog.record->shows, 1);
    EXPECT_EQ(ServerHits(), 2);
    EXPECT_EQ(ReadProxyIni(ProxyIniPath()), expected);
}

TEST_P(ProxyLinkTest, AWrongStoredPasswordAsksAgain) {
    proxyStore.userList = QStringLiteral("other;~proxyuser");
    proxyStore.password = EncryptShortString("wrong");
    test::WriteProxyStore(proxyStore);
    ASSERT_TRUE(Run({Step::OkPassword(QStringLiteral("still wrong")),
                     Step::OkPassword(QString::fromLatin1(kPassword))}));
    EXPECT_EQ(dialog.record->shows, 2);
    EXPECT_EQ(dialog.record->userTextShown, "proxyuser");
    EXPECT_EQ(test::StoredProxyValue("ProxyUserName"), "other;~proxyuser");
    EXPECT_EQ(DecryptShortString(test::StoredProxyValue("ProxyPassword")), kPassword);
    EXPECT_FALSE(Log().contains("wrong"));
}

TEST_P(ProxyLinkTest, CancelEndsWithFalseAndNoErrorText) {
    test::WriteProxyStore(proxyStore);
    EXPECT_FALSE(Run({Step::Cancel()}));
    EXPECT_TRUE(errorText.isEmpty());
    EXPECT_EQ(ServerHits(), 0);
    EXPECT_FALSE(QFile::exists(ProxyIniPath()));
}

INSTANTIATE_TEST_SUITE_P(Schemes, ProxyLinkTest, ::testing::Values(Scheme::Basic, Scheme::Ntlm),
                         [](const auto& info) {
                             return info.param == Scheme::Basic ? "Basic" : "Ntlm";
                         });

class DirectLinkTest : public LinkTestBase {
  protected:
    DirectLinkTest() {
        // The proxy refuses everything, so any request that reaches it shows.
        proxy.ServeAsProxy([](const CloudRequest&) { return ProxyRefusal{{"Basic"}, false}; });
    }
};

TEST_F(DirectLinkTest, WithoutAProxyTheFileStillHasAllItsLines) {
    test::WriteProxyStore(test::ProxyStore::NoKey());
    ASSERT_TRUE(Run());
    EXPECT_EQ(ReadProxyIni(ProxyIniPath()), (ProxyIniValues{QString(), 0, QString(), QString()}));
    EXPECT_EQ(test::ReadAll(ProxyIniPath()), EncodeProxyIni({}));
}

TEST_F(DirectLinkTest, ABypassedServerIsAskedDirectly) {
    proxyStore.override = QStringLiteral("<local>;127.0.0.*");
    test::WriteProxyStore(proxyStore);
    ASSERT_TRUE(Run());
    EXPECT_TRUE(proxy.Requests().isEmpty());
    EXPECT_EQ(ServerHits(), 1);
}

TEST_F(DirectLinkTest, OtherFailuresRaiseTheConnectionError) {
    test::WriteProxyStore(test::ProxyStore::NoKey());
    server.AddFault({CloudFault::Kind::Status, QStringLiteral("getfilesinfo.jsp"), 500, 1});
    try {
        Run();
        FAIL();
    } catch (const LinkTestError& e) {
        EXPECT_EQ(e.code(), 500);
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("连接出错，错误代号500"));
    }
    EXPECT_EQ(errorText, QStringLiteral("连接出错，错误代号500"));
    EXPECT_FALSE(QFile::exists(ProxyIniPath()));

    // A closed port: the code of the last reply this client received.
    server.Stop();
    TNewIDHttp fresh;
    setup.client = &fresh;
    EXPECT_THROW(Run(), LinkTestError);
    EXPECT_EQ(errorText, QStringLiteral("连接出错，错误代号0"));
}

// A list far longer than a list may be is read only up to the bound: the link does not count
// as working and no proxy file is written.
TEST_F(DirectLinkTest, OversizedListStopsAtTheBound) {
    constexpr qint64 kBound = 1 << 20;
    test::WriteProxyStore(test::ProxyStore::NoKey());
    test::WriteSettings({QStringLiteral("cloud/allowed_hosts=127.0.0.1:%1").arg(server.port()),
                         QStringLiteral("update/max_file_list_bytes=%1").arg(kBound)});
    for (const test::LongAnswerForm form :
         {test::LongAnswerForm::DeclaredLength, test::LongAnswerForm::Chunked,
          test::LongAnswerForm::UntilClose}) {
        SCOPED_TRACE(test::LongAnswerFormName(form));
        const auto sent = std::make_shared<std::atomic<std::int64_t>>(0);
        server.AddPage(QStringLiteral("getfilesinfo.jsp"),
                       [form, sent](const httplib::Request&, httplib::Response& response) {
                           test::AnswerLong(response, form, qint64(256) << 20, sent);
                       });
        EXPECT_TRUE(test::StopsAtTheBound([&] { Run(); }, form, *sent, kBound));
        EXPECT_TRUE(errorText.contains(QLatin1String("larger than"))) << errorText.toStdString();
        EXPECT_FALSE(QFile::exists(ProxyIniPath()));
    }
    EXPECT_EQ(client.MaxBodySize, 0) << "the client's own bound is back";
    test::WriteSettings({});
}

TEST_F(DirectLinkTest, SilentModeAsksNothing) {
    test::WriteProxyStore(proxyStore);
    setup.silentMode = true;
    EXPECT_TRUE(Run());
    EXPECT_EQ(ServerHits(), 0);
    EXPECT_TRUE(proxy.Requests().isEmpty());
    EXPECT_FALSE(QFile::exists(ProxyIniPath()));
    EXPECT_TRUE(client.Request.ProxyServer.isEmpty());
}

TEST_F(DirectLinkTest, AFailedWriteOfTheProxyFileStillCountsAsAWorkingLink) {
    test::WriteProxyStore(test::ProxyStore::NoKey());
    setup.packageFolder = package.filePath(QStringLiteral("not-there/"));
    EXPECT_TRUE(Run());
    EXPECT_TRUE(errorText.isEmpty());
    EXPECT_TRUE(Log().contains("save proxyfile failed"));
}

TEST_F(DirectLinkTest, OnlyAllowedHostsAreAsked) {
    test::WriteProxyStore(proxyStore);
    const int port = server.port();
    for (const QString& url :
         {QStringLiteral("http://127.0.0.1:%1@evil.example/activex/").arg(port),
          QStringLiteral("http://evil.example:%1/").arg(port),
          QStringLiteral("http://127.0.0.1:99999/"),
          QStringLiteral("http://127.0.0.1:%1\r\nX-Injected: 1/").arg(port),
          QStringLiteral("http://127.0.0.1 :%1/").arg(port),
          QStringLiteral("http:/evil.example/x://127.0.0.1:%1/").arg(port),
          QStringLiteral("http://127.0.0.1:%1\\@evil.example/").arg(port)}) {
        setup.serverUrl = url;
        EXPECT_THROW(Run(), Error) << url.toStdString();
    }
    EXPECT_TRUE(proxy.Requests().isEmpty());
    EXPECT_EQ(ServerHits(), 0);
    EXPECT_FALSE(Log().contains("\nX-Injected"));
}

}  // namespace
}  // namespace portlex
