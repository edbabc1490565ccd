/*
 * Checks how ComposeTransferFailure turns a captured transfer exception and its status into the
 * text shown to the user, in Chinese (language 1) and English (language 2).
 * DescribeTransferFailure first reduces the exception to a TransferFailure, and the composition
 * then picks a table text. It reads the global LanguageId, so each case sets that value before
 * composing. A stream error wins over everything, cancellation wins over the socket and HTTP
 * cases, and without progress a socket failure yields only its raw message.
 */
#include <gtest/gtest.h>

#include "foundation/http_errors.h"
#include "foundation/sys_vars.h"
#include "foundation/transfer_failure.h"
#include "foundation/transfer_texts.h"
#include "platform/tcp_socket.h"

namespace portlex {
namespace {

using platform::SocketError;

// Wraps the error in an exception_ptr, so DescribeTransferFailure gets it the same way as an
// exception caught during a transfer.
template <typename E>
TransferFailure Described(const E& error, int status) {
    return DescribeTransferFailure(std::make_exception_ptr(error), status);
}

class TransferFailureTest : public ::testing::Test {
  protected:
    // LanguageId is process-wide state, and the loops below leave it at 0 or 2; setting it back to
    // 1 keeps later tests from inheriting that language.
    ~TransferFailureTest() override { LanguageId = 1; }
};

TEST_F(TransferFailureTest, TextsOfTheTableInBothLanguages) {
    const SocketError timedOut(SocketError::Kind::TimedOut, 110,
                               QStringLiteral("Connection timed out."));
    const SocketError refused(SocketError::Kind::Refused, 111,
                              QStringLiteral("Connection refused."));
    const SocketError closed(SocketError::Kind::ClosedGracefully, 0,
                             QStringLiteral("Connection Closed Gracefully."));
    const SocketError reset(SocketError::Kind::Reset, 104,
                            QStringLiteral("Connection reset by peer."));
    const HttpProtocolError proxy(407, QStringLiteral("407 Proxy Authentication Required"));
    const HttpProtocolError server(500, QStringLiteral("500 Internal Server Error"));
    const StreamError stream(QStringLiteral("Stream write error"));
    // The wording is looked for as it is: another letter case is another failure.
    const SocketError lower(SocketError::Kind::Other, 0, QStringLiteral("connection refused"));

    // Expected: the text of `id` (none for 0), in the case's language, then `rest`.
    struct Case {
        const char* name;
        TransferFailure failure;
        bool showProgress;
        bool cancelled;
        // Value given to LanguageId. In the "refused, English" case, 0 gives the same English
        // wording as 2.
        int language;
        // A table text id placed before `rest`; 0 adds nothing, so the known socket cases carry
        // their whole wording in `rest`.
        int id;
        QString rest;
    } cases[] = {
        {"time-out", Described(timedOut, 0), true, false, 1, 0,
         QStringLiteral("连接超时\r0-SocketError:Connection timed out.")},
        {"time-out, English", Described(timedOut, 0), true, false, 2, 0,
         QStringLiteral("Connection timed out\r0-SocketError:Connection timed out.")},
        {"refused", Described(refused, 0), true, false, 1, 0,
         QStringLiteral("服务器无法连接，请稍后重试...\r0-SocketError:Connection refused.")},
        {"refused, English", Described(refused, 0), true, false, 0, 0,
         QStringLiteral("Webserver can not be connected,please retry later...\r"
                        "0-SocketError:Connection refused.")},
        {"closed", Described(closed, 200), true, false, 1, 0,
         QStringLiteral("系统忙，请稍等...\r200-SocketError:Connection Closed Gracefully.")},
        {"reset, English", Described(reset, 0), true, false, 2, 0,
         QStringLiteral("System busy,please wait...\r0-SocketError:Connection reset by peer.")},
        {"proxy login", Described(proxy, 407), true, false, 2, kTextProxyAuthRequired,
         QStringLiteral("\r407 Proxy Authentication Required")},
        {"other", Described(server, 500), true, false, 1, kTextNetworkFailed,
         QStringLiteral("\r500-HttpProtocolError:500 Internal Server Error")},
        {"letter case counts", Described(lower, 0), true, false, 1, kTextNetworkFailed,
         QStringLiteral("\r0-SocketError:connection refused")},
        {"cancelled before the rest", Described(refused, 407), true, true, 2, kTextCancelled,
         QStringLiteral("\r")},
        {"stream before everything", Described(stream, 0), true, true, 1, kTextStreamFailed,
         QStringLiteral("\r")},
        {"stream without progress", Described(stream, 0), false, false, 2, kTextStreamFailed,
         QStringLiteral("\r")},
        {"without progress: the message", Described(refused, 0), false, true, 1, 0,
         QStringLiteral("Connection refused.")},
    };
    for (const Case& c : cases) {
        LanguageId = c.language;
        // For the "other" case this is TransferText(kTextNetworkFailed) followed by
        // "\r500-HttpProtocolError:500 Internal Server Error". The proxy case instead appends the
        // message with no type name.
        const QString expected = (c.id != 0 ? TransferText(c.id) : QString()) + c.rest;
        EXPECT_EQ(ComposeTransferFailure(c.failure, c.showProgress, c.cancelled), expected)
            << c.name;
    }
}

TEST_F(TransferFailureTest, EveryTextHasBothLanguages) {
    // Every id listed here must have a non-empty text in both languages.
    for (const int id : {136, 31100, 31103, 31104, 31105, 31106, 31108, 31109, 31110, 31111, 31112,
                         31113, 31114, 31130}) {
        LanguageId = 1;
        const QString chinese = TransferText(id);
        LanguageId = 2;
        const QString english = TransferText(id);
        EXPECT_FALSE(chinese.isEmpty()) << id;
        EXPECT_FALSE(english.isEmpty()) << id;
        // Fails for an id whose Chinese and English texts are the same string.
        EXPECT_NE(chinese, english) << id;
    }
}

}  // namespace
}  // namespace portlex
