// A zlb archive from outside: opened, listed and extracted with and without entry folders.
#include "foundation/error.h"
#include "foundation/zlb_archive.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static portlex::fuzz::Sandbox sandbox;
    sandbox.Reset(portlex::fuzz::Bytes(data, size));
    // Two passes over the same input, the first without entry folders or CRC checks and the second
    // with both, so each setting is reached.
    for (const bool withPath : {false, true}) {
        try {
            portlex::TZLBArchive archive;
            archive.ExtractWithPath = withPath;
            archive.CheckCRC = withPath;
            if (!archive.OpenArchive(sandbox.input())) continue;
            for (int i = 0; i < archive.GetFileCount(); ++i) {
                portlex::TZLBFileRecord record;
                archive.GetFileRecord(i, record);
                // Decoding alone, then again as the FindFile key, reaches both the decoder and the
                // lookup for every record's name.
                portlex::TZLBArchive::DecodeArchiveName(record.name);
                archive.FindFile(portlex::TZLBArchive::DecodeArchiveName(record.name));
            }
            archive.ExtractFiles(sandbox.target());
        } catch (const portlex::Error&) {
        }
        // Runs after each pass, whether it ended normally, by continue or through a caught Error.
        sandbox.Check();
    }
    QString first;
    portlex::ExtractFirstFromZlb(sandbox.input(), sandbox.target(), first);
    sandbox.Check();
    return 0;
}
