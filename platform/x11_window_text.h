#pragma once

#include <xcb/xcb.h>

#include <QByteArray>
#include <QString>

// The texts of window properties (WM_NAME, _NET_WM_NAME) as the programs that wrote them meant
// them, whatever the locale this program runs in.
namespace portlex::platform {

// The text of a property of `type` with 8-bit items: STRING (Latin-1), UTF8_STRING or
// COMPOUND_TEXT. Empty for another type.
QString DecodeWindowText(xcb_atom_t type, const QByteArray& bytes);

}  // namespace portlex::platform
