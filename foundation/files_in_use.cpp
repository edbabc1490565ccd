#include "foundation/files_in_use.h"

#include "foundation/file_helpers.h"

namespace portlex {

FilesInUse::FilesInUse(const QStringList& paths) {
    for (const QString& path : paths) {
        const std::optional<bool> byItself = FileInUseByItself(path);
        if (!byItself) continue;
        byItself_.insert(path, *byItself);
        // Watched before the look: nothing opened after it goes unnoticed.
        if (!*byItself && !watch_.Add(path)) unwatched_.insert(path);
    }
    held_ = platform::HeldFiles::Read();
}

bool FilesInUse::InUse(const QString& path) {
    const auto found = byItself_.constFind(path);
    if (found == byItself_.constEnd()) return IsFileInUse(path);
    if (*found) return true;
    if (unwatched_.contains(path)) {
        // Nothing tells what happened to the file since the look: the round's look answers.
        if (lookIsOld_) LookAgain();
        const std::optional<bool> byItself = FileInUseByItself(path);
        return byItself && (*byItself || held_.Holds(path));
    }
    if (watch_.OpenedOrReplacedSince(path)) return IsFileInUse(path);
    return held_.Holds(path);
}

void FilesInUse::LookAgain() {
    watch_.Clear();
    held_ = platform::HeldFiles::Read();
    lookIsOld_ = false;
}

void FilesInUse::NextRound() { lookIsOld_ = true; }

}  // namespace portlex
