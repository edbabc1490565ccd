// An upload's resume record from the per-user store: read, and what it reads writes and
// reads back the same.
#include <cstdlib>

#include "business/transfer/upload_record.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace portlex;
    fuzz::Setup();
    const std::optional<UploadRecord> record = UploadRecord::Parse(fuzz::Text(data, size));
    if (!record) return 0;
    if (record->size < 0) std::abort();
    const std::optional<UploadRecord> again = UploadRecord::Parse(record->Text());
    if (!again || again->done != record->done || again->fileTime != record->fileTime ||
        !again->Matches(record->fileTime, record->size, record->crc32) ||
        again->tempName != record->tempName)
        std::abort();
    return 0;
}
