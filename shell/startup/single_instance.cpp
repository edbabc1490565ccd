/*
 * Finds the main window of a running copy of this program and passes a later start's arguments to
 * it. The arguments are joined with "&" into one text. An empty text only raises the window.
 * Otherwise the text is written into the shared product map when that map can be opened, its kind
 * is taken from its prefix, and the kind goes out as the wParam of the hand-over message.
 */
#include "shell/startup/single_instance.h"

#include <QFileInfo>

#include "foundation/secret_mask.h"
#include "foundation/shared_maps.h"
#include "foundation/version_info.h"
#include "platform/trace.h"

namespace portlex {

// The login prefix must open the text, while the message prefix may appear anywhere; login is
// tested first, so a text that starts with the login prefix and also holds a message part counts
// as login.
int HandOverKindOf(const QString& handOverText) {
    if (handOverText.startsWith(QLatin1String("portlex://login/?"))) return kHandOverLogin;
    if (handOverText.contains(QLatin1String("portlex://message/?"))) return kHandOverMessageText;
    return kHandOverOther;
}

// Example: {"a", "b"} gives "a&b", and {} gives an empty text, which makes
// HandOverToRunningInstance only raise the window.
QString HandOverText(const QStringList& arguments) { return arguments.join(u'&'); }

// Returns the first top-level window that matches both the class and this program's file path, so
// a window of the same class belonging to another program file is skipped.
platform::WindowId FindRunningMainWindow() {
    const QString ownProgram = ProgramFilePath();
    for (platform::WindowId window : platform::TopLevelWindows()) {
        if (platform::WindowClassName(window) != QLatin1String(kMainWindowClass)) continue;
        if (platform::WindowProgramPath(window) != ownProgram) continue;
        return window;
    }
    return 0;
}

bool HandOverToRunningInstance(const QStringList& arguments) {
    const platform::WindowId window = FindRunningMainWindow();
    if (window == 0) return false;

    const QString text = HandOverText(arguments);
    if (text.isEmpty()) {
        platform::ShowWindowNormal(window);
        platform::SetForegroundWindow(window);
        return true;
    }

    // A block that could not be opened is not written; the message still goes out.
    if (OpenProductMap()) WriteProductMap(text);
    const int kind = HandOverKindOf(text);
    if (kind == kHandOverLogin) {
        platform::SetTopmost(window, true);
        platform::SetTopmost(window, false);
        platform::HideWindow(window);
        platform::SetForegroundWindow(window);
    }
    platform::SendWindowMessage(window, kHandOverMessage, kind, 0);
    platform::Trace(platform::TraceArea::Start,
                    QStringLiteral("portlex-handed to the running instance (kind %1): %2")
                        .arg(kind)
                        .arg(MaskSecrets(text)));
    // Also reached when OpenProductMap failed.
    CloseProductMap();
    return true;
}

}  // namespace portlex
