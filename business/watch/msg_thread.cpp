#include "business/watch/msg_thread.h"

#include <unistd.h>

#include <QByteArray>

#include <algorithm>
#include <chrono>
#include <utility>

#include "business/biz_texts.h"
#include "business/catalogue/rights_org_classes.h"
#include "foundation/file_helpers.h"
#include "foundation/folder_helpers.h"
#include "foundation/sys_vars.h"
#include "platform/notification_hub.h"
#include "platform/trace.h"

namespace portlex {
namespace {

constexpr int kReminderText = 2281;
constexpr int kRegistrationTries = 60;
constexpr int kRetryWaitMs = 500;
constexpr int kPollSearches = 5;
constexpr int kRecheckFailuresAllowed = 5;
constexpr auto kPollInterval = std::chrono::milliseconds(1000);
constexpr DateTimeValue kReminderCheckInterval = 10.0 / 86400.0;

void DebugString(const QString& text) { platform::Trace(platform::TraceArea::Other, text); }

bool CaptionShows(const QString& caption, const QString& name) {
    return caption.toUpper().contains(name.toUpper());
}

void SleepFor(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace

TMsgThread::TMsgThread(bool createSuspended, WindowSystem* windows)
    : Wait(&SleepFor), windows_(windows) {
    if (windows_ == nullptr) {
        ownWindows_ = std::make_unique<X11WindowSystem>();
        windows_ = ownWindows_.get();
    }
    if (!createSuspended) Start();
}

TMsgThread::~TMsgThread() {
    {
        std::lock_guard lock(stopMutex_);
        stopRequested_ = true;
    }
    stopEvent_.notify_all();
    if (thread_.joinable()) thread_.join();
    // The lists and what they hold go with the members, after the thread has ended.
}

void TMsgThread::Start() {
    if (thread_.joinable()) return;
    thread_ = std::thread([this] { Execute(); });
}

void TMsgThread::Execute() {
    using Steady = std::chrono::steady_clock;
    DateTimeValue lastCheck = 0;
    bool searching = false;
    Steady::time_point nextSearch;
    Steady::time_point nextPoll = Steady::now() + kPollInterval;
    std::unique_lock lock(stopMutex_);
    for (;;) {
        const Steady::time_point wake = searching ? std::min(nextSearch, nextPoll) : nextPoll;
        stopEvent_.wait_until(lock, wake, [this] { return stopRequested_ || registered_; });
        if (stopRequested_) break;
        const bool registered = std::exchange(registered_, false);
        lock.unlock();
        const Steady::time_point now = Steady::now();
        if (registered && !searching) {
            searching = true;
            nextSearch = now;
        }
        try {
            if (searching && now >= nextSearch) {
                nextSearch = now + std::chrono::milliseconds(kRetryWaitMs);
                searching = SearchRegistrations();
            }
            if (now >= nextPoll) {
                nextPoll = now + kPollInterval;
                const DateTimeValue serverNow = Clock.Now();
                if (serverNow - lastCheck > kReminderCheckInterval) {
                    lastCheck = serverNow;
                    CheckReminders();
                }
                PollWatches();
            }
        } catch (...) {
            // A failed pass is dropped; the next one runs at its time.
        }
        lock.lock();
    }
}

bool TMsgThread::AddWatchFile(qint32 tag, TBizObject* document, const QString& fileTime,
                              pid_t process, WindowId notifyWindow, const QString& path) {
    auto entry = std::make_unique<TWatchInfo>();
    entry->Tag = tag;
    entry->Document = document;
    entry->Path = path;
    entry->Name = ExtractNameWithoutExt(path, false);
    DebugString(QStringLiteral("tavrel-AddWatchFile-") + entry->Name);
    entry->NotifyWindow = notifyWindow;
    entry->FileTime = fileTime.isEmpty() ? GetFileTimeText(path) : fileTime;
    if (process != 0) entry->ImagePath = windows_->ProgramPath(process);
    entry->Opener = process;
    entry->Searching = true;
    // Every window that shows the name now: one of them may be another program's.
    SearchWindows(entry->Name, [&entry](pid_t owner, WindowId candidate) {
        entry->ShownBefore.push_back({candidate, owner});
        return false;
    });
    {
        auto guard = watches_.Guard();
        watches_.items.push_back(std::move(entry));
    }
    {
        std::lock_guard lock(stopMutex_);
        registered_ = true;
    }
    stopEvent_.notify_all();
    return true;
}

bool TMsgThread::SearchRegistrations() {
    auto guard = watches_.Guard();
    bool searching = false;
    // In the order of registration: of two names inside each other, the first takes its window.
    for (const auto& entry : watches_.items) {
        if (!entry->Searching) continue;
        const bool lastTry = ++entry->RegistrationTries >= kRegistrationTries;
        entry->DocumentWindow = FindOpenedWindow(*entry, lastTry);
        if (entry->DocumentWindow == 0 && !lastTry) {
            searching = true;
            continue;
        }
        entry->Searching = false;
        entry->ShownBefore.clear();
        DebugString(QStringLiteral("tavrel-AddWatchFile-") +
                    QString::number(entry->DocumentWindow));
    }
    return searching;
}

WindowId TMsgThread::FindDocumentWindow(const QString& name, pid_t process,
                                        const QString& imagePath) {
    return SearchWindows(name, [&](pid_t owner, WindowId) {
        if (process != 0 && owner != process) return false;
        return imagePath.isEmpty() || windows_->ProgramPath(owner) == imagePath;
    });
}

WindowId TMsgThread::FindOpenedWindow(TWatchInfo& entry, bool lastTry) {
    const pid_t opener = entry.Opener;
    if (opener == 0) return SearchWindows(entry.Name, [](pid_t, WindowId) { return true; });
    // The opener's program changes when it execs the viewer: read it at each try.
    const QString program = windows_->ProgramPath(opener);
    if (!program.isEmpty()) entry.ImagePath = program;
    const bool openerEnded = program.isEmpty();
    auto shownBefore = [&entry](pid_t owner, WindowId candidate) {
        return std::any_of(entry.ShownBefore.begin(), entry.ShownBefore.end(),
                           [&](const TWatchInfo::ShownWindow& shown) {
                               return shown.window == candidate && shown.process == owner;
                           });
    };
    // Another registration still waits for the windows of its own opener.
    auto openedForAnother = [&](pid_t owner) {
        return std::any_of(watches_.items.begin(), watches_.items.end(), [&](const auto& other) {
            return other.get() != &entry && other->Searching && other->Opener != 0 &&
                   IsOpenedBy(owner, other->Opener);
        });
    };
    if (const WindowId own = SearchWindows(entry.Name, [&](pid_t owner, WindowId) {
            return owner != 0 && IsOpenedBy(owner, opener);
        }))
        return own;
    const WindowId found = SearchWindows(entry.Name, [&](pid_t owner, WindowId candidate) {
        // The viewer may hand the file to its running copy, or start detached from the opener.
        return owner != 0 && !shownBefore(owner, candidate) && !openedForAnother(owner) &&
               (openerEnded || windows_->ProgramPath(owner) == program);
    });
    if (found != 0 || !lastTry) return found;
    return SearchWindows(entry.Name, [&](pid_t owner, WindowId) {
        return owner == 0 || (!openedForAnother(owner) &&
                              (openerEnded || windows_->ProgramPath(owner) == program));
    });
}

bool TMsgThread::IsOpenedBy(pid_t owner, pid_t opener) {
    return owner == opener || IsStartedBy(owner, opener);
}

bool TMsgThread::IsStartedBy(pid_t process, pid_t ancestor) {
    constexpr int kMaxDepth = 64;
    for (int depth = 0; depth < kMaxDepth && process > 1; ++depth) {
        process = windows_->ParentProcessId(process);
        if (process == ancestor) return true;
    }
    return false;
}

WindowId TMsgThread::SearchWindows(
    const QString& name, const std::function<bool(pid_t owner, WindowId candidate)>& accept) {
    if (name.isEmpty()) return 0;
    auto guard = watches_.Guard();
    const pid_t self = ::getpid();
    // A window stays with its watch while it shows that watch's document. X gives the id of a
    // destroyed window to a later one, often the next document's window of the same viewer.
    auto watched = [this](WindowId window) {
        return std::any_of(watches_.items.begin(), watches_.items.end(), [&](const auto& e) {
            return !e->Closed && e->DocumentWindow == window &&
                   CaptionShows(windows_->Caption(window), e->Name);
        });
    };
    // Depth first: each child, then its own children, before the next sibling.
    std::function<WindowId(WindowId)> searchChildren = [&](WindowId parent) -> WindowId {
        for (WindowId child : windows_->ChildWindows(parent)) {
            if (CaptionShows(windows_->Caption(child), name)) return child;
            if (WindowId found = searchChildren(child)) return found;
        }
        return 0;
    };
    // The topmost window is examined too: on X11 it is often the document window itself.
    for (WindowId window : windows_->TopLevelWindows()) {
        pid_t owner = windows_->ProcessId(window);
        if (owner == self) continue;
        const WindowId candidate =
            CaptionShows(windows_->Caption(window), name) ? window : searchChildren(window);
        if (candidate == 0) continue;
        // A window manager's frame carries no process id; the program's window inside does.
        if (owner == 0 && candidate != window) {
            owner = windows_->ProcessId(candidate);
            if (owner == self) continue;
        }
        if (watched(candidate) || !accept(owner, candidate)) continue;
        return candidate;
    }
    return 0;
}

void TMsgThread::PollWatches() {
    auto guard = watches_.Guard();
    auto& items = watches_.items;
    for (size_t i = items.size(); i-- > 0;) {
        TWatchInfo& entry = *items[i];
        if (entry.Closed || entry.Searching) continue;
        if (entry.DocumentWindow == 0) {
            if (entry.SearchCount >= kPollSearches) {
                items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            // The registration's rule still holds: another program's window is not taken.
            entry.DocumentWindow = entry.Opener != 0 ? FindOpenedWindow(entry, true)
                                                     : FindDocumentWindow(entry.Name, 0, QString());
            ++entry.SearchCount;
            continue;
        }
        if (RecheckWindow(entry) != 0) continue;
        DebugString(QStringLiteral("tavrel-HintFileClosed-") + entry.Path);
        bool changed = !SameFileTimeText(entry.Path, entry.FileTime);
        if (changed) {
            Wait(kRetryWaitMs);
            changed = !SameFileTimeText(entry.Path, entry.FileTime);
        }
        entry.Changed = changed;
        if (entry.Closed || changed || entry.RecheckFailures > kRecheckFailuresAllowed) {
            entry.Closed = true;
            platform::PostNotification(entry.NotifyWindow, kFileClosedMessage, entry.DocumentWindow,
                                       0);
        }
    }
}

WindowId TMsgThread::RecheckWindow(TWatchInfo& entry) {
    auto guard = watches_.Guard();
    const WindowId window = entry.DocumentWindow;
    if (!windows_->Exists(window)) {
        entry.Closed = true;
        return 0;
    }
    const QString caption = windows_->Caption(window);
    DebugString(QStringLiteral("tavrel-RefindWindow-pp-") + QString::number(window));
    DebugString(QStringLiteral("tavrel-RefindWindow-xx-") + caption);
    if (CaptionShows(caption, entry.Name)) return window;
    const WindowId found = FindDocumentWindow(entry.Name, windows_->ProcessId(window), QString());
    if (found != 0) {
        entry.DocumentWindow = found;
        return found;
    }
    ++entry.RecheckFailures;
    return 0;
}

std::unique_ptr<TWatchInfo> TMsgThread::TakeWatchInfo(WindowId window) {
    auto guard = watches_.Guard();
    auto& items = watches_.items;
    // Two watches share an id when a window took over that of a closed one: hand the closed.
    auto found = std::find_if(items.begin(), items.end(), [window](const auto& e) {
        return e->Closed && e->DocumentWindow == window;
    });
    if (found == items.end()) return nullptr;
    std::unique_ptr<TWatchInfo> entry = std::move(*found);
    items.erase(found);
    return entry;
}

bool TMsgThread::ActivateWatchedFile(const QString& path) {
    auto guard = watches_.Guard();
    for (const auto& entry : watches_.items) {
        DebugString(QStringLiteral("tavrel-isWatchFile-") + entry->Path);
        if (entry->Closed || entry->Path.compare(path, Qt::CaseInsensitive) != 0) continue;
        DebugString(QStringLiteral("tavrel-isWatchFile-") + path);
        // A registration still searching has no window to show yet.
        if (entry->DocumentWindow != 0) {
            windows_->ShowNormal(entry->DocumentWindow);
            windows_->BringToForeground(entry->DocumentWindow);
        }
        return true;
    }
    return false;
}

void TMsgThread::CheckReminders() {
    QString text;
    {
        const QString now = DateTimeValueText(Clock.Now());
        auto guard = reminders_.Guard();
        auto& items = reminders_.items;
        auto due = std::find_if(items.begin(), items.end(),
                                [&now](const auto& memo) { return memo->StaTime < now; });
        if (due != items.end()) {
            text = BizText(kReminderText) + QStringLiteral("\r\n") + (*due)->MemoName +
                   QStringLiteral("\r\n") + (*due)->Note;
            items.erase(due);
        }
    }
    if (text.isEmpty()) return;
    const qint32 id = QueueMessage(text, 0);
    platform::PostNotification(MainWindowHandle, kReminderMessage, id, 0);
}

qint32 TMsgThread::QueueMessage(const QString& text, qint32 value) {
    auto guard = queue_.Guard();
    if (queue_.items.empty()) lastMessageId_ = 0;
    ++lastMessageId_;
    queue_.items.push_back(std::make_unique<TMsgInfo>(TMsgInfo{lastMessageId_, text, value}));
    return lastMessageId_;
}

std::optional<TMsgInfo> TMsgThread::TakeQueuedMessage(qint32 id) {
    auto guard = queue_.Guard();
    auto& items = queue_.items;
    auto found =
        std::find_if(items.begin(), items.end(), [id](const auto& info) { return info->Id == id; });
    if (found == items.end()) return std::nullopt;
    TMsgInfo info = **found;
    items.erase(found);
    return info;
}

void TMsgThread::AddReminder(std::unique_ptr<TRNVMemo> reminder) {
    auto guard = reminders_.Guard();
    reminders_.items.push_back(std::move(reminder));
}

int TMsgThread::WatchCount() {
    auto guard = watches_.Guard();
    return int(watches_.items.size());
}

}  // namespace portlex
