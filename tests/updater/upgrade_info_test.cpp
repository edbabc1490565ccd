/*
 * Feeds hand-made upgrade-job XML to ReadUpgradeJob and checks the fields it fills. It covers how
 * the server address is normalised, how the proxy falls back to its defaults, how file entries are
 * parsed, how the text encoding is chosen, and that broken or DTD-bearing input raises Error.
 */
#include <gtest/gtest.h>

#include "foundation/error.h"
#include "tests/common/qt_printers.h"
#include "updater/upgrade_info.h"

namespace portlex::updater {
namespace {

// Wraps the given `other` content, and optional file elements before it, in a UTF-8 `files`
// document.
QByteArray Job(const QByteArray& other, const QByteArray& files = {}) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><files>" + files + "<other>" + other +
           "</other></files>";
}

TEST(ReadUpgradeJob, ReadsTheOtherElement) {
    struct Case {
        QByteArray other;
        QString serverUrl;
        QString proxyServer;
        int proxyPort;
    } cases[] = {
        {"<serverurl>http://h:8080/app/activex/</serverurl>", "http://h:8080/app/", "", 80},
        {"<serverurl>h/activex/x/ActiveX/</serverurl>", "http://h/x/ActiveX/", "", 80},
        {"<serverurl>HTTPS://h/app</serverurl>", "HTTPS://h/app", "", 80},
        {"<serverurl>h</serverurl><proxyserver></proxyserver><proxyport>81</proxyport>", "http://h",
         "", 80},
        {"<serverurl/><proxyserver>p</proxyserver><proxyport>abc</proxyport>", "http://", "p", 80},
        {"<proxyserver>p</proxyserver><proxyport>3128</proxyport>", "http://", "p", 3128},
    };
    for (const Case& c : cases) {
        const UpgradeJobInfo job = ReadUpgradeJob(Job(c.other));
        EXPECT_EQ(job.serverUrl, c.serverUrl) << c.other.constData();
        EXPECT_EQ(job.proxy.server, c.proxyServer) << c.other.constData();
        EXPECT_EQ(job.proxy.port, c.proxyPort) << c.other.constData();
    }
}

TEST(ReadUpgradeJob, ReadsFilesAndTheLaunchText) {
    const UpgradeJobInfo job = ReadUpgradeJob(
        Job("<serverurl>h</serverurl><entcode>e</entcode><callparam>portlex://login/?QUJD \"x y\""
            "</callparam><proxyserver>p</proxyserver><proxyport>8</proxyport><proxyusername>u"
            "</proxyusername><proxypassword>pw&amp;1</proxypassword>",
            "<basefile><docname>sub\\a.dll</docname><regtype>12</regtype><filesize>10</filesize>"
            "<crc>-5</crc><url>h/files/a.dll</url><guid> {G} </guid><iszip>2</iszip>"
            "<regname> a.dll </regname></basefile>"
            "<skipped><docname>no</docname></skipped>"
            "<basefile><docname>b</docname><regtype>x</regtype><crc>x</crc><iszip>02</iszip>"
            "<url>https://h/b</url></basefile>"));
    EXPECT_EQ(job.entCode, "e");
    EXPECT_EQ(job.callParam, "portlex://login/?QUJD \"x y\"");
    EXPECT_EQ(job.proxy.userName, "u");
    EXPECT_EQ(job.proxy.password, "pw&1");
    ASSERT_EQ(job.files.size(), 2);
    const JobFile& a = job.files[0];
    EXPECT_EQ(a.docName, "sub\\a.dll");
    EXPECT_EQ(a.regType, 12);
    EXPECT_EQ(a.fileSize, 10);
    EXPECT_EQ(a.crc, -5);
    EXPECT_EQ(a.url, "http://h/files/a.dll");
    EXPECT_EQ(a.guid, "{G}");
    EXPECT_TRUE(a.isZip);
    EXPECT_EQ(a.regName, "a.dll");
    const JobFile& b = job.files[1];
    EXPECT_EQ(b.regType, 0);
    EXPECT_EQ(b.crc, 0);
    EXPECT_EQ(b.fileSize, 0);
    EXPECT_FALSE(b.isZip);
    EXPECT_EQ(b.url, "https://h/b");
}

// With no XML declaration, the bytes are read as UTF-8, so the Chinese text survives.
TEST(ReadUpgradeJob, JobWithoutDeclarationIsUtf8) {
    const UpgradeJobInfo job = ReadUpgradeJob(
        QStringLiteral("<files><other><callparam>userid=张三</callparam></other></files>")
            .toUtf8());
    EXPECT_EQ(job.callParam, QStringLiteral("userid=张三"));
}

// Empty input, unclosed elements, an internal entity declaration and an external DTD each throw
// Error.
TEST(ReadUpgradeJob, RefusesBrokenXmlAndDocumentTypes) {
    const QByteArray bad[] = {
        "",
        "<files><other>",
        "<?xml version=\"1.0\"?><!DOCTYPE files [<!ENTITY x \"boom\">]>"
        "<files><other><callparam>&x;</callparam></other></files>",
        "<?xml version=\"1.0\"?><!DOCTYPE files SYSTEM \"file:///etc/passwd\"><files/>",
    };
    for (const QByteArray& xml : bad) {
        EXPECT_THROW(ReadUpgradeJob(xml), Error) << xml.constData();
    }
}

}  // namespace
}  // namespace portlex::updater
