#pragma once

#include <QString>

#include <exception>

// The one readable text a failed transfer raises.
namespace portlex {

struct TransferFailure {
    bool streamError = false;  // a stream refused bytes or ran short
    bool tooLarge = false;     // the answer passed the bound of service answers
    int statusCode = 0;        // of the transfer's client; 0 when no answer came
    QString className;         // of the failure
    QString message;
};

// What a caught failure says; `statusCode` is the client's.
TransferFailure DescribeTransferFailure(const std::exception_ptr& failure, int statusCode);

// The text raised for a failure of the request: a stream failure, an answer over the
// bound (its own message), then, when progress is
// shown, a cancel, a proxy login (407), a time-out, a refused connection, a closed or
// reset connection, any other failure; without progress the failure's own message.
QString ComposeTransferFailure(const TransferFailure& failure, bool showProgress, bool cancelled);

}  // namespace portlex
