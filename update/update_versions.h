#pragma once

#include <QString>

// Version texts of the update component: "a,b,c,d".
namespace portlex {

// The file version of the program's version record as "%d,%d,%d,%d"; empty without one.
QString GetFileVersionStr(const QString& path);

// The parts (cut at TAB, else at ",") left-padded with "0" to four characters and joined
// with "."; "3,0,0,1" gives "0003.0000.0000.0001". Longer parts stay as they are.
QString PadVersionStr(const QString& version);

// 0 for texts equal ignoring case; otherwise the case-insensitive comparison of the padded
// texts (below 0: a is older).
int CompareVersionStr(const QString& a, const QString& b);

}  // namespace portlex
