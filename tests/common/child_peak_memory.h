#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtGlobal>

#include <functional>

// The peak resident memory of a piece of work, measured in a forked child so that nothing the
// process held before, or freed since, counts. For tests and benchmarks.
namespace portlex::test {

struct ChildPeakMemory {
    bool ok = false;        // the child ran the work and ended by itself with true
    qint64 startBytes = 0;  // the child's peak when the work began (the parent's memory)
    qint64 peakBytes = 0;   // the child's peak when the work had ended
    qint64 Growth() const { return peakBytes - startBytes; }
};

// Runs `work` in a forked child (which ends with _exit: none of the caller's objects are
// destroyed there). `work` gives false when what it did went wrong.
inline ChildPeakMemory PeakMemoryInChild(const std::function<bool()>& work) {
    ChildPeakMemory result;
    int fds[2];
    if (::pipe(fds) != 0) return result;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return result;
    }
    if (child == 0) {
        ::close(fds[0]);
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        qint64 peaks[2] = {qint64(usage.ru_maxrss) * 1024, 0};
        bool ok = false;
        try {
            ok = work();
        } catch (...) {
            ok = false;
        }
        ::getrusage(RUSAGE_SELF, &usage);
        peaks[1] = qint64(usage.ru_maxrss) * 1024;
        const bool written = ::write(fds[1], peaks, sizeof peaks) == ssize_t(sizeof peaks);
        ::_exit(ok && written ? 0 : 1);
    }
    ::close(fds[1]);
    qint64 peaks[2] = {0, 0};
    const bool read = ::read(fds[0], peaks, sizeof peaks) == ssize_t(sizeof peaks);
    ::close(fds[0]);
    int status = 0;
    const bool ended =
        ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    result.ok = read && ended;
    result.startBytes = peaks[0];
    result.peakBytes = peaks[1];
    return result;
}

}  // namespace portlex::test
