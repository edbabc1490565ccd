/*
 * Answers questions about the process arguments: which switches are present, which protocol text
 * started the program, and what host and initparam a start text or the arguments themselves carry.
 * Each lookup scans the stored list in order and takes the first match.
 */
#include "shell/startup/launch_args.h"

#include <algorithm>

#include "foundation/text_helpers.h"
#include "platform/settings.h"

namespace portlex {
namespace {

bool AnyArgument(const QStringList& arguments, auto test) {
    return std::any_of(arguments.begin(), arguments.end(), test);
}

}  // namespace

bool LaunchArgs::HasUpgradeSwitch() const {
    return AnyArgument(arguments_, [](const QString& a) {
        return a.compare(QLatin1String("upgrade"), Qt::CaseInsensitive) == 0;
    });
}

bool LaunchArgs::HasCallFromSysSwitch() const {
    return AnyArgument(arguments_, [](const QString& a) {
        return a.compare(QLatin1String("callfromsys=2"), Qt::CaseInsensitive) == 0;
    });
}

bool LaunchArgs::HasHideSwitch() const {
    return AnyArgument(arguments_, [](const QString& a) { return a == QLatin1String("hide"); });
}

bool LaunchArgs::HasDebugSwitch() const {
    return AnyArgument(arguments_,
                       [](const QString& a) { return a.startsWith(QLatin1String("debug")); });
}

bool LaunchArgs::HasLocalBplSwitch() const {
    return AnyArgument(arguments_,
                       [](const QString& a) { return a.startsWith(QLatin1String("localbpl")); });
}

bool LaunchArgs::FindWithPrefix(const char* prefix, QString& argument) const {
    for (const QString& a : arguments_) {
        // The prefix test is case-sensitive, and the first matching argument wins; any later ones
        // are ignored.
        if (a.startsWith(QLatin1String(prefix))) {
            argument = a;
            return true;
        }
    }
    return false;
}

bool LaunchArgs::FindLoginArg(QString& argument) const {
    return FindWithPrefix(kLoginPrefix, argument);
}

bool LaunchArgs::FindActionArg(QString& argument) const {
    return FindWithPrefix(kActionPrefix, argument);
}

bool LaunchArgs::FindMessageArg(QString& argument) const {
    return FindWithPrefix(kMessagePrefix, argument);
}

QStringList LaunchArgs::ItemsOf(const QString& text, const QString& separator) const {
    // An empty text means the arguments themselves are searched, one item per argument.
    if (text.isEmpty()) return arguments_;
    QStringList items;
    SplitToList(text, separator, items, false);
    return items;
}

QString LaunchArgs::GetServerHost(const QString& text, const QString& separator) const {
    for (const QString& item : ItemsOf(text, separator)) {
        // The prefix test is case-sensitive, and mid(3) drops "ip=". Example: "ip=h1" gives "h1",
        // while "ip=" gives an empty host, which ServerHost then replaces with the public web
        // host.
        if (item.startsWith(QLatin1String("ip="))) return item.mid(3);
    }
    return platform::SettingText(platform::kCloudHost);
}

QString LaunchArgs::GetInitParamSuffix(const QString& text, const QString& separator) const {
    for (const QString& item : ItemsOf(text, separator)) {
        QString value = item;
        QString name;
        FetchToken(value, u'=', u'\0', name);
        // Example: "initparam=appid=5|userid=u1" gives "&initparam=appid=5|userid=u1", ready to
        // append to a login page address.
        if (name.compare(QLatin1String("initparam"), Qt::CaseInsensitive) == 0)
            return QStringLiteral("&initparam=") + value;
    }
    // Without an initparam item the suffix is empty, so nothing is appended to the address.
    return {};
}

bool LaunchArgs::IsInvisibleStart() const {
    QString unused;
    // A message text does not make the start invisible.
    return FindLoginArg(unused) || FindActionArg(unused);
}

}  // namespace portlex
