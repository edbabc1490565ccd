/*
 * Decodes a window property's text by its type atom: Latin-1 for STRING, UTF-8 for UTF8_STRING,
 * compound text through DecodeCompoundText, and empty for an empty value or any other type.
 */
#include "platform/x11_window_text.h"

#include "platform/compound_text.h"
#include "platform/x11_display.h"

namespace portlex::platform {

QString DecodeWindowText(xcb_atom_t type, const QByteArray& bytes) {
    if (bytes.isEmpty()) return {};
    if (type == XCB_ATOM_STRING) return QString::fromLatin1(bytes);
    X11Display& x11 = X11Display::Get();
    if (type == x11.Atom("UTF8_STRING")) return QString::fromUtf8(bytes);
    if (type == x11.Atom("COMPOUND_TEXT")) return DecodeCompoundText(bytes);
    return {};
}

}  // namespace portlex::platform
