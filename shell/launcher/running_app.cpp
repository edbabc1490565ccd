/*
 * Looks up a running business application's window in the shared app map and passes text to it.
 * Each record is "appId;user;window" and both fields are matched ignoring case. The map is closed
 * before the records are examined.
 */
#include "shell/launcher/running_app.h"

#include "foundation/shared_maps.h"
#include "platform/code_page.h"

namespace portlex {

platform::WindowId FindRunningApp(const QString& appIdText, const QString& userId) {
    if (!OpenAppMap()) return 0;
    const QStringList records = ReadAppMapRecords(appIdText);
    CloseAppMap();
    for (const QString& record : records) {
        const QString appId = record.section(u';', 0, 0);
        const QString user = record.section(u';', 1, 1);
        bool ok = false;
        // A window field that is not an unsigned number sets ok to false, and the record is
        // skipped.
        const auto window = static_cast<platform::WindowId>(record.section(u';', 2, 2).toUInt(&ok));
        if (user.compare(userId, Qt::CaseInsensitive) != 0 ||
            appId.compare(appIdText, Qt::CaseInsensitive) != 0 || !ok)
            continue;
        // The first matching record whose window still exists wins; records with stale windows are
        // passed over.
        if (platform::WindowExists(window)) return window;
    }
    return 0;
}

void HandOverToRunningApp(platform::WindowId window, const QString& extraText) {
    // Setting topmost and then clearing it raises the window above the others without leaving it
    // pinned on top.
    platform::SetTopmost(window, true);
    platform::SetTopmost(window, false);
    platform::ShowWindowNormal(window);
    if (extraText.isEmpty()) return;
    const std::uint32_t atom = platform::AddGlobalAtom(platform::ToLegacy(extraText));
    platform::SendWindowMessage(window, kAppHandOverMessage, 0, static_cast<std::int32_t>(atom));
}

}  // namespace portlex
