#pragma once

#include <vector>

#include "shell/window/browser.h"

namespace portlex::test {

// A browser that records what it is told and lets a test play the page's part.
class FakeBrowser : public Browser {
  public:
    explicit FakeBrowser(BrowserOptions options) : options(std::move(options)) {}

    void Navigate(const QString& url) override {
        navigated.push_back(url);
        location = url;
    }
    void Refresh() override { ++refreshes; }
    QString LocationUrl() const override { return location; }
    void SetBeforeNavigate(BeforeNavigateHook hook) override { beforeNavigate = std::move(hook); }
    void SetNavigateComplete(NavigateCompleteHook hook) override {
        navigateComplete = std::move(hook);
    }

    // The page navigates; true when the hook cancelled it. Command-scheme navigations arrive
    // cancelled, as the real browser holds them back.
    bool PageNavigates(const QString& url, bool mainFrame = true) {
        bool cancel = IsCommand(url);
        if (beforeNavigate) beforeNavigate({url, mainFrame, location}, cancel);
        if (!cancel && mainFrame) location = url;
        return cancel;
    }
    // The current page finished loading with this cookie text.
    void PageCompletes(const QString& cookie) {
        if (navigateComplete) navigateComplete(location, cookie);
    }

    BrowserOptions options;
    std::vector<QString> navigated;
    QString location;
    int refreshes = 0;
    BeforeNavigateHook beforeNavigate;
    NavigateCompleteHook navigateComplete;

  private:
    bool IsCommand(const QString& url) const {
        for (const QString& scheme : options.commandSchemes)
            if (url.startsWith(scheme + u':', Qt::CaseInsensitive)) return true;
        return false;
    }
};

// Hands out fake browsers and keeps pointers to them for the test.
class FakeBrowserHost : public BrowserHost {
  public:
    std::unique_ptr<Browser> CreateBrowser(const BrowserOptions& options) override {
        auto browser = std::make_unique<FakeBrowser>(options);
        created.push_back(browser.get());
        return browser;
    }
    void ClearCache() override { ++cacheClears; }

    // The browser made with this name, or nullptr.
    FakeBrowser* Named(const QString& name) const {
        for (FakeBrowser* browser : created)
            if (browser->options.name == name) return browser;
        return nullptr;
    }

    std::vector<FakeBrowser*> created;
    int cacheClears = 0;
};

}  // namespace portlex::test
