#pragma once

#include <sys/types.h>

#include <QString>

#include <map>
#include <set>
#include <utility>

#include "platform/x11_windows.h"

namespace portlex {

class TBizObject;

// One watched document file.
struct TWatchInfo {
    qint32 Tag = 0;
    TBizObject* Document = nullptr;  // the document whose file is watched; not owned
    QString Name;                    // file name without extension; the caption must contain it
    QString Path;
    QString FileTime;  // "yyyy-MM-dd hh:mm:ss" when registered
    platform::WindowId NotifyWindow = 0;
    platform::WindowId DocumentWindow = 0;  // 0 while none is known
    bool Changed = false;                   // the file's time differed when the window went away
    bool Closed = false;                    // the window is gone; message 1129 has been posted
    qint32 SearchCount = 0;
    qint32 RecheckFailures = 0;
    QString ImagePath;        // program that opened the file; empty when unknown
    pid_t WindowProcess = 0;  // the process of the document window; 0 when unknown

    // The registration's search for the window, run by the watch thread.
    bool Searching = false;
    qint32 RegistrationTries = 0;
    pid_t Opener = 0;  // 0 when unknown
    // Until a window is found: the windows (with their processes) that showed the name at the
    // first look at the display after the registration, and those that showed it later, each
    // with the number of the look that first saw it.
    using ShownWindow = std::pair<platform::WindowId, pid_t>;
    bool Looked = false;
    std::set<ShownWindow> ShownBefore;
    std::map<ShownWindow, quint64> Appeared;
};

// One queued reminder text.
struct TMsgInfo {
    qint32 Id = 0;
    QString Text;
    qint32 Value = 0;
};

}  // namespace portlex
