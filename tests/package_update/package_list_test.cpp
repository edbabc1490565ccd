/*
 * Unit tests for the text parsers of the package updater. ParsePackageList turns files-info text
 * into TUpgradeFile records with download and install paths, and reports names that leave the
 * install folder. DecodePackageParams unpacks the base64 parameter text, and IsPlainCompId and
 * PackageServerUrlOf check the company id and the server address. Every test works on literal
 * strings only.
 */
#include <gtest/gtest.h>

#include "shell/package_update/package_list.h"
#include "shell/package_update/package_params.h"
#include "tests/common/qt_printers.h"

namespace portlex {
namespace {

// Ends in "/", so LocalPath is this text with the listed name appended.
const QString kFolder = QStringLiteral("/pkg/ACME/");

TEST(PackageListTest, RecordFieldsAndDerivedPaths) {
    // Fields run name, revision, size, time, zip flag, RegName, Guid, RegType, CRC. RegName and
    // Guid are trimmed, and the server address gains a "/" before the name.
    const PackageList list = ParsePackageList(
        QStringLiteral("app.zip|3|1000|t|2| a.so | {G} |4|-1234;sub\\tool.ex_|1|x|t|0|||y|12|34;"
                       "lib.zip|1|5|t|1|||5|7"),
        QStringLiteral("srv/activex"), kFolder);
    ASSERT_EQ(list.records.size(), 3);
    EXPECT_TRUE(list.unsafeName.isNull());
    const TUpgradeFile& app = list.records[0];
    EXPECT_EQ(app.DocName, QStringLiteral("app.zip"));
    EXPECT_EQ(app.DocRev, QStringLiteral("3"));
    EXPECT_EQ(app.FileSize, 1000);
    EXPECT_EQ(app.FileTime, QStringLiteral("t"));
    EXPECT_TRUE(app.IsZip);
    EXPECT_EQ(app.RegName, QStringLiteral("a.so"));
    EXPECT_EQ(app.Guid, QStringLiteral("{G}"));
    EXPECT_EQ(app.RegType, 4);
    EXPECT_EQ(app.Crc, -1234);
    EXPECT_EQ(app.SrcUrl, QStringLiteral("srv/activex/app.zip"));
    EXPECT_EQ(app.LocalPath, kFolder + QStringLiteral("app.zip"));

    // Not numbers read 0; the CRC-32 is the rest of the record, "|" and all.
    const TUpgradeFile& tool = list.records[1];
    EXPECT_EQ(tool.FileSize, 0);
    EXPECT_FALSE(tool.IsZip);
    EXPECT_EQ(tool.RegType, 0);
    EXPECT_EQ(tool.Crc, 0);
    // The backslash becomes "/" and the ".ex_" ending is dropped, so sub\tool.ex_ installs as
    // sub/tool.
    EXPECT_EQ(tool.LocalPath, kFolder + QStringLiteral("sub/tool"))
        << "installed at its listed path; \".ex_\" is a program";
    EXPECT_FALSE(list.records[2].IsZip) << "only \"2\" marks a package";
    // programIndex is the record with RegType 4 and libraryIndex the one with RegType 5.
    EXPECT_EQ(list.programIndex, 0);
    EXPECT_EQ(list.libraryIndex, 2);
}

TEST(PackageListTest, ShortAndEmptyRecords) {
    const PackageList bare =
        ParsePackageList(QStringLiteral("readme.txt"), QStringLiteral("http://s/"), kFolder);
    ASSERT_EQ(bare.records.size(), 1);
    EXPECT_EQ(bare.records[0].DocName, QStringLiteral("readme.txt"));
    EXPECT_EQ(bare.records[0].SrcUrl, QStringLiteral("http://s/readme.txt"));
    EXPECT_EQ(bare.records[0].FileSize, 0);
    EXPECT_TRUE(bare.records[0].FileTime.isEmpty());
    // Stays -1 when no record has RegType 4.
    EXPECT_EQ(bare.programIndex, -1);

    EXPECT_TRUE(ParsePackageList(QString(), QStringLiteral("s"), kFolder).records.isEmpty());
    // Empty records around and between ";" are dropped, leaving a and b.
    EXPECT_EQ(
        ParsePackageList(QStringLiteral(";a;;b;"), QStringLiteral("s"), kFolder).records.size(), 2);
    // A CRC-32 beyond 32 bits is not a number of the list.
    EXPECT_EQ(ParsePackageList(QStringLiteral("a|1|9999999999|t|0|||0|4294967295"),
                               QStringLiteral("s"), kFolder)
                  .records[0]
                  .Crc,
              0);
}

TEST(PackageListTest, NamesThatLeaveTheirFolderAreReported) {
    // Each bad record follows a harmless fine.txt record, so a bad name is caught in any position.
    // A RegName that climbs out or is absolute counts as well as a bad file name.
    const char* const unsafe[] = {
        "../x.zip|1|1|t|0|||4|1",
        "/etc/passwd|1|1|t|0|||0|1",
        "a\\..\\..\\b|1|1|t|0|||0|1",
        "C:x|1|1|t|0|||0|1",
        "|1|1|t|0|||0|1",
        "ok.zip|1|1|t|0|..\\evil.so||2|1",
        "ok.zip|1|1|t|0|/tmp/x.so||2|1",
    };
    for (const char* record : unsafe) {
        const PackageList list = ParsePackageList(
            QStringLiteral("fine.txt;") + QLatin1String(record), QStringLiteral("s"), kFolder);
        EXPECT_FALSE(list.unsafeName.isNull()) << record;
    }
    EXPECT_TRUE(ParsePackageList(QStringLiteral("sub\\a.zip|1|1|t|0|x.so||2|1"),
                                 QStringLiteral("s"), kFolder)
                    .unsafeName.isNull());
    EXPECT_EQ(PathInFolder(kFolder, QStringLiteral("sub\\a.zip")), kFolder + "sub/a.zip");
    // An escaping name yields an empty QString instead of a path.
    EXPECT_EQ(PathInFolder(kFolder, QStringLiteral("../a")), QString());
}

TEST(PackageParamsTest, DecodingAndTheFourKeys) {
    const auto encode = [](const char* text) {
        return QString::fromLatin1(QByteArray(text).toBase64());
    };
    const auto params = DecodePackageParams(
        encode("compid=A&&serverurl=s=1&langid=1&filesinfo=f&IsLocal=2&compid=B"));
    ASSERT_TRUE(params);
    EXPECT_EQ(params->compId, QStringLiteral("A")) << "the first item of a name counts";
    EXPECT_EQ(params->serverUrl, QStringLiteral("s=1"));
    EXPECT_EQ(params->langId, QStringLiteral("1"));
    EXPECT_EQ(params->filesInfo, QStringLiteral("f"));
    EXPECT_EQ(params->isLocal, QStringLiteral("2"));
    // Legacy code page text.
    const auto chinese = DecodePackageParams(QString::fromLatin1(
        QByteArray("compid=A&serverurl=s&langid=1&filesinfo=\xD5\xC5.zip").toBase64()));
    ASSERT_TRUE(chinese);
    EXPECT_EQ(chinese->filesInfo, QStringLiteral("张.zip"));

    // Missing compid, missing langid, COMPID in capitals and empty text each make the decode fail.
    for (const char* text : {"serverurl=s&langid=1&filesinfo=f", "compid=A&serverurl=s&filesinfo=f",
                             "COMPID=A&serverurl=s&langid=1&filesinfo=f", ""}) {
        EXPECT_FALSE(DecodePackageParams(encode(text))) << text;
    }
}

TEST(PackageParamsTest, CompanyIdsAndServerAddresses) {
    for (const char* id : {"ACME", "a.b_c-9"})
        EXPECT_TRUE(IsPlainCompId(QString::fromUtf8(id))) << id;
    for (const char* id : {"", ".", "..", "a/b", "a\\b", "a b", "张", "a\nb"})
        EXPECT_FALSE(IsPlainCompId(QString::fromUtf8(id))) << id;

    const std::pair<const char*, const char*> urls[] = {
        {"srv/activex", "http://srv/"},
        {"https://srv:8443/app/activex/", "https://srv:8443/app/"},
        {"HTTP://srv/ActiveX/", "HTTP://srv/ActiveX/"},
        {"srv/activex/x/activex/", "http://srv/x/"},
    };
    for (const auto& [given, expected] : urls)
        EXPECT_EQ(PackageServerUrlOf(QString::fromLatin1(given)), QString::fromLatin1(expected))
            << given;
}

}  // namespace
}  // namespace portlex
