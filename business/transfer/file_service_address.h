#pragma once

#include <QString>

namespace portlex {

// Raises Error unless `address` may serve file transfers: the scheme of ServerUrl ("http"
// when that is empty), a host on the allow-list, no user information, no control
// characters, blanks or backslashes, and a well-formed port.
void RequireFileServiceAddress(const QString& address);

}  // namespace portlex
