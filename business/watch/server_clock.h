#pragma once

#include <chrono>
#include <functional>
#include <mutex>

#include "foundation/text_helpers.h"

// The server's time now: the server time of the login (`ServerTime`, written once per login)
// plus the steady time elapsed since that value was first seen. A new login's value starts
// the count again.
namespace portlex {

class ServerClock {
  public:
    using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;
    explicit ServerClock(SteadyNow steadyNow = &std::chrono::steady_clock::now);

    DateTimeValue Now();

  private:
    SteadyNow steadyNow_;
    std::mutex mutex_;
    bool seen_ = false;
    DateTimeValue base_ = 0;
    std::chrono::steady_clock::time_point baseAt_;
};

// "yyyy-MM-dd hh:mm:ss" of a date-time value.
QString DateTimeValueText(DateTimeValue value);

}  // namespace portlex
