/*
 * Checks the folder and system helpers against fixed expectations: file names with or without
 * their extension, trailing slashes, making nested folders or raising Error, the form of new GUID
 * strings, the temporary folder and computer name, and the system library folder and library
 * version. The last test points the library folders at two temporary folders through
 * test::ScopedSettings, so the expected folder depends on IsWow64().
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "foundation/error.h"
#include "foundation/folder_helpers.h"
#include "foundation/system_info.h"
#include "tests/foundation/scoped_settings.h"

namespace portlex {
namespace {

TEST(FolderHelpersTest, NamesAndTrailingSlashes) {
    const struct Case {
        const char* path;
        bool keep;
        const char* name;
    } names[] = {
        {"/a/b/report.final.doc", false, "report.final"},
        {"/a/b/report.final.doc", true, "report.final.doc"},
        {"/a/b.d/readme", false, "readme"},
        {"plain", false, "plain"},
        {"/a/b/", false, ""},
    };
    // With keep false only the part after the last dot goes, so "report.final.doc" gives
    // "report.final". A dot in a folder name ("b.d") is not taken as an extension, and a path that
    // ends in a slash has an empty name.
    for (const Case& c : names)
        EXPECT_EQ(ExtractNameWithoutExt(QString::fromUtf8(c.path), c.keep),
                  QString::fromUtf8(c.name))
            << c.path;
    EXPECT_EQ(IncludeBackslash(QStringLiteral("/a/b")), QStringLiteral("/a/b/"));
    EXPECT_EQ(IncludeBackslash(QStringLiteral("/a/b/")), QStringLiteral("/a/b/"));
    // An empty path stays empty rather than becoming a lone slash.
    EXPECT_EQ(IncludeBackslash(QString()), QString());
}

TEST(FolderHelpersTest, ForceFolderOrRaise) {
    QTemporaryDir dir;
    const QString deep = dir.filePath(QStringLiteral("x/y/z"));
    ForceFolderOrRaise(deep);
    EXPECT_TRUE(QFileInfo(deep).isDir());
    ForceFolderOrRaise(deep);  // already there

    // A plain file here means no folder can be made beneath it, so the call must raise, and the
    // error text carries the full path that was asked for.
    QFile(dir.filePath(QStringLiteral("file"))).open(QIODevice::WriteOnly);
    const QString underFile = dir.filePath(QStringLiteral("file/sub"));
    try {
        ForceFolderOrRaise(underFile);
        ADD_FAILURE() << "no error raised";
    } catch (const Error& error) {
        EXPECT_EQ(error.text(), QStringLiteral("创建文件夹\"%1\"失败！").arg(underFile));
    }
    EXPECT_THROW(ForceFolderOrRaise(QString()), Error);
}

TEST(SystemInfoTest, GuidTempFolderAndSystemFolders) {
    const QString guid = NewGuidString();
    EXPECT_TRUE(
        QRegularExpression(
            QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"))
            .match(guid)
            .hasMatch())
        << guid.toStdString();
    EXPECT_NE(NewGuidString(), guid);

    const QString temp = GetTempFolder();
    EXPECT_TRUE(temp.endsWith(u'/'));
    EXPECT_TRUE(QFileInfo(temp).isDir());
    const QString name = GetComputerNameText();
    EXPECT_FALSE(name.isEmpty());
    EXPECT_LE(name.size(), 15);
    EXPECT_EQ(name, name.toUpper());
}

TEST(SystemInfoTest, LibraryVersionFromTheConfiguredSystemFolder) {
    QTemporaryDir system, system32;
    test::ScopedSettings settings(
        {QStringLiteral("folders/system_libraries=") + system.path(),
         QStringLiteral("folders/system_libraries_32=") + system32.path()});
    // Under WOW64 the 32-bit setting is the folder used, and GetWow64SystemFolder returns that
    // same folder; elsewhere GetWow64SystemFolder is empty.
    const QString expected = (IsWow64() ? system32.path() : system.path()) + u'/';
    EXPECT_EQ(GetSystemDllFolder(), expected);
    EXPECT_EQ(GetWow64SystemFolder(), IsWow64() ? expected : QString());
    EXPECT_EQ(GetLibraryVersion(), QString());  // no library there
    ASSERT_TRUE(QFile::copy(QStringLiteral(VERSION_PROBE_ENGLISH),
                            expected + QStringLiteral("Tavrel.dll")));
    EXPECT_EQ(GetLibraryVersion(), QStringLiteral("1.2.3.4"));
}

}  // namespace
}  // namespace portlex
