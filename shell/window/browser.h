#pragma once

#include <functional>
#include <memory>

#include <QString>
#include <QStringList>

// The hidden web browsers of the main window, behind a small interface so that the code
// that drives them runs against a fake in tests.
namespace portlex {

struct BrowserNavigation {
    QString url;            // the address exactly as the page asked for it
    bool mainFrame = true;  // false for a navigation inside a frame
    QString pageUrl;        // the top-level document's address when the navigation began
};

struct BrowserOptions {
    QString name;  // for traces
    // Schemes that lead nowhere but carry commands from the page ("quorinapp"). Such
    // navigations are held back inside the top-level document, before any address parsing,
    // and reach the before-navigate hook with their exact text and `cancel` already set.
    // From frames they are dropped.
    QStringList commandSchemes;
};

class Browser {
  public:
    // Runs before a navigation; setting `cancel` stops it.
    using BeforeNavigateHook =
        std::function<void(const BrowserNavigation& navigation, bool& cancel)>;
    // Runs after a top-level navigation completed, with the document's cookie text
    // ("name=value; name=value") as the page's cookie store holds it for that address.
    using NavigateCompleteHook = std::function<void(const QString& url, const QString& cookie)>;

    virtual ~Browser() = default;

    virtual void Navigate(const QString& url) = 0;
    virtual void Refresh() = 0;
    // The current top-level address; empty before the first navigation.
    virtual QString LocationUrl() const = 0;

    virtual void SetBeforeNavigate(BeforeNavigateHook hook) = 0;
    virtual void SetNavigateComplete(NavigateCompleteHook hook) = 0;
};

// Makes the browsers and owns what they share (cookies, cache). Outlives its browsers.
class BrowserHost {
  public:
    virtual ~BrowserHost() = default;
    virtual std::unique_ptr<Browser> CreateBrowser(const BrowserOptions& options) = 0;
    // Asks for the browsers' disk cache to be cleared; returns without waiting.
    virtual void ClearCache() = 0;
};

// Browsers on Qt WebEngine. They have no window at all, yet their pages count as shown, so
// page timers run at full speed.
std::unique_ptr<BrowserHost> CreateWebEngineBrowserHost();

}  // namespace portlex
