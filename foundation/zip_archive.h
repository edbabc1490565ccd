#pragma once

#include <zip.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "platform/settings.h"

// Reading ZIP archives with libzip: the handle, entry names and bounded entry reads shared
// by the stream and folder helpers.
namespace portlex::zip_detail {

struct ZipDiscard {
    void operator()(zip_t* zip) const { zip_discard(zip); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipDiscard>;

// Opens the archive held in `bytes` read-only; the bytes must outlive the handle. Null when
// they are not a ZIP archive.
ZipHandle OpenZipBuffer(const QByteArray& bytes);
ZipHandle OpenZipFile(const QString& path);

// The entry's name as stored: UTF-8 when the archive marks it so, otherwise the legacy
// code page. False when the entry cannot be read.
bool EntryName(zip_t* zip, zip_uint64_t index, QString& name);

// The stat of the first entry whose name (as EntryName reads it) `matches`; nullopt when
// none does. Entries whose name or stat cannot be read are passed over.
std::optional<zip_stat_t> FindEntryStat(zip_t* zip,
                                        const std::function<bool(const QString&)>& matches);

// Reads the whole entry through `write` in pieces. Fails when the data is damaged, when it
// holds more or fewer bytes than the entry declares, when more than `budget` bytes would be
// read (the budget is lowered by what was read), or when `write` returns false.
bool ReadEntry(zip_t* zip, zip_uint64_t index, qint64& budget,
               const std::function<bool(QByteArrayView)>& write);

}  // namespace portlex::zip_detail
