/*
 * Loads a data packet answer into a table while a TObjectBudget exists, handing the loader its
 * byte charge.
 */
#include "business/data_packet_answer.h"

#include "business/object_budget.h"
#include "foundation/data_packet.h"

namespace portlex {

void LoadDataPacketAnswer(const QByteArray& answer, TDataPacketTable& table) {
    const TObjectBudget budget;
    LoadDataPacket(answer, table, TObjectBudget::ChargeBytes);
}

}  // namespace portlex
