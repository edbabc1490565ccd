#include "business/watch/msg_thread.h"

#include <QByteArray>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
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

// What one pass of the watch thread knows: the windows the watches hold, the registrations
// still searching, those without a window, and one look at the display, taken when first
// needed.
class TMsgThread::Pass {
  public:
    // What the order in which windows appeared tells a registration without a window.
    struct Appearance {
        std::optional<WindowCandidate> window;  // the one that appeared first
        bool undecided = false;                 // which is whose cannot be told: none
    };

    // Made under the watch list's lock. A pass of the watch thread also notes, at its look,
    // which windows showed the name of each registration without a window, and when.
    Pass(TMsgThread& thread, bool watchThread)
        : windows_(*thread.windows_), looks_(watchThread ? &thread.looks_ : nullptr) {
        for (const auto& entry : thread.watches_.items) {
            if (entry->Closed) continue;
            if (entry->Searching && entry->Opener != 0)
                searching_.push_back({entry.get(), entry->Opener});
            if (entry->DocumentWindow != 0) Hold(entry->DocumentWindow, entry->Name);
            if (watchThread && (entry->Searching || entry->DocumentWindow == 0))
                windowless_.push_back(entry.get());
        }
    }

    DisplayLook& Look() {
        if (!look_) {
            look_.emplace(windows_, windows_.Scan());
            NoteAppearances();
        }
        return *look_;
    }
    // The windows showing the name, topmost first, but for those a watch holds while they
    // show its file: X gives the id of a destroyed window to a later one, often the next
    // document's window of the same viewer.
    std::vector<WindowCandidate> ShowingName(const QString& name) {
        std::vector<WindowCandidate> candidates = Look().ShowingName(name);
        std::erase_if(candidates, [this](const WindowCandidate& candidate) {
            return std::any_of(held_.begin(), held_.end(), [&](const Held& held) {
                return held.window == candidate.window &&
                       candidate.upperCaption.contains(held.upperName);
            });
        });
        return candidates;
    }
    // A registration took the window.
    void Took(const TWatchInfo* registration, WindowId window) {
        Hold(window, registration->Name);
        std::erase(windowless_, registration);
        appearances_.clear();
    }
    void Hold(WindowId window, const QString& name) {
        held_.push_back({window, name.toUpper()});
        appearances_.clear();
    }
    void SearchEnded(const TWatchInfo* registration) {
        std::erase_if(searching_, [registration](const Searching& searching) {
            return searching.registration == registration;
        });
    }
    // True when another registration still waits for the windows of its own opener, which
    // made the owner.
    bool OpenedForAnother(pid_t owner, const TWatchInfo* registration) {
        return std::any_of(searching_.begin(), searching_.end(), [&](const Searching& other) {
            return other.registration != registration && Look().IsOpenedBy(owner, other.opener);
        });
    }

    // Among the windows showing the name that appeared after the registration was made, that
    // no earlier registration without a window takes by this rule and that are not opened for
    // another registration: the one that appeared first (of those first seen at the same look,
    // the topmost). None where another registration without a window saw it appear too, and
    // with it another window no one has taken (shown now or not) that appeared no later for
    // both: which is whose cannot be told.
    Appearance FirstAppeared(const TWatchInfo& registration) {
        if (const auto known = appearances_.find(&registration); known != appearances_.end())
            return known->second;
        std::vector<WindowId> claimed;
        for (const TWatchInfo* earlier : windowless_) {
            if (earlier == &registration) break;
            if (const Appearance taken = FirstAppeared(*earlier); taken.window)
                claimed.push_back(taken.window->window);
        }
        auto untaken = [&](WindowId window, pid_t process) {
            return std::find(claimed.begin(), claimed.end(), window) == claimed.end() &&
                   std::none_of(held_.begin(), held_.end(),
                                [window](const Held& held) { return held.window == window; }) &&
                   (process == 0 || !OpenedForAnother(process, &registration));
        };
        std::optional<WindowCandidate> first;
        quint64 firstLook = 0;
        for (const WindowCandidate& candidate : ShowingName(registration.Name)) {
            const std::optional<quint64> look =
                AppearedAt(registration, candidate.window, candidate.owner);
            if (!look || !untaken(candidate.window, candidate.owner)) continue;
            if (!first || *look < firstLook) {
                first = candidate;
                firstLook = *look;
            }
        }
        Appearance appearance{first, false};
        for (const TWatchInfo* another : windowless_) {
            if (!first || another == &registration ||
                !AppearedAt(*another, first->window, first->owner))
                continue;
            for (const auto& [other, look] : registration.Appeared) {
                const auto [window, process] = other;
                if ((window == first->window && process == first->owner) || look > firstLook ||
                    !untaken(window, process))
                    continue;
                if (AppearedAt(*another, window, process)) appearance = {{}, true};
            }
        }
        appearances_[&registration] = appearance;
        return appearance;
    }

    static bool ShownBefore(const TWatchInfo& registration, const WindowCandidate& candidate) {
        return registration.ShownBefore.count({candidate.window, candidate.owner}) != 0;
    }
    static std::optional<quint64> AppearedAt(const TWatchInfo& registration, WindowId window,
                                             pid_t process) {
        const auto found = registration.Appeared.find({window, process});
        if (found == registration.Appeared.end()) return std::nullopt;
        return found->second;
    }

  private:
    struct Held {
        WindowId window;
        QString upperName;
    };
    struct Searching {
        const TWatchInfo* registration;
        pid_t opener;
    };

    // At a look of the watch thread: for each registration without a window, the windows
    // showing its name at its first look are those shown before; a window showing it later is
    // noted with the number of the look that first saw it.
    void NoteAppearances() {
        if (looks_ == nullptr) return;
        const quint64 look = ++*looks_;
        for (TWatchInfo* registration : windowless_) {
            const std::vector<WindowCandidate> shown = ShowingName(registration->Name);
            if (!registration->Looked) {
                registration->Looked = true;
                for (const WindowCandidate& candidate : shown)
                    registration->ShownBefore.insert({candidate.window, candidate.owner});
                continue;
            }
            for (const WindowCandidate& candidate : shown) {
                if (!ShownBefore(*registration, candidate))
                    registration->Appeared.emplace(
                        TWatchInfo::ShownWindow{candidate.window, candidate.owner}, look);
            }
        }
    }

  private:
    WindowSystem& windows_;
    quint64* looks_;  // the watch thread's count of looks; nullptr on another thread
    std::optional<DisplayLook> look_;
    std::vector<Held> held_;
    std::vector<Searching> searching_;
    std::vector<TWatchInfo*> windowless_;  // in the order of registration
    std::map<const TWatchInfo*, Appearance> appearances_;
};

// What a pass decides for one watch entry; applied under the list's lock.
struct TMsgThread::EntryOutcome {
    TWatchInfo* entry = nullptr;
    WindowId window = 0;
    pid_t process = 0;
    bool drop = false;   // taken out of the list without a message
    bool close = false;  // closed, with message 1129
};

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
        // A new registration is tried at once: its first look sees what showed the name
        // before its document's window could.
        if (registered) {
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
    std::vector<TWatchInfo*> searching;
    std::optional<Pass> pass;
    {
        auto guard = watches_.Guard();
        for (const auto& entry : watches_.items)
            if (entry->Searching) searching.push_back(entry.get());
        if (searching.empty()) return false;
        pass.emplace(*this, true);
    }
    std::vector<EntryOutcome> ended;
    bool stillSearching = false;
    // In the order of registration: of two names inside each other, the first takes its window.
    for (TWatchInfo* entry : searching) {
        const bool lastTry = ++entry->RegistrationTries >= kRegistrationTries;
        const std::optional<WindowCandidate> window = ChooseOpenedWindow(*entry, *pass, lastTry);
        if (!window && !lastTry) {
            stillSearching = true;
            continue;
        }
        entry->Searching = false;
        pass->SearchEnded(entry);
        EntryOutcome outcome{entry};
        if (window) {
            pass->Took(entry, window->window);
            entry->ShownBefore.clear();
            entry->Appeared.clear();
            outcome.window = window->window;
            outcome.process = window->owner;
        }
        ended.push_back(outcome);
    }
    {
        auto guard = watches_.Guard();
        for (const EntryOutcome& outcome : ended) {
            outcome.entry->DocumentWindow = outcome.window;
            outcome.entry->WindowProcess = outcome.process;
        }
    }
    for (const EntryOutcome& outcome : ended)
        DebugString(QStringLiteral("tavrel-AddWatchFile-") + QString::number(outcome.window));
    return stillSearching;
}

WindowId TMsgThread::FindDocumentWindow(const QString& name, pid_t process,
                                        const QString& imagePath) {
    std::optional<Pass> pass;
    {
        auto guard = watches_.Guard();
        pass.emplace(*this, false);
    }
    for (const WindowCandidate& candidate : pass->ShowingName(name)) {
        if (process != 0 && candidate.owner != process) continue;
        if (!imagePath.isEmpty() && pass->Look().ProgramPath(candidate.owner) != imagePath)
            continue;
        return candidate.window;
    }
    return 0;
}

std::optional<WindowCandidate> TMsgThread::ChooseOpenedWindow(TWatchInfo& entry, Pass& pass,
                                                              bool lastTry) {
    const std::vector<WindowCandidate> candidates = pass.ShowingName(entry.Name);
    auto first = [&candidates](const auto& accept) -> std::optional<WindowCandidate> {
        const auto found = std::find_if(candidates.begin(), candidates.end(), accept);
        if (found == candidates.end()) return std::nullopt;
        return *found;
    };
    auto shownBefore = [&entry](const WindowCandidate& c) { return Pass::ShownBefore(entry, c); };
    const pid_t opener = entry.Opener;
    if (opener == 0) {
        // Any window: a new one in the order the windows appeared, else one that was there.
        if (const Pass::Appearance appeared = pass.FirstAppeared(entry);
            appeared.window || appeared.undecided)
            return appeared.window;
        return first(shownBefore);
    }
    DisplayLook& look = pass.Look();
    // The opener's program changes when it execs the viewer: read it at each try.
    const QString program = look.ProgramPath(opener);
    if (!program.isEmpty()) entry.ImagePath = program;
    const bool openerEnded = program.isEmpty();
    auto ofOpenersProgram = [&](pid_t owner) {
        return openerEnded || look.ProgramPath(owner) == program;
    };
    auto ofAnother = [&](pid_t owner) { return pass.OpenedForAnother(owner, &entry); };

    if (auto own = first([&](const WindowCandidate& c) {
            return c.owner != 0 && look.IsOpenedBy(c.owner, opener);
        }))
        return own;
    // The viewer may hand the file to its running copy, or start detached from the opener.
    if (auto found = first([&](const WindowCandidate& c) {
            return c.owner != 0 && !shownBefore(c) && !ofAnother(c.owner) &&
                   ofOpenersProgram(c.owner);
        }))
        return found;
    if (!lastTry) return std::nullopt;
    // At the end: a new window of any process (a viewer that left the opener's tree, one in
    // a sandbox or on another machine, one whose process is not known) before one that
    // showed the name all along. Which new window is whose goes by the order in which they
    // appeared, never by which is on top.
    if (const Pass::Appearance appeared = pass.FirstAppeared(entry);
        appeared.window || appeared.undecided)
        return appeared.window;
    return first([&](const WindowCandidate& c) {
        return shownBefore(c) &&
               (c.owner == 0 || (!ofAnother(c.owner) && ofOpenersProgram(c.owner)));
    });
}

std::optional<WindowCandidate> TMsgThread::ChooseFollowingWindow(const TWatchInfo& entry,
                                                                 Pass& pass) {
    const pid_t process = entry.WindowProcess;
    const pid_t opener = entry.Opener;
    if (process == 0 && opener == 0) return std::nullopt;
    for (const WindowCandidate& candidate : pass.ShowingName(entry.Name)) {
        if (candidate.owner == 0) continue;
        if (candidate.owner == process ||
            (opener != 0 && pass.Look().IsOpenedBy(candidate.owner, opener)))
            return candidate;
    }
    return std::nullopt;
}

void TMsgThread::PollWatches() {
    std::vector<TWatchInfo*> polled;  // from the last to the first
    std::optional<Pass> pass;
    {
        auto guard = watches_.Guard();
        for (auto entry = watches_.items.rbegin(); entry != watches_.items.rend(); ++entry)
            if (!(*entry)->Closed && !(*entry)->Searching) polled.push_back(entry->get());
        if (polled.empty()) return;
        pass.emplace(*this, true);
    }
    std::vector<WindowId> known;
    for (const TWatchInfo* entry : polled)
        if (entry->DocumentWindow != 0) known.push_back(entry->DocumentWindow);
    const std::vector<std::optional<QString>> captions =
        known.empty() ? std::vector<std::optional<QString>>() : windows_->Captions(known);

    std::vector<EntryOutcome> outcomes;
    size_t nextCaption = 0;
    for (TWatchInfo* entry : polled) {
        EntryOutcome& outcome =
            outcomes.emplace_back(EntryOutcome{entry, entry->DocumentWindow, entry->WindowProcess});
        if (entry->DocumentWindow == 0) {
            if (entry->SearchCount >= kPollSearches) {
                outcome.drop = true;
                continue;
            }
            // The registration's rule still holds: another program's window is not taken.
            const std::optional<WindowCandidate> found = ChooseOpenedWindow(*entry, *pass, true);
            ++entry->SearchCount;
            if (found) {
                pass->Took(entry, found->window);
                entry->ShownBefore.clear();
                entry->Appeared.clear();
                outcome.window = found->window;
                outcome.process = found->owner;
            }
            continue;
        }
        if (Recheck(*entry, captions[nextCaption++], *pass, outcome) != 0) continue;
        DebugString(QStringLiteral("tavrel-HintFileClosed-") + entry->Path);
        bool changed = !SameFileTimeText(entry->Path, entry->FileTime);
        if (changed) {
            Wait(kRetryWaitMs);
            changed = !SameFileTimeText(entry->Path, entry->FileTime);
        }
        entry->Changed = changed;
        if (changed || entry->RecheckFailures > kRecheckFailuresAllowed) outcome.close = true;
    }

    std::vector<platform::WindowNotification> closed;
    {
        auto guard = watches_.Guard();
        for (const EntryOutcome& outcome : outcomes) {
            if (outcome.drop) {
                std::erase_if(watches_.items,
                              [&](const auto& entry) { return entry.get() == outcome.entry; });
                continue;
            }
            outcome.entry->DocumentWindow = outcome.window;
            outcome.entry->WindowProcess = outcome.process;
            if (!outcome.close) continue;
            outcome.entry->Closed = true;
            closed.push_back(
                {outcome.entry->NotifyWindow, kFileClosedMessage, qint64(outcome.window), 0});
        }
    }
    // The entries may be taken and freed from here on.
    for (const platform::WindowNotification& notification : closed)
        platform::PostNotification(notification.window, notification.message, notification.wParam,
                                   notification.lParam);
}

WindowId TMsgThread::RecheckWindow(TWatchInfo& entry) {
    std::optional<Pass> pass;
    {
        auto guard = watches_.Guard();
        pass.emplace(*this, true);
    }
    EntryOutcome outcome{&entry, entry.DocumentWindow, entry.WindowProcess};
    const WindowId window =
        Recheck(entry, windows_->Captions({entry.DocumentWindow}).front(), *pass, outcome);
    auto guard = watches_.Guard();
    entry.DocumentWindow = outcome.window;
    entry.WindowProcess = outcome.process;
    if (outcome.close) entry.Closed = true;
    return window;
}

WindowId TMsgThread::Recheck(TWatchInfo& entry, const std::optional<QString>& caption, Pass& pass,
                             EntryOutcome& outcome) {
    const WindowId window = entry.DocumentWindow;
    if (caption) {
        DebugString(QStringLiteral("tavrel-RefindWindow-pp-") + QString::number(window));
        DebugString(QStringLiteral("tavrel-RefindWindow-xx-") + *caption);
        if (CaptionShows(*caption, entry.Name)) return window;
    }
    // The window has closed or shows something else: a viewer's splash window gives way to
    // its main window, a program shows the file in another window.
    if (const std::optional<WindowCandidate> other = ChooseFollowingWindow(entry, pass)) {
        pass.Hold(other->window, entry.Name);
        outcome.window = other->window;
        outcome.process = other->owner;
        return other->window;
    }
    if (caption)
        ++entry.RecheckFailures;
    else
        outcome.close = true;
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
    QStringList looked;
    bool watched = false;
    WindowId window = 0;
    {
        auto guard = watches_.Guard();
        for (const auto& entry : watches_.items) {
            looked << entry->Path;
            if (entry->Closed || entry->Path.compare(path, Qt::CaseInsensitive) != 0) continue;
            watched = true;
            window = entry->DocumentWindow;
            break;
        }
    }
    for (const QString& lookedAt : looked)
        DebugString(QStringLiteral("tavrel-isWatchFile-") + lookedAt);
    if (!watched) return false;
    DebugString(QStringLiteral("tavrel-isWatchFile-") + path);
    // A registration still searching has no window to show yet.
    if (window != 0) {
        windows_->ShowNormal(window);
        windows_->BringToForeground(window);
    }
    return true;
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
