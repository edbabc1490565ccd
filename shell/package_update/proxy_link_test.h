#pragma once

#include <QString>

#include "foundation/error.h"
#include "shell/package_update/proxy_set_ui.h"

namespace portlex {

class TNewIDHttp;

// What the link test needs from the package updater.
struct LinkTestSetup {
    QString serverUrl;                 // the "serverurl" parameter, as received
    TNewIDHttp* client = nullptr;      // the package updater's client; the test sets its proxy
    bool silentMode = false;           // no request at all: the link counts as working
    QString packageFolder;             // where "proxy.ini" is written, ending in "/"
    ProxySetUiFactory askCredentials;  // the proxy dialog; empty = the Qt dialog
};

// The link test failed: `code` is the last HTTP status the client received (0 for none),
// the text "连接出错，错误代号<code>".
class LinkTestError : public Error {
  public:
    explicit LinkTestError(int code);
    int code() const { return code_; }

  private:
    int code_;
};

// The test address: scheme, host and port of `serverUrl` + "/getfilesinfo.jsp" ("https://"
// when the URL contains it anywhere, else "http://").
QString LinkTestUrl(const QString& serverUrl, QString* hostPort = nullptr);

// Asks the server's file list through the proxy that applies to its host, with the proxy
// credentials (proxy_credentials.h). True when the server answered: "proxy.ini" in the
// package folder then records the client's proxy (a failed write is logged and the link
// still counts as working). A proxy that refuses (401, 403, 407) makes the proxy dialog ask
// for credentials and the test run again, as long as the person confirms; Cancel gives
// false with `errorText` left empty. A list longer than kFileListMaxBytes sets `errorText`
// and raises the client's AnswerTooLargeError; any other failure sets `errorText` and raises
// LinkTestError with it. A server host that is not on the allow-list (or is malformed)
// raises Error before anything goes out. Steps are written to the update log; the proxy
// password only masked.
bool TestLink(const LinkTestSetup& setup, QString& errorText);

}  // namespace portlex
