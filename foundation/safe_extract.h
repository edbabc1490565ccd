#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

#include "platform/unique_fd.h"

// Writing names that come from outside (archive entries, package files) below a base folder
// without ever leaving it: every name is split into plain parts first, and every folder on the
// way is opened relative to its parent with O_NOFOLLOW, so a symbolic link already inside the
// base (or planted while unpacking) is refused instead of followed.
namespace portlex {

// The parts of a relative path from outside. "/" and "\" both separate; empty parts and "."
// drop out. nullopt when the name would not stay below its base: "..", a leading separator,
// a drive letter or any ":" in a part, a NUL character, or nothing left at all.
std::optional<QStringList> SafeRelativeParts(QStringView name);

// One folder, held open. Move-only; invalid after a failed open.
class SafeFolder {
  public:
    SafeFolder() = default;

    // The base folder the caller chose (its own path may pass links), created with its parents
    // when missing and `create` is set: with `exactMode` (not 0) each new folder gets exactly
    // that mode, else 0777 before the umask.
    static SafeFolder OpenBase(const QString& path, bool create, mode_t exactMode = 0);

    bool valid() const { return fd_.valid(); }
    int fd() const { return fd_.get(); }

    // The folder reached by `parts` below this one. Each part is opened with O_NOFOLLOW and
    // created when missing and `create` is set (mode as for OpenBase). Invalid when a part is
    // a link, a file, or cannot be opened or created.
    SafeFolder Descend(const QStringList& parts, bool create, mode_t exactMode = 0) const;

    // lstat of a plain name in this folder; false when it does not exist.
    bool Stat(const QString& name, struct stat& status) const;
    // True when `name` exists here as a real folder (not a link to one).
    bool HasFolder(const QString& name) const;

    // Creates a new file with a unique name starting with `prefix` (O_EXCL, O_NOFOLLOW) and
    // returns its descriptor, or -1; `name` receives the plain name.
    int CreateUniqueFile(const QString& prefix, mode_t mode, QString& name) const;
    // Moves `from` over `to`, both plain names in this folder. A link named `to` is replaced,
    // never followed; a folder named `to` is not replaced (false).
    bool Replace(const QString& from, const QString& to) const;
    // Removes the file (or link) `name`; true when it is gone.
    bool RemoveFile(const QString& name) const;
    // Writes `bytes` as the new file `name` (O_EXCL, O_NOFOLLOW, mode 0600); false with errno
    // set when it cannot be written whole.
    bool WriteNewFile(const QString& name, QByteArrayView bytes) const;
    // The file `name` (never through a link) when it holds at most `limit` bytes; empty when it
    // cannot be read or is longer.
    QByteArray ReadSmallFile(const QString& name, qsizetype limit = 4096) const;

  private:
    explicit SafeFolder(int fd) : fd_(fd) {}
    platform::UniqueFd fd_;
};

// Moves the file `fromName` of `from` over `toName` of `to` (plain names). A link named
// `toName` is replaced, never followed; a folder there is not replaced (false).
bool MoveFile(const SafeFolder& from, const QString& fromName, const SafeFolder& to,
              const QString& toName);

// The file name and its folder's parts for a relative entry path: nullopt when unsafe or when
// it names no file (only folders).
struct SafeEntryPath {
    QStringList folder;
    QString name;
};
std::optional<SafeEntryPath> SafeRelativeFile(QStringView name);

// Writes `bytes` as the file at the relative `name` below `base`: folders on the way are
// created without following links, the data goes to a new file beside the target and is moved
// over it only when complete. False (nothing replaced) on any failure.
bool SafeWriteFile(const QString& base, QStringView name, QByteArrayView bytes, mode_t mode = 0666);

}  // namespace portlex
