#include "shell/launcher/page_command.h"

#include "foundation/url_address.h"
#include "platform/trace.h"
#include "shell/start/start_text.h"

namespace portlex {

bool IsPageCommandAddress(const QString& address) {
    // 12 is the length of the prefix; a shorter address yields less than 12 characters and fails
    // the comparison.
    return address.left(12).compare(QLatin1String(kPageCommandPrefix), Qt::CaseInsensitive) == 0;
}

std::optional<PageCommand> DecodePageCommand(const QString& address) {
    if (!IsPageCommandAddress(address)) return std::nullopt;
    QString payload = address.mid(12);
    if (payload.endsWith(u'/')) payload.chop(1);
    QString text = DecodeStartPayload(payload);
    // Fewer than two characters cannot hold the two framing characters; with "[x]", for example,
    // "x" remains.
    if (text.size() < 2) return std::nullopt;
    text = text.mid(1, text.size() - 2);  // the framing characters
    qsizetype separator = text.indexOf(u'\t');
    // A TAB takes precedence over a comma: "a,b\tc" gives the command "a,b" and the argument "c".
    if (separator < 0) separator = text.indexOf(u',');
    // Without any separator the whole text is the command and the argument is empty.
    if (separator < 0) return PageCommand{text, QString()};
    return PageCommand{text.left(separator), text.mid(separator + 1)};
}

}  // namespace portlex

namespace portlex {

bool HandleLoginPageNavigation(const QString& address, bool topLevelFrame,
                               const QString& pageAddress, PageCommandHost& host) {
    if (!IsPageCommandAddress(address)) return false;
    if (!topLevelFrame || !IsAllowedAddress(pageAddress)) {
        platform::Trace(platform::TraceArea::Start,
                        QStringLiteral("portlex-page command ignored from ") + pageAddress);
        // Returning true still cancels the navigation; the command is only traced, never run.
        return true;
    }
    const std::optional<PageCommand> command = DecodePageCommand(address);
    // An undecodable command, like an unknown command word below, is cancelled with no effect.
    if (!command) return true;
    if (command->command.compare(QLatin1String("downloadfile_in_ie"), Qt::CaseInsensitive) == 0) {
        host.VerboseLog(QStringLiteral("接收到downloadfile_in_ie接口方法"));
        host.OpenInBrowserWindow(platform::SettingText(kInstallerAddress));
    } else if (command->command.compare(QLatin1String("quorin_upgrade"), Qt::CaseInsensitive) ==
               0) {
        host.VerboseLog(QStringLiteral("接收到quorin_upgrade接口方法"));
        host.DownloadSelfUpgrade(command->argument);
    }
    return true;
}

}  // namespace portlex
