/*
 * Drives a hidden browser from CreateWebEngineBrowserHost against pages served by PageServer. The
 * before-navigate hook records every navigation and cancels those ending in /refused; the
 * completion hook records url and cookie. Both hooks quit the shared event loop so that WaitFor
 * can check its condition again. The tests check four things: command-scheme navigations arrive
 * with unchanged text only from the main frame and leave the page in place; cancelled navigations
 * never reach the server; the page reports itself visible; completions carry the page's cookies
 * for its path only, HttpOnly ones included.
 */
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

#include "shell/window/browser.h"
#include "tests/browser/page_server.h"

namespace portlex {
namespace {

// A hidden browser on Qt WebEngine with the hooks recording what they see.
class WebEngineBrowserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host_ = CreateWebEngineBrowserHost();
        browser_ = host_->CreateBrowser({QStringLiteral("rnvweb"), {QStringLiteral("quorinapp")}});
        browser_->SetBeforeNavigate([this](const BrowserNavigation& navigation, bool& cancel) {
            navigations_.push_back(navigation);
            // Only URLs ending in /refused are cancelled; every other navigation goes ahead.
            if (navigation.url.endsWith(QLatin1String("/refused"))) cancel = true;
            // Every hook call wakes the loop, so WaitFor checks its condition again after each
            // navigation or completion.
            arrived_.quit();
        });
        browser_->SetNavigateComplete([this](const QString& url, const QString& cookie) {
            completed_.push_back({url, cookie});
            arrived_.quit();
        });
    }
    void TearDown() override {
        // The browser is released before the host it was made from.
        browser_.reset();
        host_.reset();
    }

    // Runs the event loop until `done` holds; fails after a generous time.
    bool WaitFor(const std::function<bool()>& done) {
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &arrived_, &QEventLoop::quit);
        limit.start(60000);
        while (!done() && limit.isActive()) arrived_.exec();
        // Checked once more, so a condition met at the last event still passes.
        return done();
    }
    bool WaitForCompletions(size_t count) {
        return WaitFor([&] { return completed_.size() >= count; });
    }
    // The command navigations seen so far, one a line.
    std::string Commands() const {
        QStringList commands;
        for (const BrowserNavigation& navigation : navigations_)
            if (navigation.url.startsWith(QLatin1String("quorinapp:"))) commands << navigation.url;
        return commands.join(u'\n').toStdString();
    }

    struct Completion {
        QString url;
        QString cookie;
    };

    test::PageServer server_;
    std::unique_ptr<BrowserHost> host_;
    std::unique_ptr<Browser> browser_;
    std::vector<BrowserNavigation> navigations_;
    std::vector<Completion> completed_;
    QEventLoop arrived_;
};

TEST_F(WebEngineBrowserTest, CommandNavigationArrivesExactlyAndGoesNowhere) {
    // Must match the script's target character for character, case and trailing characters
    // included.
    const std::string command = "quorinapp://IkFCQ2RlZg0KKz8/PSI+Pw==/";
    server_.Add("/login", {"<html><body>login"
                           "<script>location.href = 'quorinapp://IkFCQ2RlZg0KKz8/PSI+Pw==/';"
                           "</script></body></html>",
                           {}});
    browser_->Navigate(server_.Url("/login"));

    ASSERT_TRUE(WaitFor([&] { return !Commands().empty(); }));
    ASSERT_EQ(Commands(), command) << "the exact text, case and padding kept";
    const BrowserNavigation& seen = navigations_.back();
    EXPECT_TRUE(seen.mainFrame);
    EXPECT_EQ(seen.pageUrl.toStdString(), server_.Url("/login").toStdString());
    // Waiting for the completion of /login shows the command navigation did not move the page
    // elsewhere.
    ASSERT_TRUE(WaitForCompletions(1));
    EXPECT_EQ(browser_->LocationUrl().toStdString(), server_.Url("/login").toStdString())
        << "the page stays where it was";
}

TEST_F(WebEngineBrowserTest, HookCancelsOrdinaryNavigations) {
    // The /refused navigation fires first, at 0 ms, and is cancelled. The /next one at 50 ms goes
    // through, so the completions are /start and then /next.
    server_.Add("/start", {"<html><body><script>"
                           "setTimeout(function () { location.href = '/refused'; }, 0);"
                           "setTimeout(function () { location.href = '/next'; }, 50);"
                           "</script></body></html>",
                           {}});
    server_.Add("/next", {"<html><body>next</body></html>", {}});
    server_.Add("/refused", {"<html><body>refused</body></html>", {}});
    browser_->Navigate(server_.Url("/start"));

    ASSERT_TRUE(WaitForCompletions(2));
    EXPECT_EQ(completed_[1].url.toStdString(), server_.Url("/next").toStdString());
    EXPECT_EQ(browser_->LocationUrl().toStdString(), server_.Url("/next").toStdString());
    // The hook still saw /refused but the server never did, so cancelling stops the request
    // itself.
    EXPECT_FALSE(server_.requested.contains("/refused")) << "a cancelled navigation sends nothing";
    QStringList seen;
    for (const BrowserNavigation& navigation : navigations_) seen << navigation.url;
    // The cancelled URL still reached the hook, as an absolute URL on this server.
    EXPECT_TRUE(seen.contains(server_.Url("/refused")));
}

TEST_F(WebEngineBrowserTest, CommandsFromFramesAreDropped) {
    // The outer page's command is sent from onload, after the frame has loaded.
    server_.Add("/outer", {"<html><body><iframe src=\"/frame\"></iframe><script>"
                           "window.onload = function () { location.href = 'quorinapp://TOP'; };"
                           "</script></body></html>",
                           {}});
    server_.Add("/frame", {"<html><body><script>location.href = 'quorinapp://FRAME';"
                           "</script></body></html>",
                           {}});
    browser_->Navigate(server_.Url("/outer"));

    ASSERT_TRUE(WaitFor([&] { return !Commands().empty(); }));
    EXPECT_EQ(Commands(), "quorinapp://TOP");
    // Shows that the frame page was fetched, so its command is missing from Commands because it
    // was dropped.
    EXPECT_TRUE(server_.requested.contains("/frame"));
}

TEST_F(WebEngineBrowserTest, PageCountsAsShownWithoutAWindow) {
    // Hidden pages get their timers slowed down; this one must count as visible.
    server_.Add("/visible", {"<html><body><script>"
                             "location.href = 'quorinapp://' + document.visibilityState;"
                             "</script></body></html>",
                             {}});
    browser_->Navigate(server_.Url("/visible"));
    ASSERT_TRUE(WaitFor([&] { return !Commands().empty(); }));
    EXPECT_EQ(Commands(), "quorinapp://visible");
}

// The script sets a cookie for path / and the server sets HttpOnly cookies for /app and /other.
// Only the first two fall within the page's path.
TEST_F(WebEngineBrowserTest, CompletionCarriesThePagesCookies) {
    server_.Add("/app/index.jsp",
                {"<html><body><script>document.cookie = 'UpgradeParams=QUJD; path=/';"
                 "</script></body></html>",
                 {"Set-Cookie: session=s1; Path=/app; HttpOnly",
                  "Set-Cookie: elsewhere=e1; Path=/other; HttpOnly"}});
    browser_->Navigate(server_.Url("/app/index.jsp"));

    ASSERT_TRUE(WaitForCompletions(1));
    EXPECT_EQ(completed_[0].url.toStdString(), server_.Url("/app/index.jsp").toStdString());
    // The cookie text is split on "; " so the order of the cookies does not matter.
    const QStringList cookies = completed_[0].cookie.split(QStringLiteral("; "));
    EXPECT_TRUE(cookies.contains(QStringLiteral("UpgradeParams=QUJD")))
        << completed_[0].cookie.toStdString();
    EXPECT_TRUE(cookies.contains(QStringLiteral("session=s1"))) << "HttpOnly cookies count too";
    EXPECT_FALSE(cookies.contains(QStringLiteral("elsewhere=e1"))) << "only the page's path";
}

}  // namespace
}  // namespace portlex
