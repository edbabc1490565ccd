#include <gtest/gtest.h>

#include <QList>

#include <chrono>

#include "update/chunk_download.h"
#include "update/chunk_window.h"

namespace portlex {
namespace {

using std::chrono::milliseconds;

// A round of requests that go out together; their answers come in `spacing` apart, the
// first one `roundTrip` after the requests.
struct Round {
    int requests;
    int roundTripMs;
    int spacingMs;
};

TEST(ChunkWindowTest, GrowsToTwiceTheBytesDeliveredPerRoundTripWithinTheCap) {
    const struct Case {
        const char* what;
        int cap;
        QList<Round> rounds;
        int size;
    } cases[] = {
        {"no answer yet", 32, {}, kStartChunksInFlight},
        {"a cap below the start", 3, {}, 3},
        {"1 keeps one chunk after the other", 1, {{1, 100, 0}}, 1},
        {"a long round trip, answers together: doubles", 32, {{8, 100, 0}}, 16},
        {"and doubles again", 32, {{8, 100, 0}, {16, 100, 0}}, 32},
        {"up to the cap", 20, {{8, 100, 0}, {16, 100, 0}}, 20},
        // One chunk per 10 ms whatever is in flight: a round trip holds one chunk's bytes.
        {"a slow link with a short round trip keeps the start",
         32,
         {{8, 10, 10}},
         kStartChunksInFlight},
    };
    for (const Case& c : cases) {
        ChunkWindow window(c.cap);
        ChunkWindow::Clock::time_point now{};
        qint64 position = 0;
        for (const Round& round : c.rounds) {
            const qint64 first = position;
            for (int i = 0; i < round.requests; ++i, position += ChunkSize)
                window.Sent(position, now);
            for (int i = 0; i < round.requests; ++i) {
                window.Delivered(first + i * ChunkSize, ChunkSize,
                                 now + milliseconds(round.roundTripMs + i * round.spacingMs));
            }
            now += milliseconds(round.roundTripMs + round.requests * round.spacingMs);
        }
        EXPECT_EQ(window.size(), c.size) << c.what;
    }
}

TEST(ChunkWindowTest, FailedAndForgottenRequestsMeasureNothing) {
    ChunkWindow window(32);
    const ChunkWindow::Clock::time_point start{};
    for (int i = 0; i < 8; ++i) window.Sent(i * qint64(ChunkSize), start);
    for (int i = 0; i < 7; ++i) window.Forget(i * qint64(ChunkSize));
    // Only the last one counts: one chunk per round trip.
    for (int i = 0; i < 8; ++i)
        window.Delivered(i * qint64(ChunkSize), ChunkSize, start + milliseconds(100));
    EXPECT_EQ(window.size(), kStartChunksInFlight);

    window.Sent(8 * qint64(ChunkSize), start);
    window.ForgetAll();
    window.Delivered(8 * qint64(ChunkSize), 100 * qint64(ChunkSize), start + milliseconds(100));
    EXPECT_EQ(window.size(), kStartChunksInFlight);
}

}  // namespace
}  // namespace portlex
