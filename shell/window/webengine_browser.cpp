/*
 * Implements the browser interface on Qt WebEngine, with pages that never get a window. A host
 * builds one shared profile on first use, mirrors its cookie store into a list, and creates
 * browsers; each browser builds its page on its first Navigate. Ordinary navigations reach the
 * before-navigate hook through the page's accept override, while command-scheme addresses are
 * caught by an injected script and sent over a web channel to the same hook. After a successful
 * load, the page's cookie text plus the matching HttpOnly cookies go to the navigate-complete
 * hook.
 */
#include <QDateTime>
#include <QFile>
#include <QNetworkCookie>
#include <QPointer>
#include <QRegularExpression>
#include <QWebChannel>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include "platform/trace.h"
#include "platform/user_folders.h"
#include "shell/window/browser.h"
#include "shell/window/event_guard.h"

namespace portlex {
namespace {

// Runs in the top-level document's own script world, which the page's scripts cannot
// reach. The navigate event shows the address exactly as the page wrote it; address
// parsing further on would lower-case or reject command texts.
const char kCommandNavigationScript[] = R"JS(
(function () {
  var commandScheme = new RegExp('^(?:%1):', 'i');
  var receiver = null, waiting = [];
  new QWebChannel(qt.webChannelTransport, function (channel) {
    receiver = channel.objects.portlexNavigation;
    waiting.forEach(function (item) { receiver.commandNavigation(item[0], item[1]); });
    waiting = [];
  });
  if (typeof navigation === 'undefined') return;
  navigation.addEventListener('navigate', function (event) {
    var url = event.destination.url;
    if (!commandScheme.test(url)) return;
    event.preventDefault();
    if (receiver) receiver.commandNavigation(url, location.href);
    else waiting.push([url, location.href]);
  });
})();
)JS";

// Gives an empty string when the resource cannot be opened.
QString WebChannelScript() {
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

// Receives command navigations from the page's script world.
class CommandNavigationReceiver : public QObject {
    Q_OBJECT
  public:
    std::function<void(const QString& url, const QString& pageUrl)> received;

  public slots:
    void commandNavigation(const QString& url, const QString& pageUrl) {
        if (received) received(url, pageUrl);
    }
};

class HiddenPage : public QWebEnginePage {
  public:
    using QWebEnginePage::QWebEnginePage;
    Browser::BeforeNavigateHook beforeNavigate;

  protected:
    // With no hook, every navigation is accepted. Otherwise the hook gets the target and the
    // current page address, both fully encoded, and can veto by setting cancel.
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
        if (!beforeNavigate) return true;
        const BrowserNavigation navigation{url.toString(QUrl::FullyEncoded), isMainFrame,
                                           this->url().toString(QUrl::FullyEncoded)};
        bool cancel = false;
        GuardEvent([&] { beforeNavigate(navigation, cancel); });
        return !cancel;
    }
};

// Checks the domain, then the path, then the secure flag, then expiry; the first check that fails
// gives false.
bool CookieMatches(const QNetworkCookie& cookie, const QUrl& url) {
    const QString host = url.host().toLower();
    QString domain = cookie.domain().toLower();
    // A leading dot marks a domain cookie: ".d" matches host "d" and "x.d" but not "xd". Without
    // the dot, only host "d" itself matches.
    const bool hostOnly = !domain.startsWith(u'.');
    if (!hostOnly) domain.remove(0, 1);
    if (host != domain && (hostOnly || !host.endsWith(u'.' + domain))) return false;

    const QString path = url.path().isEmpty() ? QStringLiteral("/") : url.path();
    const QString cookiePath = cookie.path().isEmpty() ? QStringLiteral("/") : cookie.path();
    // The path must start with the cookie path and end there or continue at a slash. Cookie path
    // "/a" matches "/a" and "/a/b" but not "/ab"; "/a/" matches "/a/b" through its own trailing
    // slash.
    if (!path.startsWith(cookiePath)) return false;
    if (path.size() != cookiePath.size() && !cookiePath.endsWith(u'/') &&
        path.at(cookiePath.size()) != u'/')
        return false;
    if (cookie.isSecure() && url.scheme() != QLatin1String("https")) return false;
    // Session cookies pass; others pass only while their expiry is later than now, in UTC.
    return cookie.isSessionCookie() || cookie.expirationDate() > QDateTime::currentDateTimeUtc();
}

class WebEngineBrowserHost;

class WebEngineBrowser : public Browser {
  public:
    WebEngineBrowser(WebEngineBrowserHost& host, BrowserOptions options)
        : host_(host), options_(std::move(options)) {}
    // The explicit reset deletes the page before the channel and receiver, which are later members
    // and would otherwise be destroyed first. closing_ is set beforehand so that script answers
    // delivered during the deletion return early.
    ~WebEngineBrowser() override {
        // Deleting the page answers its pending script calls with nothing.
        closing_ = true;
        page_.reset();
    }

    void Navigate(const QString& url) override {
        EnsurePage();
        page_->load(QUrl(url));
        // A hidden page has its timers slowed to about one a second. The page counts as
        // shown once it has contents, and no window of it ever exists.
        page_->setVisible(true);
    }
    // Before the first Navigate there is no page, so this does nothing and LocationUrl gives an
    // empty string.
    void Refresh() override {
        if (page_) page_->triggerAction(QWebEnginePage::Reload);
    }
    QString LocationUrl() const override {
        return page_ ? page_->url().toString(QUrl::FullyEncoded) : QString();
    }
    // The hook is also kept for a page built later. The command receiver reads beforeNavigate_
    // when it is called, so it sees the new hook without a copy.
    void SetBeforeNavigate(BeforeNavigateHook hook) override {
        beforeNavigate_ = std::move(hook);
        if (page_) page_->beforeNavigate = beforeNavigate_;
    }
    void SetNavigateComplete(NavigateCompleteHook hook) override {
        navigateComplete_ = std::move(hook);
    }

  private:
    void EnsurePage();
    void InstallCommandNavigation();
    void LoadFinished(bool ok);

    WebEngineBrowserHost& host_;
    const BrowserOptions options_;
    bool closing_ = false;
    BeforeNavigateHook beforeNavigate_;
    NavigateCompleteHook navigateComplete_;
    std::unique_ptr<HiddenPage> page_;
    std::unique_ptr<QWebChannel> channel_;
    std::unique_ptr<CommandNavigationReceiver> receiver_;
};

class WebEngineBrowserHost : public BrowserHost {
  public:
    ~WebEngineBrowserHost() override = default;

    std::unique_ptr<Browser> CreateBrowser(const BrowserOptions& options) override {
        return std::make_unique<WebEngineBrowser>(*this, options);
    }

    void ClearCache() override { Profile()->clearHttpCache(); }

    // The shared profile: cookies and cache of both browsers, kept in a private folder.
    QWebEngineProfile* Profile() {
        // Built once, then shared by every browser of this host, so they share cookies and cache.
        if (profile_) return profile_.get();
        const QString folder = platform::DataFolder() + QStringLiteral("/browser");
        platform::EnsurePrivateFolder(folder);
        profile_ = std::make_unique<QWebEngineProfile>(QStringLiteral("portlex"));
        profile_->setPersistentStoragePath(folder);
        profile_->setCachePath(folder + QStringLiteral("/cache"));
        QWebEngineCookieStore* store = profile_->cookieStore();
        // Both handlers are connected before loadAllCookies, so stored cookies reported by the
        // load reach the list too. Forgetting before appending keeps one entry per name, domain
        // and path, so a changed cookie replaces the old one.
        QObject::connect(store, &QWebEngineCookieStore::cookieAdded,
                         [this](const QNetworkCookie& cookie) {
                             Forget(cookie);
                             cookies_.append(cookie);
                         });
        QObject::connect(store, &QWebEngineCookieStore::cookieRemoved,
                         [this](const QNetworkCookie& cookie) { Forget(cookie); });
        store->loadAllCookies();
        return profile_.get();
    }

    // The page's cookie text completed with the HttpOnly cookies that the page's scripts
    // cannot see.
    QString CookieText(const QString& documentCookie, const QUrl& url) const {
        QString text = documentCookie;
        for (const QNetworkCookie& cookie : cookies_) {
            // Only HttpOnly cookies that apply to the address are added, each after "; " when the
            // text is not empty. Page text "a=1" with HttpOnly "s=2" gives "a=1; s=2"; empty page
            // text gives "s=2".
            if (!cookie.isHttpOnly() || !CookieMatches(cookie, url)) continue;
            if (!text.isEmpty()) text += QStringLiteral("; ");
            text += QString::fromUtf8(cookie.name() + '=' + cookie.value());
        }
        return text;
    }

  private:
    void Forget(const QNetworkCookie& cookie) {
        cookies_.removeIf(
            [&](const QNetworkCookie& known) { return known.hasSameIdentifier(cookie); });
    }

    std::unique_ptr<QWebEngineProfile> profile_;
    QList<QNetworkCookie> cookies_;
};

void WebEngineBrowser::EnsurePage() {
    if (page_) return;
    page_ = std::make_unique<HiddenPage>(host_.Profile());
    page_->beforeNavigate = beforeNavigate_;
    // Unknown schemes never reach the desktop's handlers.
    page_->settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    // The script and channel are installed only when the options name at least one command scheme.
    if (!options_.commandSchemes.isEmpty()) InstallCommandNavigation();
    QObject::connect(page_.get(), &QWebEnginePage::loadFinished,
                     [this](bool ok) { LoadFinished(ok); });
    // A crashed render process is only traced, with the browser's name and exit code; the page is
    // not rebuilt.
    QObject::connect(
        page_.get(), &QWebEnginePage::renderProcessTerminated,
        [this](QWebEnginePage::RenderProcessTerminationStatus, int code) {
            platform::Trace(
                platform::TraceArea::Window,
                QStringLiteral("portlex-%1 page process ended (%2)").arg(options_.name).arg(code));
        });
}

void WebEngineBrowser::InstallCommandNavigation() {
    // Each scheme is escaped so it matches literally, then joined with "|" into the script's
    // case-insensitive pattern. Schemes "a" and "b.c" give ^(?:a|b\.c):.
    QStringList schemes;
    for (const QString& scheme : options_.commandSchemes)
        schemes << QRegularExpression::escape(scheme);

    receiver_ = std::make_unique<CommandNavigationReceiver>();
    receiver_->received = [this](const QString& url, const QString& pageUrl) {
        // Cancel starts true and its value is not read afterwards, since the script has already
        // prevented the navigation. The hook sees the navigation as main-frame, from the reporting
        // page's address.
        bool cancel = true;
        if (beforeNavigate_)
            GuardEvent([&] { beforeNavigate_(BrowserNavigation{url, true, pageUrl}, cancel); });
    };
    channel_ = std::make_unique<QWebChannel>();
    channel_->registerObject(QStringLiteral("portlexNavigation"), receiver_.get());
    // The channel uses the same world as the injected script, which must find
    // qt.webChannelTransport there.
    page_->setWebChannel(channel_.get(), QWebEngineScript::ApplicationWorld);

    QWebEngineScript script;
    script.setName(QStringLiteral("portlex-command-navigation"));
    // Injected at document creation, in the main frame only, so the listener is in place before
    // the page's own scripts run. The channel client code comes first, so QWebChannel is defined
    // when the command script uses it.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(WebChannelScript() +
                         QString::fromLatin1(kCommandNavigationScript).arg(schemes.join(u'|')));
    page_->scripts().insert(script);
}

void WebEngineBrowser::LoadFinished(bool ok) {
    // A failed load, or a browser with no completion hook, reports nothing.
    if (!ok || !navigateComplete_) return;
    // The address is taken when the load finishes, not when the script answers.
    const QUrl url = page_->url();
    // The page's own cookie text, read in a script world that the page cannot tamper with.
    page_->runJavaScript(
        QStringLiteral("document.cookie"), QWebEngineScript::ApplicationWorld,
        [this, url](const QVariant& result) {
            if (closing_) return;
            const QString cookie = host_.CookieText(result.toString(), url);
            GuardEvent([&] { navigateComplete_(url.toString(QUrl::FullyEncoded), cookie); });
        });
}

}  // namespace

std::unique_ptr<BrowserHost> CreateWebEngineBrowserHost() {
    return std::make_unique<WebEngineBrowserHost>();
}

}  // namespace portlex

#include "webengine_browser.moc"
