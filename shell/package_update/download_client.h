#pragma once

#include <QString>

#include "foundation/http_client.h"

namespace portlex {

// Sets up the main program's own download client: redirects followed, Accept
// "text/html, */*", Connection "keep-alive", and the proxy recorded in "proxy.ini" of the
// package folder (none when the file is missing). Logs the proxy in use, the password
// masked.
void PrepareDownloadClient(TNewIDHttp& client, const QString& packageFolder);

}  // namespace portlex
