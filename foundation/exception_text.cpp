/*
 * Turns any std::exception into readable text, taking the composed text of Error or SocketError
 * and otherwise decoding what() as UTF-8.
 */
#include "foundation/exception_text.h"

#include "foundation/error.h"
#include "platform/tcp_socket.h"

namespace portlex {

QString ExceptionText(const std::exception& error) {
    if (const auto* composed = dynamic_cast<const Error*>(&error)) return composed->text();
    if (const auto* socket = dynamic_cast<const platform::SocketError*>(&error))
        return socket->text();
    return QString::fromUtf8(error.what());
}

}  // namespace portlex
