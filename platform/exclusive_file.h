#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QString>

namespace portlex::platform {

// Creates `path` as a new file (never an existing one, never through a link) with `mode` and
// writes all of `content`. Returns 0, or the errno value of the failure (EEXIST when the path
// exists); a file that could not be written whole is removed again.
int WriteNewFile(const QString& path, const QByteArray& content, mode_t mode);

}  // namespace portlex::platform
