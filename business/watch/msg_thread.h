#pragma once

#include <sys/types.h>

#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "business/watch/display_look.h"
#include "business/watch/server_clock.h"
#include "business/watch/thread_lock.h"
#include "business/watch/watch_info.h"
#include "business/watch/window_system.h"

namespace portlex {

class TBizObject;
class TRNVMemo;

inline constexpr int kFileClosedMessage = 0x0400 + 105;  // 1129: wParam = document window
inline constexpr int kReminderMessage = 0x0400 + 106;    // 1130: wParam = queued text id

// The document-window watch thread. The GUI thread registers opened document files; once a
// second the thread looks whether each file's window is still there, and posts message 1129
// to the registering window when it has gone, the file's time has changed, or the window no
// longer shows the file. The receiver takes the entry with TakeWatchInfo. The thread also
// posts due reminders (message 1130 to `MainWindowHandle`) as queued texts.
//
// The watch list, the message queue and the reminder list each have their own lock, and no
// lock is held while the X server is asked: a call of the GUI thread never waits for a look
// at the display. Only the watch thread changes a watch entry that is not closed: the fields
// the GUI thread reads (the document window, closed) under the lock, the others without it.
// The GUI thread takes closed entries out.
class TMsgThread {
  public:
    // `windows` is not owned; nullptr: the X display.
    explicit TMsgThread(bool createSuspended, WindowSystem* windows = nullptr);
    // Stops the thread and waits for it, then frees the lists and what they hold.
    ~TMsgThread();
    TMsgThread(const TMsgThread&) = delete;
    TMsgThread& operator=(const TMsgThread&) = delete;

    // Starts a thread created suspended; nothing when it runs already.
    void Start();

    // Registers the file and returns at once; the watch thread then searches its window (see
    // SearchRegistrations). `process` is the program that opened the file (0: unknown: a
    // window of any program is taken). `document` is not owned. Always true.
    bool AddWatchFile(qint32 tag, TBizObject* document, const QString& fileTime, pid_t process,
                      WindowId notifyWindow, const QString& path);
    // One try of the window search for all registrations still searching, over one look at
    // the display (the thread runs one at once after a registration and then every 500 ms
    // while any searches, up to 60 per registration). The process of a window is the one the
    // X server names, else the window's _NET_WM_PID. At every try: a window of the opener or
    // of a process it started; else a new window of the program the opener runs (of any
    // program once the opener has ended) that no other searching registration's opener made.
    // At the last try also: a new window of any process, else one without a process or of
    // that program that already showed the name when the search began. "New": it did not
    // show the name at the first look after the registration. Among new windows whose process
    // does not tell, the one that appeared first (each look notes the windows it first sees)
    // that no earlier registration takes; none where another registration without a window
    // saw it and another window no one took appear no later: which is whose cannot be told.
    // Else among equals the topmost. With the opener unknown, every try takes a new window
    // so, else one that was there. True while a registration still searches.
    bool SearchRegistrations();
    // The closed entry of that window, taken out of the list for the caller; nullptr when
    // there is none or the entry is still watched.
    std::unique_ptr<TWatchInfo> TakeWatchInfo(WindowId window);
    // Restores and raises the window of a watched, not closed file of that path (letter case
    // ignored); false when there is none.
    bool ActivateWatchedFile(const QString& path);
    // The first window, topmost first, whose caption (or a child's) contains the name,
    // letter case ignored; windows of this process, of another process than `process` (when
    // not 0), of another program than `imagePath` (when not empty) and windows that another
    // watch holds while they show its file are passed over. 0 when none.
    WindowId FindDocumentWindow(const QString& name, pid_t process, const QString& imagePath);

    // The watch thread's steps (a test may run them with the thread not started).
    //
    // One check of the reminder list: the first reminder due at the server's time becomes a
    // queued text, posted with message 1130.
    void CheckReminders();
    // Appends a queued text; ids start at 1 again whenever the queue was empty.
    qint32 QueueMessage(const QString& text, qint32 value);
    // One pass over the watch list: the captions of the known windows are read together, the
    // display is looked at once when an entry needs a window.
    void PollWatches();
    // The known window when it still shows the file; else, when it has closed or no longer
    // shows the file, another window showing it of the same process or of one the opener
    // started, which the entry then follows; 0 when none (the entry is then closed when its
    // window has closed).
    WindowId RecheckWindow(TWatchInfo& entry);

    // Adds a reminder (MemoName, StaTime "yyyy-MM-dd hh:mm:ss", Note); the thread owns it.
    void AddReminder(std::unique_ptr<TRNVMemo> reminder);
    // Takes the queued text of an id out of the queue (the receiver of message 1130).
    std::optional<TMsgInfo> TakeQueuedMessage(qint32 id);
    int WatchCount();

    // The wait before the file time is read again (on the watch thread); tests replace it.
    std::function<void(int milliseconds)> Wait;
    ServerClock Clock;

  private:
    class Pass;
    struct EntryOutcome;

    void Execute();
    // One try of a registration's search (see SearchRegistrations); the poll's searches for
    // a window the registration did not find are last tries.
    std::optional<WindowCandidate> ChooseOpenedWindow(TWatchInfo& entry, Pass& pass, bool lastTry);
    // A window showing the entry's file of the process of its window, or of one the opener
    // started.
    std::optional<WindowCandidate> ChooseFollowingWindow(const TWatchInfo& entry, Pass& pass);
    // RecheckWindow with the caption of the entry's window (nothing: the window has closed).
    WindowId Recheck(TWatchInfo& entry, const std::optional<QString>& caption, Pass& pass,
                     EntryOutcome& outcome);

    WindowSystem* windows_;
    std::unique_ptr<WindowSystem> ownWindows_;
    TListOfLock<TWatchInfo> watches_;
    TListOfLock<TMsgInfo> queue_;
    TListOfLock<TRNVMemo> reminders_;
    qint32 lastMessageId_ = 0;
    quint64 looks_ = 0;  // looks at the display by the watch thread

    std::mutex stopMutex_;
    std::condition_variable stopEvent_;
    bool stopRequested_ = false;
    bool registered_ = false;  // a registration waits for its first search
    std::thread thread_;
};

}  // namespace portlex
