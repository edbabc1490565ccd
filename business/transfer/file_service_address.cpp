#include "business/transfer/file_service_address.h"

#include <QUrl>

#include "foundation/error.h"
#include "foundation/sys_vars.h"
#include "platform/settings.h"

namespace portlex {

void RequireFileServiceAddress(const QString& address) {
    const auto refuse = [&address] {
        throw Error(QStringLiteral("The file service address is not allowed: ") +
                    QString(address).replace(u'\r', u' ').replace(u'\n', u' '));
    };
    for (const QChar c : address) {
        if (c.unicode() <= 0x20 || c == u'\\' || c == u'@' || c.unicode() == 0x7F) refuse();
    }
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) refuse();
    const QString wanted =
        ServerUrl.isEmpty() ? QStringLiteral("http") : QUrl(ServerUrl).scheme().toLower();
    if (url.scheme().toLower() != wanted) refuse();
    // The authority as written must be what QUrl read, so the HTTP client goes there too.
    const QString authority = url.authority(QUrl::FullyEncoded);
    if (!address.mid(url.scheme().size() + 3).startsWith(authority, Qt::CaseInsensitive)) refuse();
    if (!platform::IsAllowedHost(url.host())) refuse();
}

}  // namespace portlex
