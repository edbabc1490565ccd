#pragma once

#include <QByteArray>

namespace portlex {

class TDataPacketTable;

// Loads a data packet answer into the table within the object budget of its load (opening one
// when none is open): the rewritten packet, its document and the rows are charged before they
// are built, so a packet that would take more than the budget holds is refused with its error.
void LoadDataPacketAnswer(const QByteArray& answer, TDataPacketTable& table);

}  // namespace portlex
