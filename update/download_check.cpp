/*
 * Compares a fetched file's CRC-32, then its size, with its upgrade entry, and raises a
 * language-table message at the first mismatch.
 */
#include "update/download_check.h"

#include "foundation/error.h"
#include "update/lang_strings.h"
#include "update/update_file_helpers.h"

namespace portlex {
namespace {

constexpr int kMsgCrcDiffers = 49;
constexpr int kMsgSizeDiffers = 50;

}  // namespace

void VerifyFetchedFile(const TUpgradeFile& entry) {
    const qint32 crc = GetFileCrc32(entry.TempPath);
    // CRC comes first, so a file that differs in both reports message 49.
    if (crc != entry.Crc)
        throw Error(LangText(kMsgCrcDiffers, {entry.TempPath, QString::number(entry.Crc), crc}));
    const qint64 size = GetFileSizeOf(entry.TempPath);
    if (size != entry.FileSize) {
        throw Error(
            LangText(kMsgSizeDiffers, {entry.TempPath, QString::number(entry.FileSize), size}));
    }
}

}  // namespace portlex
