// The libraries a shared object needs and where it looks for them, read from its dynamic
// section before it is loaded.
#include <fcntl.h>

#include <QFile>

#include "platform/elf_dependencies.h"
#include "platform/unique_fd.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static portlex::fuzz::Sandbox sandbox;
    sandbox.Reset(portlex::fuzz::Bytes(data, size));
    const portlex::platform::UniqueFd fd(
        ::open(QFile::encodeName(sandbox.input()).constData(), O_RDONLY | O_CLOEXEC));
    if (fd.valid()) portlex::platform::ReadElfDependencies(fd.get());
    return 0;
}
