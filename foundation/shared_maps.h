#pragma once

#include <QString>
#include <QStringList>

// The two named shared-memory blocks that carry short texts (legacy code page) between
// programs of the desktop. Each block is opened, used and closed within one routine.
namespace portlex {

inline constexpr char kProductMapName[] = "Quorin_MapName";
inline constexpr int kProductMapSize = 2048;
inline constexpr char kAppMapName[] = "Zephan_AppMapName";
inline constexpr int kAppMapSize = 2052;
inline constexpr int kMapTextOffset = 4;

// Product block: written by a second instance of portlex for the running one.
// The open reports a failure in a message box and returns false.
bool OpenProductMap();
// Writes the text's bytes at offset 4 and clears the rest of the block, so the text reads
// back exactly (up to its first zero byte). A text over 2044 bytes is cut on a character
// boundary. Does nothing when the block is not open.
void WriteProductMap(const QString& text);
// Closes the block; a block this process created is removed with it.
void CloseProductMap();

// Application block: "appid;userid;window|..." written by running business applications.
bool OpenAppMap();
// The text at offset 4 up to its first zero byte, at most 2048 bytes; empty when not open.
QString ReadAppMap();
// Every record whose first field equals `key` ignoring case, in block order.
QStringList ReadAppMapRecords(const QString& key);
void CloseAppMap();

}  // namespace portlex
