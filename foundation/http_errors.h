#pragma once

#include <QString>

#include "foundation/error.h"

namespace portlex {

// A final HTTP answer that is not a success: carries the status code and the status line
// without its version word (for example "404 Not Found"), which is also the error's text.
class HttpProtocolError : public Error {
  public:
    HttpProtocolError(int replyCode, const QString& replyText)
        : Error(replyText), replyCode_(replyCode) {}
    int replyCode() const { return replyCode_; }

  private:
    int replyCode_;
};

// The answer is longer than the client's MaxBodySize; nothing past the bound was read.
class AnswerTooLargeError : public Error {
  public:
    using Error::Error;
};

// The response stream refused bytes, or a request stream could not be read.
class StreamError : public Error {
  public:
    using Error::Error;
};

}  // namespace portlex
