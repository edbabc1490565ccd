/*
 * Tests LaunchArgs, which reads switches, protocol links and server items from the process
 * arguments. Tables show which spellings each switch accepts and which link kinds are found by
 * prefix. Further cases show how the ip and initparam items are picked out of a separated text, or
 * out of the arguments when that text is empty.
 */
#include <gtest/gtest.h>

#include "platform/settings.h"
#include "shell/startup/launch_args.h"

namespace portlex {
namespace {

LaunchArgs Args(std::initializer_list<const char*> items) {
    QStringList list;
    for (const char* item : items) list << QString::fromUtf8(item);
    return LaunchArgs(list);
}

// Matching differs by switch. UPGRADE matches in any case but not as upgrades. CallFromSys and
// localbpl match with a value attached. hide matches only in lower case. debug matches only in
// lower case, and it matches debugging as well.
TEST(LaunchArgsTest, Switches) {
    struct Case {
        LaunchArgs args;
        bool upgrade, callFromSys, hide, debug, localBpl;
    } cases[] = {
        {Args({"x", "UPGRADE"}), true, false, false, false, false},
        {Args({"upgrades"}), false, false, false, false, false},
        {Args({"CallFromSys=2"}), false, true, false, false, false},
        {Args({"Hide"}), false, false, false, false, false},
        {Args({"hide"}), false, false, true, false, false},
        {Args({"debugging", "localbpl=1"}), false, false, false, true, true},
        {Args({"Debug"}), false, false, false, false, false},
        {Args({}), false, false, false, false, false},
    };
    for (const Case& c : cases) {
        const QString label = c.args.arguments().join(u' ');
        EXPECT_EQ(c.args.HasUpgradeSwitch(), c.upgrade) << label.toStdString();
        EXPECT_EQ(c.args.HasCallFromSysSwitch(), c.callFromSys) << label.toStdString();
        EXPECT_EQ(c.args.HasHideSwitch(), c.hide) << label.toStdString();
        EXPECT_EQ(c.args.HasDebugSwitch(), c.debug) << label.toStdString();
        EXPECT_EQ(c.args.HasLocalBplSwitch(), c.localBpl) << label.toStdString();
    }
}

TEST(LaunchArgsTest, ProtocolTextsAndInvisibleStart) {
    const LaunchArgs args = Args({"hide", "portlex://message/?m", "portlex://action/?a"});
    QString found;
    EXPECT_TRUE(args.FindMessageArg(found));
    EXPECT_EQ(found, QStringLiteral("portlex://message/?m"));
    EXPECT_TRUE(args.FindActionArg(found));
    EXPECT_EQ(found, QStringLiteral("portlex://action/?a"));
    EXPECT_FALSE(args.FindLoginArg(found));
    // An action link makes the start invisible; a message link alone does not.
    EXPECT_TRUE(args.IsInvisibleStart());
    EXPECT_FALSE(Args({"PORTLEX://login/?x"}).IsInvisibleStart()) << "prefixes are case-sensitive";
    EXPECT_FALSE(Args({"portlex://message/?x"}).IsInvisibleStart());
}

// GetServerHost takes the first ip item, an empty value giving an empty host and no item the
// configured cloud host. GetInitParamSuffix finds initparam in any case and keeps its value only
// up to the separator.
TEST(LaunchArgsTest, ServerHostAndInitParam) {
    const LaunchArgs none;
    const QString defaultHost = platform::SettingText(platform::kCloudHost);
    struct Case {
        const char* text;
        const char* host;  // nullptr: the default host
        const char* suffix;
    } cases[] = {
        {"a=1|ip=", "", ""},
        {"a=1", nullptr, ""},
        {"ip=10.0.0.5:80|ip=x", "10.0.0.5:80", ""},
        {"INITPARAM=userid=u|appid=3", nullptr, "&initparam=userid=u"},
        {"initparam", nullptr, "&initparam="},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(none.GetServerHost(text, QStringLiteral("|")),
                  c.host ? QString::fromUtf8(c.host) : defaultHost)
            << c.text;
        EXPECT_EQ(none.GetInitParamSuffix(text, QStringLiteral("|")), QString::fromUtf8(c.suffix))
            << c.text;
    }
    // Over the item "INITPARAM=userid=u|appid=3" as one argument the whole value is kept.
    EXPECT_EQ(Args({"INITPARAM=userid=u|appid=3"}).GetInitParamSuffix(QString(), QString()),
              QStringLiteral("&initparam=userid=u|appid=3"));
    // With empty text, the ip item is taken from the arguments instead.
    EXPECT_EQ(Args({"x", "ip=host"}).GetServerHost(QString(), QStringLiteral("|")),
              QStringLiteral("host"));
}

}  // namespace
}  // namespace portlex
