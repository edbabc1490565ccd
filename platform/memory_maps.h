#pragma once

#include <sys/types.h>

#include <QByteArray>

#include <optional>
#include <vector>

// The files a process has mapped into its memory, as /proc/<pid>/maps lists them.
namespace portlex::platform {

struct FileMapping {
    quintptr start = 0;
    quintptr end = 0;  // one past the last byte
    dev_t device = 0;
    ino_t inode = 0;
    QByteArray path;  // as the kernel shows it
};

// The file mappings of process `pid`, or of this process with 0; empty when they cannot be
// read. A stacked file system (overlayfs) shows the device and inode of the file below it.
std::vector<FileMapping> FileMappings(pid_t pid);

// The file this process has mapped at `address`; nullopt when no file is mapped there.
std::optional<FileMapping> FileMappedAt(const void* address);

}  // namespace portlex::platform
