/*
 * Relays TCP connections from a loopback port to a target loopback port, with delay and a
 * bandwidth cap. An acceptor thread polls the listener, connects each new client to the target,
 * and starts two Pump threads, one per direction. A Pump queues what it reads, sends each block
 * when it is due, and draws sending time from a Link token bucket. All connections share one Link
 * per direction. The destructor sets the shared stopping flag, joins the acceptor before touching
 * the list of pairs, then shuts down every socket so the pumps wake, joins them, and closes the
 * sockets.
 */
#include "tests/common/delay_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace portlex::test {
namespace {

using Clock = std::chrono::steady_clock;

// The most one recv takes, and so the largest size of one queued block.
constexpr size_t kReadSize = 64 * 1024;
// Enough for one connection to fill a 50 MiB/s link at a round trip of 100 ms.
constexpr size_t kWindowBytes = 8 * 1024 * 1024;
// The longest any poll or sleep lasts, so every thread sees stopping within about this time,
// unless it is waiting for its turn on the link.
constexpr int kStopCheckMs = 50;
// Credit the link keeps while it idles: a sender that wakes late catches up this much.
constexpr std::chrono::milliseconds kBurst{10};

// One direction of the link: a token bucket that all connections draw from, so together they
// get its rate and one connection alone gets all of it.
class Link {
  public:
    explicit Link(double bytesPerSecond) : rate_(bytesPerSecond) {}
    // The time at which `bytes` may be sent: their turn on the link.
    Clock::time_point Reserve(size_t bytes) {
        // Example: at 1,000,000 bytes/s, reserving 65,536 bytes moves free_ forward by about 65.5
        // ms. After an idle spell, start is never earlier than now minus 10 ms, so idle time
        // builds up at most 10 ms of credit.
        const Clock::time_point now = Clock::now();
        // A rate of zero or less means no cap: the bytes may go now, and no lock is taken.
        if (rate_ <= 0) return now;
        std::lock_guard lock(mutex_);
        const Clock::time_point start = std::max(free_, now - kBurst);
        free_ = start + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(double(bytes) / rate_));
        return start;
    }

  private:
    const double rate_;
    std::mutex mutex_;
    // It starts at the clock's epoch, so the first Reserve begins at now - kBurst.
    Clock::time_point free_{};  // when the bytes reserved so far have crossed
};

// Turns off Nagle's delay on a socket, so a small block goes out when its time comes and not
// later.
void NoDelay(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Sends until every byte has gone, looping over partial sends. MSG_NOSIGNAL makes a closed peer
// give an error instead of a signal, and a send of 0 bytes counts as failure.
bool SendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Moves the bytes of one direction of one connection: each block read is sent half a round
// trip later (and not before `notBefore`) in its turn on the link. Reading goes on while
// earlier blocks wait, as long as the window has room.
void Pump(int from, int to, Clock::duration delay, Clock::time_point notBefore, Link& link,
          const std::atomic<bool>& stopping) {
    struct Block {
        Clock::time_point due;
        std::vector<char> bytes;
    };
    std::deque<Block> queue;
    // Bytes read but not yet sent. Reading stops while this is at or above kWindowBytes.
    size_t queued = 0;
    // Set when recv reports end of stream or an error. From then on the loop only sends out what
    // is still queued.
    bool ended = false;
    for (;;) {
        if (stopping.load()) break;
        int waitMs = kStopCheckMs;
        // Only the front block is sent, and only once due. Blocks are due in the order they were
        // read, so the front block is always the earliest.
        if (!queue.empty() && queue.front().due <= Clock::now()) {
            Block& block = queue.front();
            std::this_thread::sleep_until(link.Reserve(block.bytes.size()));
            if (!SendAll(to, block.bytes.data(), block.bytes.size())) {
                ::shutdown(from, SHUT_RD);
                return;
            }
            queued -= block.bytes.size();
            queue.pop_front();
            waitMs = 0;  // only what has arrived meanwhile
        } else if (ended && queue.empty()) {
            break;
        } else if (!queue.empty()) {
            // The poll waits only until the front block is due, rounded up to whole milliseconds,
            // and never longer than kStopCheckMs. That way a due block is not held back by a long
            // poll.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(queue.front().due - Clock::now());
            waitMs = std::clamp<int>(int(left.count()), 0, kStopCheckMs);
        }
        // With the window full, or the source ended, nothing is read; the loop just sleeps until
        // the next block is due.
        if (ended || queued >= kWindowBytes) {
            if (waitMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
            continue;
        }
        pollfd p{from, POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0) continue;
        while (queued < kWindowBytes) {
            Block block;
            block.bytes.resize(kReadSize);
            // Non-blocking reads drain everything already buffered, making one block per recv,
            // until the window fills or nothing is left.
            const ssize_t n = ::recv(from, block.bytes.data(), kReadSize, MSG_DONTWAIT);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            if (n <= 0) {
                ended = true;
                break;
            }
            block.bytes.resize(size_t(n));
            // Example: with a 100 ms round trip, a request read at the moment of accept is due at
            // max(accept + 50 ms, accept + 100 ms), which is one full round trip later, the cost
            // of a handshake. A later block is due 50 ms after it was read.
            block.due = std::max(Clock::now() + delay, notBefore);
            queued += size_t(n);
            queue.push_back(std::move(block));
        }
    }
    ::shutdown(to, SHUT_WR);
}

}  // namespace

struct DelayRelay::State {
    int targetPort = 0;
    Clock::duration halfTrip{};
    Clock::duration roundTrip{};
    Link up;
    Link down;
    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    // Counts only connections whose connect to the target succeeded.
    std::atomic<int> connections{0};
    std::thread acceptor;
    // Guards pairs while the acceptor appends to it. The destructor walks the list only after the
    // acceptor has been joined.
    std::mutex mutex;
    struct Pair {
        int client = -1;
        int server = -1;
        std::thread toServer;
        std::thread toClient;
    };
    // A list keeps each Pair at a fixed address, so appending never moves threads or sockets
    // already in use.
    std::list<Pair> pairs;

    State(double rate) : up(rate), down(rate) {}

    void Accept() {
        while (!stopping.load()) {
            pollfd p{listener, POLLIN, 0};
            if (::poll(&p, 1, kStopCheckMs) <= 0) continue;
            const int client = ::accept(listener, nullptr, nullptr);
            if (client < 0) continue;
            // Taken before the connect to the target, so the handshake delay counts from the
            // moment the client was accepted.
            const Clock::time_point accepted = Clock::now();
            const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(quint16(targetPort));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            // If the target cannot be reached, the client's socket is closed at once and the relay
            // keeps accepting.
            if (server < 0 ||
                ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                if (server >= 0) ::close(server);
                ::close(client);
                continue;
            }
            NoDelay(client);
            NoDelay(server);
            ++connections;
            std::lock_guard lock(mutex);
            Pair& pair = pairs.emplace_back();
            pair.client = client;
            pair.server = server;
            // The client-to-server pump uses the up link and holds back the first bytes until a
            // round trip after accept. The reverse pump uses the down link, and its epoch time
            // means no lower bound.
            pair.toServer = std::thread(Pump, client, server, halfTrip, accepted + roundTrip,
                                        std::ref(up), std::cref(stopping));
            pair.toClient = std::thread(Pump, server, client, halfTrip, Clock::time_point{},
                                        std::ref(down), std::cref(stopping));
        }
    }
};

// The relay binds to port 0 on loopback so the system picks a free port, which getsockname then
// reads. On any failure, port stays 0 and no acceptor thread runs.
DelayRelay::DelayRelay(int targetPort, int roundTripMs, double bytesPerSecond)
    : state_(new State(bytesPerSecond)) {
    state_->targetPort = targetPort;
    state_->roundTrip = std::chrono::milliseconds(roundTripMs);
    state_->halfTrip = state_->roundTrip / 2;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, SOMAXCONN) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) ::close(fd);
        return;
    }
    state_->listener = fd;
    state_->port = ntohs(address.sin_port);
    // state_ is fully set before the thread starts, and the thread reaches the state only through
    // this object, which outlives it because the destructor joins it.
    state_->acceptor = std::thread([this] { state_->Accept(); });
}

// Order matters here. Stopping first and joining the acceptor means no pair is added during the
// walk. The shutdowns wake pumps blocked in poll or recv before their threads are joined.
DelayRelay::~DelayRelay() {
    state_->stopping = true;
    if (state_->acceptor.joinable()) state_->acceptor.join();
    if (state_->listener >= 0) ::close(state_->listener);
    for (State::Pair& pair : state_->pairs) {
        ::shutdown(pair.client, SHUT_RDWR);
        ::shutdown(pair.server, SHUT_RDWR);
        pair.toServer.join();
        pair.toClient.join();
        ::close(pair.client);
        ::close(pair.server);
    }
}

int DelayRelay::port() const { return state_->port; }

QString DelayRelay::BaseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1/").arg(state_->port);
}

int DelayRelay::Connections() const { return state_->connections.load(); }

}  // namespace portlex::test
