// A program file's version record, read from its ELF note.
#include <QFile>

#include "platform/elf_version_note.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static portlex::fuzz::Sandbox sandbox;
    sandbox.Reset(portlex::fuzz::Bytes(data, size));
    portlex::platform::ReadVersionNote(sandbox.input());
    return 0;
}
