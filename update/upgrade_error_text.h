#pragma once

#include <QString>

namespace portlex {

// The error lines collected during one update run (empty = no error so far). The front end
// clears it when a run starts and reads it after the install. Process-wide.
extern QString UpgradeErrorText;

}  // namespace portlex
