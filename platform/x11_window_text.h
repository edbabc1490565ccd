#pragma once

#include <xcb/xcb.h>

#include <QByteArray>
#include <QString>

// The texts of window properties (WM_NAME, _NET_WM_NAME) as the programs that wrote them meant
// them. COMPOUND_TEXT, which X toolkit and Motif programs write for names outside Latin-1, is
// converted by libX11.
namespace portlex::platform {

// Opens the connection through libX11 that the conversion needs, to the display `displayName`
// (the one the X11 stand-ins use); called once, when their connection is made. The atoms the
// conversion asks for are interned there at once, so that a conversion never waits for the
// server, nor notices when it has gone.
void ConnectWindowTextDecoder(const char* displayName);

// The text of a property of `type` with 8-bit items: STRING (Latin-1), UTF8_STRING or
// COMPOUND_TEXT. Empty for another type, or for COMPOUND_TEXT without that connection.
QString DecodeWindowText(xcb_atom_t type, const QByteArray& bytes);

}  // namespace portlex::platform
