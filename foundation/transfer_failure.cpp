/*
 * Turns a caught transfer exception into flags, a class label and a message, then composes the one
 * text raised for it. DescribeTransferFailure needs the exception_ptr. ComposeTransferFailure
 * needs only the resulting TransferFailure together with the progress and cancel state.
 */
#include "foundation/transfer_failure.h"

#include "foundation/exception_text.h"
#include "foundation/http_errors.h"
#include "foundation/transfer_texts.h"
#include "platform/tcp_socket.h"

namespace portlex {

TransferFailure DescribeTransferFailure(const std::exception_ptr& failure, int statusCode) {
    TransferFailure described;
    described.statusCode = statusCode;
    try {
        // Rethrowing lets the catch clauses sort by type; the first matching clause wins, so a
        // type listed earlier is chosen over any base it shares with a later clause.
        std::rethrow_exception(failure);
    } catch (const AnswerTooLargeError& e) {
        described.tooLarge = true;
        described.className = QStringLiteral("AnswerTooLargeError");
        described.message = e.text();
    } catch (const StreamError& e) {
        described.streamError = true;
        described.className = QStringLiteral("StreamError");
        described.message = e.text();
    } catch (const HttpProtocolError& e) {
        described.className = QStringLiteral("HttpProtocolError");
        described.message = e.text();
    } catch (const platform::SocketError& e) {
        described.className = QStringLiteral("SocketError");
        described.message = e.text();
    } catch (const Error& e) {
        described.className = QStringLiteral("Error");
        described.message = e.text();
    } catch (const std::exception& e) {
        described.className = QStringLiteral("Exception");
        described.message = ExceptionText(e);
    } catch (...) {
        described.className = QStringLiteral("Exception");
        described.message = QStringLiteral("Unknown failure");
    }
    return described;
}

QString ComposeTransferFailure(const TransferFailure& failure, bool showProgress, bool cancelled) {
    // Stream errors and oversized answers are checked before the cancel flag, so they keep their
    // own text even after a cancel.
    if (failure.streamError) return TransferText(kTextStreamFailed) + u'\r';
    if (failure.tooLarge) return failure.message;
    if (!showProgress) return failure.message;
    if (cancelled) return TransferText(kTextCancelled) + u'\r';
    if (failure.statusCode == 407) {
        return TransferText(kTextProxyAuthRequired) + u'\r' + failure.message;
    }
    const QString& m = failure.message;
    QString head;
    if (m.contains(QLatin1String("Connection timed out"))) {
        head = ConnectionTimedOutText();
    } else if (m.contains(QLatin1String("Connection refused"))) {
        head = ServerUnreachableText();
    } else if (m.contains(QLatin1String("Connection Closed Gracefully")) ||
               m.contains(QLatin1String("Connection reset by peer"))) {
        head = SystemBusyText();
    } else {
        head = TransferText(kTextNetworkFailed);
    }
    // E.g. status 0, class "SocketError" and a message containing "Connection refused" give the
    // unreachable text, then "\r0-SocketError:" and the message.
    return head + u'\r' + QString::number(failure.statusCode) + u'-' + failure.className + u':' + m;
}

}  // namespace portlex
