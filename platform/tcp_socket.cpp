/*
 * A non-blocking TCP client. Connect() resolves the host through LookUp(), which resolves numeric
 * addresses directly and runs other lookups on a detached thread, then tries each address in turn.
 * Send() and Receive() call the system at once and fall back to Wait() only on EAGAIN. Every wait
 * runs in kSliceMs slices and calls RunIdleHook() once a slice has passed since the last call.
 * Close() bumps generation_, which each wait compares after the hook, so a hook that closes the
 * socket ends the operation in progress with Disconnected. Every failure is thrown as SocketError,
 * and Fail() closes the socket first.
 */
#include "platform/tcp_socket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMutex>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/system_error_text.h"

namespace portlex::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Guards both the process-wide hook and the lookup override. Readers copy the function under the
// lock and call the copy after releasing it, so a hook may call SetIdleHook() without deadlocking
// on this non-recursive mutex.
QMutex& HookMutex() {
    static QMutex mutex;
    return mutex;
}

IdleHook& ProcessHook() {
    static IdleHook hook;
    return hook;
}

// Keeps the fixed wording for refused, timed-out and reset connections. Any other errno gets the
// system text with a full stop added.
QString ErrorText(int error) {
    switch (error) {
        case ECONNREFUSED:
            return QStringLiteral("Connection refused.");
        case ETIMEDOUT:
            return QStringLiteral("Connection timed out.");
        case ECONNRESET:
        case EPIPE:
            return QStringLiteral("Connection reset by peer.");
        default:
            return SystemErrorText(error) + u'.';
    }
}

SocketError::Kind ErrorKind(int error) {
    switch (error) {
        case ECONNREFUSED:
            return SocketError::Kind::Refused;
        case ETIMEDOUT:
            return SocketError::Kind::TimedOut;
        case ECONNRESET:
        case EPIPE:
            return SocketError::Kind::Reset;
        default:
            return SocketError::Kind::Other;
    }
}

[[noreturn]] void ThrowTimedOut() {
    throw SocketError(SocketError::Kind::TimedOut, ETIMEDOUT,
                      QStringLiteral("Connection timed out."));
}

[[noreturn]] void ThrowDisconnected() {
    throw SocketError(SocketError::Kind::Disconnected, 0, QStringLiteral("Disconnected."));
}

NameLookup& LookupOverride() {
    static NameLookup lookup;
    return lookup;
}

// A name lookup that runs on a thread of its own, so that the caller can keep its event
// loop running and give up at its time-out; a lookup given up on frees its own result.
struct LookupJob {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    // Starts as a failure, so a job never filled in reads as not found.
    int result = EAI_FAIL;
    // Owned by the job until LookUp() takes it. If the caller gave up, the thread holds the last
    // reference and this destructor frees the list.
    addrinfo* list = nullptr;
    ~LookupJob() {
        if (list != nullptr) ::freeaddrinfo(list);
    }
};

}  // namespace

void SetNameLookup(NameLookup lookup) {
    QMutexLocker lock(&HookMutex());
    LookupOverride() = std::move(lookup);
}

void SetIdleHook(IdleHook hook) {
    QMutexLocker lock(&HookMutex());
    ProcessHook() = std::move(hook);
}

TcpSocket::~TcpSocket() { Close(); }

void TcpSocket::Close() {
    fd_.Close();
    ++generation_;
}

void TcpSocket::RunIdleHook() {
    // Stamped before the hook runs, so the next slice is measured from the start of the hook.
    lastIdle_ = Clock::now();
    if (hook_) {
        hook_();
        return;
    }
    const QCoreApplication* app = QCoreApplication::instance();
    // The process-wide hook runs only on the application's thread. A socket's own hook runs on any
    // thread.
    if (app == nullptr || QThread::currentThread() != app->thread()) return;
    IdleHook hook;
    {
        QMutexLocker lock(&HookMutex());
        hook = ProcessHook();
    }
    if (hook) hook();
}

void TcpSocket::Fail(int error) {
    // Closing first bumps the generation and leaves IsOpen() false before the exception leaves.
    Close();
    throw SocketError(ErrorKind(error), error, ErrorText(error));
}

bool TcpSocket::Wait(short events, int timeoutMs) {
    const auto start = Clock::now();
    const quint64 generation = generation_;
    for (;;) {
        // Each turn may run the hook and then polls for at most one slice. A close inside the
        // hook, or an invalid descriptor, ends the wait as Disconnected.
        if (Clock::now() - lastIdle_ >= std::chrono::milliseconds(kSliceMs)) {
            RunIdleHook();
            if (generation != generation_ || !fd_.valid()) ThrowDisconnected();
        }
        pollfd p{fd_.get(), events, 0};
        const int ready = ::poll(&p, 1, kSliceMs);
        // EINTR counts as an empty slice. Any ready result returns true, error and hang-up flags
        // included, and the following send/recv reports them.
        if (ready < 0 && errno != EINTR) Fail(errno);
        if (ready > 0) return true;
        // With timeoutMs 50, the check fails after about 20 and 40 ms and succeeds after about 60,
        // so time-outs round up to whole slices. A value of 0 or less never returns false.
        if (timeoutMs > 0 && Clock::now() - start >= std::chrono::milliseconds(timeoutMs)) {
            return false;
        }
    }
}

addrinfo* TcpSocket::LookUp(const QByteArray& host, quint16 port, int timeoutMs) {
    const QByteArray service = QByteArray::number(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    NameLookup lookup;
    {
        QMutexLocker lock(&HookMutex());
        lookup = LookupOverride();
    }
    // A numeric address needs no name server.
    addrinfo numericHints = hints;
    numericHints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    // The direct numeric path is skipped when an override is set, so the override sees every host,
    // numeric or not.
    if (!lookup && ::getaddrinfo(host.constData(), service.constData(), &numericHints, &found) == 0)
        return found;

    auto job = std::make_shared<LookupJob>();
    // The thread holds copies of its inputs and a share of the job, so it may outlive this call.
    std::thread([job, host, service, hints, lookup] {
        addrinfo* list = nullptr;
        const int result =
            lookup ? lookup(host, service, hints, &list)
                   : ::getaddrinfo(host.constData(), service.constData(), &hints, &list);
        std::lock_guard guard(job->mutex);
        job->result = result;
        job->list = list;
        job->done = true;
        job->finished.notify_all();
    }).detach();

    const auto start = Clock::now();
    const quint64 generation = generation_;
    for (;;) {
        if (Clock::now() - lastIdle_ >= std::chrono::milliseconds(kSliceMs)) {
            RunIdleHook();
            // Only the generation is checked here: no descriptor is open during the lookup.
            if (generation != generation_) ThrowDisconnected();
        }
        {
            std::unique_lock guard(job->mutex);
            if (job->finished.wait_for(guard, std::chrono::milliseconds(kSliceMs),
                                       [&] { return job->done; })) {
                // A failed lookup, or one returning no address, leaves the loop and is thrown as
                // HostNotFound.
                if (job->result != 0 || job->list == nullptr) break;
                addrinfo* list = job->list;
                // Cleared so the job's destructor leaves the list alone; the caller now owns it
                // and must freeaddrinfo() it.
                job->list = nullptr;
                return list;
            }
        }
        // A lookup given up on keeps running on its thread, and its result is freed when that
        // thread drops the job.
        if (timeoutMs > 0 && Clock::now() - start >= std::chrono::milliseconds(timeoutMs)) {
            throw SocketError(
                SocketError::Kind::TimedOut, ETIMEDOUT,
                QStringLiteral("Host lookup timed out: ") + QString::fromLatin1(host));
        }
    }
    throw SocketError(SocketError::Kind::HostNotFound, 0,
                      QStringLiteral("Host not found: ") + QString::fromLatin1(host));
}

void TcpSocket::Connect(const QByteArray& host, quint16 port, int timeoutMs) {
    Close();
    const auto start = Clock::now();
    addrinfo* found = LookUp(host, port, timeoutMs);
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, ::freeaddrinfo);
    if (timeoutMs > 0) {
        // The lookup's time counts against the connect time-out.
        const auto spent =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        // With 5000 ms and a 1200 ms lookup, 3800 ms remain. With a 6000 ms lookup, the floor of 1
        // keeps the value positive so that Wait() does not treat it as unlimited.
        timeoutMs = std::max(1, timeoutMs - static_cast<int>(spent.count()));
    }
    int lastError = ECONNREFUSED;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        const int fd =
            ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        fd_ = UniqueFd(fd);
        const int one = 1;
        ::setsockopt(fd_.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(fd_.get(), a->ai_addr, a->ai_addrlen) == 0) return;
        if (errno != EINPROGRESS) {
            lastError = errno;
            Close();
            continue;
        }
        // The rest of the time-out bounds this address alone. A time-out throws at once and tries
        // no further addresses.
        if (!Wait(POLLOUT, timeoutMs)) {
            Close();
            ThrowTimedOut();
        }
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(fd_.get(), SOL_SOCKET, SO_ERROR, &error, &length);
        if (error == 0) return;
        lastError = error;
        Close();
    }
    // When no address connects, the error of the last address tried is thrown.
    throw SocketError(ErrorKind(lastError), lastError, ErrorText(lastError));
}

bool TcpSocket::PeerClosed() {
    if (!fd_.valid()) return true;
    pollfd p{fd_.get(), POLLIN, 0};
    // A zero poll time-out only samples the current state. Nothing ready means still open.
    if (::poll(&p, 1, 0) <= 0) return false;
    if ((p.revents & (POLLERR | POLLNVAL)) != 0) return true;
    char c;
    // Peeking leaves the byte in the buffer, so pending data is neither consumed nor counted as
    // closed. A result of 0 is an orderly shutdown.
    const ssize_t n = ::recv(fd_.get(), &c, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0) return true;
    return n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
}

void TcpSocket::Send(const char* data, qsizetype size, int timeoutMs) {
    qsizetype sent = 0;
    while (sent < size) {
        if (!fd_.valid()) ThrowDisconnected();
        // MSG_NOSIGNAL makes a closed peer yield EPIPE instead of raising SIGPIPE. EPIPE maps to
        // Reset.
        const ssize_t n = ::send(fd_.get(), data + sent, size_t(size - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            // While data keeps flowing, Wait() is never reached, so the hook is run here between
            // chunks instead.
            if (Clock::now() - lastIdle_ >= std::chrono::milliseconds(kSliceMs)) {
                const quint64 generation = generation_;
                RunIdleHook();
                if (generation != generation_) ThrowDisconnected();
            }
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) Fail(errno);
        // timeoutMs bounds each wait for room, not the whole send.
        if (!Wait(POLLOUT, timeoutMs)) {
            Close();
            ThrowTimedOut();
        }
    }
}

qsizetype TcpSocket::Receive(char* buffer, qsizetype size, int timeoutMs) {
    for (;;) {
        if (!fd_.valid()) ThrowDisconnected();
        const ssize_t n = ::recv(fd_.get(), buffer, size_t(size), 0);
        if (n >= 0) {
            // The hook runs only after real data. A 0 (peer closed) is returned without it.
            if (n > 0 && Clock::now() - lastIdle_ >= std::chrono::milliseconds(kSliceMs)) {
                const quint64 generation = generation_;
                RunIdleHook();
                if (generation != generation_) ThrowDisconnected();
            }
            return n;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) Fail(errno);
        if (!Wait(POLLIN, timeoutMs)) {
            Close();
            ThrowTimedOut();
        }
    }
}

}  // namespace portlex::platform
