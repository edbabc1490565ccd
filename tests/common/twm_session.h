#pragma once

#include <sys/types.h>

#include <QString>

namespace portlex::test {

// twm on the private X server (DISPLAY) for the lifetime of the object: a reparenting window
// manager that keeps no EWMH lists, so the root's children are its frames. ok() once it
// manages windows; it ends with this object, or with the X server.
class TwmSession {
  public:
    // `folder` receives its configuration file.
    explicit TwmSession(const QString& folder);
    ~TwmSession();
    TwmSession(const TwmSession&) = delete;
    TwmSession& operator=(const TwmSession&) = delete;

    // False also when twm is not installed (see installed()).
    bool ok() const { return managing_; }
    static bool installed();

  private:
    bool WaitUntilManaging();

    pid_t pid_ = 0;
    bool managing_ = false;
};

}  // namespace portlex::test
