#include "business/transfer/file_service_address.h"

#include <optional>

#include "foundation/error.h"
#include "foundation/sys_vars.h"
#include "foundation/url_address.h"

namespace portlex {

void RequireFileServiceAddress(const QString& address) {
    // Read as the HTTP client reads it, so the host checked is the host connected to.
    const std::optional<UrlAddress> parsed = ParseUrlAddress(address);
    const std::optional<UrlAddress> server = ParseUrlAddress(ServerUrl);
    const QByteArray scheme = server && !server->isRelative() ? server->scheme.toLower() : "http";
    if (!parsed || parsed->isRelative() || parsed->scheme.toLower() != scheme ||
        address.contains(u'\\') || !IsAllowedAddress(address)) {
        throw Error(QStringLiteral("The file service address is not allowed: ") +
                    QString(address).replace(u'\r', u' ').replace(u'\n', u' '));
    }
}

}  // namespace portlex
