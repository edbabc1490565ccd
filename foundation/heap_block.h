#pragma once

#include <QtGlobal>

#include <algorithm>

// What the heap takes for what a program builds, for counting memory before it is built.
namespace portlex {

// The heap block that holds `bytes`: a word of bookkeeping, rounded up to 16 bytes.
inline qint64 HeapBlock(qint64 bytes) {
    return std::max<qint64>(32, (bytes + 8 + 15) & ~qint64(15));
}

// The block of a text of that many UTF-16 units: the shared header and the units with a
// terminator.
inline qint64 TextBlock(qint64 units) { return HeapBlock(16 + 2 * (units + 1)); }

}  // namespace portlex
