#pragma once

#include "update/upgrade_file.h"

// The check every fetched file passes before it is installed, whether it was downloaded or
// copied from a good copy found on the machine.
namespace portlex {

// Raises Error with message 49 when the file at `TempPath` does not have the entry's CRC-32,
// with message 50 when it does not have its size.
void VerifyFetchedFile(const TUpgradeFile& entry);

}  // namespace portlex
