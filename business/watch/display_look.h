#pragma once

#include <sys/types.h>

#include <QHash>
#include <QString>

#include <vector>

#include "business/watch/window_system.h"

namespace portlex {

// A window that shows a document's name in one look at the display.
struct WindowCandidate {
    WindowId window = 0;
    QString upperCaption;
    pid_t owner = 0;  // 0 when unknown
};

// One look at the display for the document-window watch: which windows show a name and whose
// they are, with the programs and parents of their processes read once per look.
class DisplayLook {
  public:
    DisplayLook(WindowSystem& windows, const std::vector<ScannedWindow>& topLevels);

    // For each top-level window, topmost first: the window itself when its caption contains
    // the name (letter case ignored), else its first descendant, depth first, that does. The
    // owner is the process of that window, else the _NET_WM_PID of its top-level window (a
    // window manager's frame names none). Windows of this process are left out; an empty name
    // shows nowhere.
    std::vector<WindowCandidate> ShowingName(const QString& name) const;

    QString ProgramPath(pid_t process);
    // True when `process` is `opener` or was started by it (or by a process it started).
    bool IsOpenedBy(pid_t process, pid_t opener);

  private:
    struct Shown {
        WindowId window;
        QString upperCaption;
        pid_t process;
    };
    struct TopLevel {
        pid_t namedProcess;
        std::vector<Shown> shown;  // itself, then its descendants depth first
    };
    std::vector<TopLevel> topLevels_;
    WindowSystem& windows_;
    const pid_t self_;
    QHash<pid_t, QString> programs_;
    QHash<pid_t, pid_t> parents_;
};

}  // namespace portlex
