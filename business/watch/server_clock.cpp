/*
 * Tracks the server's current time from the login's server time, taken from `ServerTime`, plus
 * steady-clock time elapsed since that value was first seen; the mutex keeps the base consistent
 * across threads.
 */
#include "business/watch/server_clock.h"

#include <QDateTime>

#include <cmath>

#include "foundation/sys_vars.h"

namespace portlex {

ServerClock::ServerClock(SteadyNow steadyNow) : steadyNow_(std::move(steadyNow)) {}

DateTimeValue ServerClock::Now() {
    const DateTimeValue login = ServerTime.load();
    std::lock_guard lock(mutex_);
    const auto now = steadyNow_();
    // A changed login value resets the base, so elapsed time is counted only from when the new
    // value appeared.
    if (!seen_ || login != base_) {
        seen_ = true;
        base_ = login;
        baseAt_ = now;
    }
    const double elapsedSeconds = std::chrono::duration<double>(now - baseAt_).count();
    // A value counts days, so seconds are divided by 86400: 43200 s elapsed adds 0.5.
    return base_ + elapsedSeconds / 86400.0;
}

QString DateTimeValueText(DateTimeValue value) {
    const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
    return epoch.addMSecs(std::llround(value * 86400000.0))
        .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

}  // namespace portlex
