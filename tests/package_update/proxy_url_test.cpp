/*
 * Table tests for the proxy address helpers. They cover IP address and mask shapes, matching a
 * mask against whole addresses, extracting the host from URLs and bypass entries, and bypass
 * decisions over a semicolon-separated list. Each row is checked on its own and printed when it
 * fails.
 */
#include <gtest/gtest.h>

#include "shell/package_update/proxy_url.h"
#include "tests/common/qt_printers.h"

namespace portlex {
namespace {

TEST(ProxyUrlTest, AddressAndMaskShapes) {
    struct Case {
        const char* text;
        bool wildcard;
        bool passes;
    };
    // With wildcard false, "10.*" fails; with it true, a star may stand in for parts, but names,
    // domain masks and "<local>" fail either way.
    const Case cases[] = {
        {"10.1.2.3", false, true}, {"abc1.2.3.4", false, true},  // the search is unanchored
        {"10.1.2", false, false},  {"srv", false, false},       {"10.*", false, false},
        {"10.*", true, true},      {"192.168.*", true, true},   {"*.corp", true, false},
        {"<local>", true, false},  {"SRV", true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsIPAddress(QString::fromUtf8(c.text), c.wildcard), c.passes)
            << c.text << " wildcard " << c.wildcard;
    }
}

TEST(ProxyUrlTest, MasksCoverWholeAddressesOnly) {
    struct Case {
        const char* address;
        const char* mask;
        bool matches;
    };
    const Case cases[] = {
        {"10.1.2.3", "10.*", true},
        {"10.0.0.7", "10.*", true},
        {"110.1.2.3", "10.*", false},
        {"192.168.1.5", "192.168.*", true},
        {"192.168.1.5", "192.168.*.5", true},
        {"192.168.1.6", "192.168.*.5", false},
        {"10.1.2.3", "10.1.2.3", true},
        {"10.1.2.34", "0.1.2.3", false},  // a mask never matches a part of an address
        {"10.1.2.34", "10.1.2.3", false},
        {"10x1.2.3", "10.*", false},  // "." is not a wildcard
        {"srv", "10.*", false},
        {"10.1.2.3", "srv", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MatchIPMask(QString::fromUtf8(c.address), QString::fromUtf8(c.mask)), c.matches)
            << c.address << " / " << c.mask;
    }
}

TEST(ProxyUrlTest, HostOfUrlsAndEntries) {
    // The host keeps its case and drops any user info, port and path.
    const std::pair<const char*, const char*> cases[] = {
        {"http://user:pw@srv:8080/activex/a.jsp", "srv"},
        {"HTTP://Srv.Corp/", "Srv.Corp"},
        {"ftp://files.corp:21", "files.corp"},
        {"srv", "srv"},
        {"srv:8080", "srv"},
        {"10.*", "10.*"},
        {"*.corp", "*.corp"},
        {"<local>", ""},
        {"https://srv/", ""},  // only http and ftp are read as schemes
        {"", ""},
        {"srv name", ""},
    };
    // Structured bindings name each pair's URL and expected host.
    for (const auto& [url, host] : cases) {
        EXPECT_EQ(ExtractUrlHost(QString::fromUtf8(url)), QString::fromUtf8(host)) << url;
    }
}

TEST(ProxyUrlTest, BypassList) {
    struct Case {
        const char* url;
        const char* list;
        bool bypassed;
    };
    // Entries are compared without regard to case (SRV against srv), and a URL is reduced to its
    // host before it is compared.
    const Case cases[] = {
        {"10.0.0.7", "10.*;srv", true},
        {"SRV", "10.*;srv", true},
        {"http://srv:8080/activex/", "10.*;srv", true},
        {"srv2", "10.*;srv", false},
        {"11.0.0.7", "10.*;srv", false},
        {"10.1.2.34", "0.1.2.3", false},
        {"srv.corp", "<local>;*.corp", false},  // domain masks and <local> bypass nothing
        {"localhost", "<local>", false},
        {"srv", "other;\r\n\tSrv", true},  // CR LF and TAB are removed from the list
        {"srv", " other ; srv ;", true},   // blanks around entries
        {"srv", "srv:80", true},           // the entry's port is not compared
        {"srv", "0.*;0.0.0.0", false},     // a name is not matched as an address
        {"", "srv;*", false},
        {"srv", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsProxyBypassed(QString::fromUtf8(c.url), QString::fromUtf8(c.list)), c.bypassed)
            << c.url << " in " << c.list;
    }
}

}  // namespace
}  // namespace portlex
