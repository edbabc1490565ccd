#pragma once

#include <QString>

// Counts the hand-overs to the updater for one state of the main program's list entries, in
// the per-user store, so that an installed file that never matches its entry does not start
// the updater on every restart for ever.
namespace portlex {

inline constexpr char kSelfUpgradeGuardKey[] = "Software\\Tavrel\\SelfUpgrade";
inline constexpr int kMaxSelfUpgradeHandOvers = 3;

// False when the updater was already started kMaxSelfUpgradeHandOvers times in a row for the
// same entries (`entryKey` names them).
bool SelfUpgradeAllowed(const QString& entryKey);

// Counts one more hand-over for the entries; other entries start a new count.
void NoteSelfUpgradeHandOver(const QString& entryKey);

// The program matches the list: the count starts afresh.
void ClearSelfUpgradeGuard();

}  // namespace portlex
