#pragma once

#include <QByteArray>

#include "platform/settings.h"

// Service bodies travel as a ZIP archive holding one entry named "0". An empty body is
// never wrapped.
namespace portlex {

// The most bytes UnzipStream unpacks into memory (a service answer).
inline constexpr platform::SettingKey kMaxUnzipStreamBytes{"zip/max_stream_bytes", "268435456"};

// Replaces the content by a ZIP archive holding it as one deflated entry "0". True on
// success and for an empty stream, which stays empty; false on an error, with the stream
// unchanged.
bool ZipStream(QByteArray& stream);

// Replaces the archive by the data of its first entry, whatever its name. True on success
// and for an empty stream; false, with the stream unchanged, when it is no ZIP archive, has
// no entry, holds damaged data, unpacks to more than the limit, or its entry is neither
// stored nor deflated (the forms ZipStream writes) or is encrypted. The content is unpacked
// into one buffer of the entry's checked size. `maxBytes` above 0 lowers the limit.
bool UnzipStream(QByteArray& stream, qint64 maxBytes = 0);

}  // namespace portlex
