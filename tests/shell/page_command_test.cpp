#include <gtest/gtest.h>

#include "shell/launcher/page_command.h"
#include "tests/common/test_environment.h"

namespace portlex {
namespace {

QString CommandAddress(const QString& framedText) {
    return QStringLiteral("quorinapp://") +
           QString::fromLatin1(framedText.toUtf8().toBase64().toBase64()) + u'/';
}

TEST(PageCommandTest, Decoding) {
    struct Case {
        QString address;
        bool decoded;
        QString command, argument;
    } cases[] = {
        {CommandAddress(QStringLiteral("\"quorin_upgrade,h/p.exe\"")), true, "quorin_upgrade",
         "h/p.exe"},
        {CommandAddress(QStringLiteral("\"quorin_upgrade\th/p,1.exe\"")), true, "quorin_upgrade",
         "h/p,1.exe"},
        {CommandAddress(QStringLiteral("[downloadfile_in_ie]")), true, "downloadfile_in_ie", ""},
        {QStringLiteral("QUORINAPP://"), false, "", ""},
        {CommandAddress(QStringLiteral("x")), false, "", ""},
        {QStringLiteral("http://h/quorinapp://"), false, "", ""},
    };
    // The cases expect three things. The first comma or tab ends the command, and later commas
    // stay in the argument ("h/p,1.exe"). Quotes or brackets may frame the text. An unframed text,
    // the bare upper-case scheme, or the scheme inside another address decodes to nothing.
    for (const Case& c : cases) {
        const std::optional<PageCommand> command = DecodePageCommand(c.address);
        ASSERT_EQ(command.has_value(), c.decoded) << c.address.toStdString();
        if (!command) continue;
        EXPECT_EQ(command->command, c.command);
        EXPECT_EQ(command->argument, c.argument);
    }
}

class RecordingPageHost : public PageCommandHost {
  public:
    void OpenInBrowserWindow(const QString& address) override { opened << address; }
    void DownloadSelfUpgrade(const QString& address) override { downloads << address; }
    void VerboseLog(const QString&) override {}
    QStringList opened, downloads;
};

TEST(PageCommandTest, OnlyTopLevelPagesOfAllowedHostsCommand) {
    test::WriteSettings({QStringLiteral("cloud/host=cloud.test")});
    RecordingPageHost host;
    const QString upgrade =
        CommandAddress(QStringLiteral("\"QUORIN_UPGRADE,http://cloud.test/p\""));
    const QString page = QStringLiteral("http://cloud.test/cloud/openlogin.jsp");

    // A plain address is no command, so the handler leaves the navigation alone and returns false.
    // The upgrade command, written here in upper case, is still reported as handled with the
    // second argument false or from another host's page, but nothing is downloaded there.
    EXPECT_FALSE(
        HandleLoginPageNavigation(QStringLiteral("http://cloud.test/next"), true, page, host));
    EXPECT_TRUE(HandleLoginPageNavigation(upgrade, false, page, host));
    EXPECT_TRUE(
        HandleLoginPageNavigation(upgrade, true, QStringLiteral("http://evil.test/"), host));
    EXPECT_TRUE(host.downloads.isEmpty());
    // Only the call from the cloud host's own page with the flag true passes the text after the
    // comma on as a download address.
    EXPECT_TRUE(HandleLoginPageNavigation(upgrade, true, page, host));
    EXPECT_EQ(host.downloads, QStringList{QStringLiteral("http://cloud.test/p")});
    // A single-quoted frame is accepted as well; this command leaves exactly one address in
    // opened.
    EXPECT_TRUE(HandleLoginPageNavigation(CommandAddress(QStringLiteral("'downloadfile_in_ie'")),
                                          true, page, host));
    EXPECT_EQ(host.opened.size(), 1);
    // Settings are written back empty so the cloud host does not reach later tests.
    test::WriteSettings({});
}

}  // namespace
}  // namespace portlex
