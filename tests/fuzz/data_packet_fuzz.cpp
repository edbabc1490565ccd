// A table answer: rewritten and loaded as an XML data packet.
#include "foundation/data_packet.h"
#include "foundation/error.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    portlex::fuzz::Setup();
    portlex::TDataPacketTable table;
    try {
        // A load rejected with portlex::Error ends the input quietly, so only crashes and
        // sanitizer reports are findings.
        portlex::LoadDataPacket(portlex::fuzz::Bytes(data, size), table);
        // Every cell is read back by row and field name, so lookup runs on each table the load
        // accepted.
        for (qsizetype row = 0; row < table.RowCount(); ++row) {
            for (const portlex::TDataPacketField& field : table.Fields())
                table.Value(row, field.name);
        }
    } catch (const portlex::Error&) {
    }
    return 0;
}
