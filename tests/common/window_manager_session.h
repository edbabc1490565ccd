#pragma once

#include <sys/types.h>

#include <QString>
#include <QStringList>

namespace portlex::test {

// A window manager on the private X server (DISPLAY) for the lifetime of the object: one of
// twm (reparenting, no EWMH lists), openbox, icewm, fluxbox, metacity, matchbox and xfwm4 (the
// last in a D-Bus session of its own). ok() once it manages windows; it ends with this object,
// or with the X server.
class WindowManagerSession {
  public:
    // `folder` becomes its home, for the configuration it reads and writes.
    WindowManagerSession(const QString& name, const QString& folder);
    ~WindowManagerSession();
    WindowManagerSession(const WindowManagerSession&) = delete;
    WindowManagerSession& operator=(const WindowManagerSession&) = delete;

    // False also when it is not installed (see Installed()).
    bool ok() const { return managing_; }
    static bool Installed(const QString& name);

    // The window managers that tests on the display run under besides none: those named in
    // PORTLEX_TEST_WINDOW_MANAGERS (separated by commas), else twm, openbox and icewm.
    static QStringList UnderTest();

  private:
    bool WaitUntilManaging();

    pid_t group_ = 0;  // the process group it runs in
    bool managing_ = false;
};

}  // namespace portlex::test
