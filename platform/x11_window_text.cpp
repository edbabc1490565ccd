#include "platform/x11_window_text.h"

#include <atomic>

#include "platform/x11_display.h"

// After Qt's headers: Xlib defines macros such as None, Bool and Status.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace portlex::platform {
namespace {

// Never closed, as the X11 stand-ins' own connection.
std::atomic<Display*> textDisplay = nullptr;

}  // namespace

void ConnectWindowTextDecoder(const char* displayName) {
    if (textDisplay != nullptr) return;
    // Conversions run on the GUI thread and the document-window watch thread.
    XInitThreads();
    Display* display = XOpenDisplay(displayName);
    if (display == nullptr) return;
    // libX11 tells the text's type by these atoms; once interned, it finds them in its cache.
    char utf8String[] = "UTF8_STRING";
    char compoundText[] = "COMPOUND_TEXT";
    char* names[] = {utf8String, compoundText};
    Atom atoms[2] = {};
    if (XInternAtoms(display, names, 2, False, atoms) == 0) {
        XCloseDisplay(display);
        return;
    }
    textDisplay = display;
}

QString DecodeWindowText(xcb_atom_t type, const QByteArray& bytes) {
    if (bytes.isEmpty()) return {};
    if (type == XCB_ATOM_STRING) return QString::fromLatin1(bytes);
    X11Display& x11 = X11Display::Get();
    if (type == x11.Atom("UTF8_STRING")) return QString::fromUtf8(bytes);
    Display* display = textDisplay;
    if (type != x11.Atom("COMPOUND_TEXT") || display == nullptr) return {};
    XTextProperty property{};
    property.value = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.constData()));
    property.encoding = type;
    property.format = 8;
    property.nitems = static_cast<unsigned long>(bytes.size());
    char** list = nullptr;
    int count = 0;
    // A positive result counts characters libX11 could not convert and replaced.
    const int result = Xutf8TextPropertyToTextList(display, &property, &list, &count);
    if (result < 0 || list == nullptr) return {};
    QString text;
    for (int i = 0; i < count; ++i) text += QString::fromUtf8(list[i]);
    XFreeStringList(list);
    return text;
}

}  // namespace portlex::platform
