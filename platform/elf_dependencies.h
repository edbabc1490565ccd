#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

// What a shared object's dynamic section asks of the loader.
namespace portlex::platform {

struct ElfDependencies {
    QList<QByteArray> needed;      // DT_NEEDED names, in order
    QList<QByteArray> searchPath;  // DT_RUNPATH split at ":", or DT_RPATH when it has none;
                                   // "$ORIGIN" left as written
};

// Reads them from the ELF file open at `fd` (with pread: the file offset stays). nullopt when
// it is no ELF file of this machine's class and byte order, or its dynamic section or the
// names it points to cannot be read whole. A file without a dynamic section needs nothing.
std::optional<ElfDependencies> ReadElfDependencies(int fd);

}  // namespace portlex::platform
