#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/error.h"

// A page answer far longer than any client should read, written block by block as the
// connection takes it, so a test sees how much a client read before it stopped.
namespace portlex::test {

enum class LongAnswerForm {
    DeclaredLength,  // Content-Length names the whole length
    Chunked,         // chunked transfer coding, no length
    UntilClose,      // no length: the body ends when the connection closes
};

inline const char* LongAnswerFormName(LongAnswerForm form) {
    switch (form) {
        case LongAnswerForm::DeclaredLength:
            return "declared length";
        case LongAnswerForm::Chunked:
            return "chunked";
        case LongAnswerForm::UntilClose:
            return "until close";
    }
    return "";
}

// Bytes handed to the connection, counted across every answer that shares it.
using SentCounter = std::shared_ptr<std::atomic<std::int64_t>>;

// Answers with `offered` bytes of "x" in the given form; stops when the client goes away.
inline void AnswerLong(httplib::Response& response, LongAnswerForm form, std::int64_t offered,
                       const SentCounter& sent) {
    constexpr std::size_t kBlock = 64 * 1024;
    auto write = [offered, sent](std::size_t offset, httplib::DataSink& sink) {
        if (static_cast<std::int64_t>(offset) >= offered) {
            sink.done();
            return true;
        }
        const std::size_t size =
            std::min<std::int64_t>(kBlock, offered - static_cast<std::int64_t>(offset));
        const std::string block(size, 'x');
        *sent += static_cast<std::int64_t>(size);  // counted before it goes: never behind
        return sink.write(block.data(), block.size());
    };
    switch (form) {
        case LongAnswerForm::DeclaredLength:
            response.set_content_provider(
                static_cast<std::size_t>(offered), "application/octet-stream",
                [write](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    return write(offset, sink);
                });
            break;
        case LongAnswerForm::Chunked:
            response.set_chunked_content_provider("application/octet-stream", write);
            break;
        case LongAnswerForm::UntilClose:
            response.set_content_provider("application/octet-stream", write);
            break;
    }
}

// Runs `request`, which must end with the client's refusal of an answer longer than `bound`,
// and checks that the client stopped reading there: the server handed over no more than the
// bound and what the loopback connection's buffers hold, and, for an answer without a
// declared length, at least the bound.
inline ::testing::AssertionResult StopsAtTheBound(const std::function<void()>& request,
                                                  LongAnswerForm form,
                                                  const std::atomic<std::int64_t>& sent,
                                                  std::int64_t bound) {
    constexpr std::int64_t kBufferRoom = std::int64_t(64) << 20;
    try {
        request();
        return ::testing::AssertionFailure() << "no error";
    } catch (const Error& error) {
        if (!error.text().contains(QLatin1String("larger than")))
            return ::testing::AssertionFailure() << "error: " << error.text().toStdString();
    }
    const std::int64_t handed = sent.load();
    if (handed >= bound + kBufferRoom)
        return ::testing::AssertionFailure() << handed << " bytes were read";
    if (form != LongAnswerForm::DeclaredLength && handed < bound)
        return ::testing::AssertionFailure() << "only " << handed << " bytes were sent";
    return ::testing::AssertionSuccess();
}

}  // namespace portlex::test
