#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "foundation/registry.h"
#include "tests/common/fake_message_box_ui.h"
#include "tests/common/qt_printers.h"
#include "tests/update/update_fixtures.h"
#include "update/com_server.h"
#include "update/lang_strings.h"
#include "update/package_install.h"

namespace portlex {
namespace {

const QString kViewerClass = QStringLiteral("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");

QString RegisteredServer(const QString& classId) {
    return ReadRegistryString(kHKeyClassesRoot,
                              QStringLiteral("CLSID\\%1\\InprocServer32").arg(classId), {}, false);
}

class PackageInstallTest : public ::testing::Test {
  protected:
    PackageInstallTest() {
        UseChinese = true;
        DeleteRegistryKey(kHKeyClassesRoot, QStringLiteral("CLSID"));
        target_.packageFolder = folder_.Path(QStringLiteral("app/"));
        target_.systemFolder = folder_.Path(QStringLiteral("system/"));
        target_.errorText = &errors_;
        QDir().mkpath(target_.packageFolder);
        QDir().mkpath(target_.systemFolder);
    }

    // A downloaded package holding the class-declaring library "probe.so".
    TUpgradeFile ComPackage(qint32 regType) {
        TUpgradeFile entry;
        entry.TempPath = folder_.Path(QStringLiteral("downloadtmp/viewer.zip"));
        QDir().mkpath(folder_.Path(QStringLiteral("downloadtmp")));
        EXPECT_TRUE(test::WriteZip(
            entry.TempPath,
            {{QStringLiteral("probe.so"), test::ReadFile(QStringLiteral(VERSION_PROBE_COM))}}));
        entry.IsZip = true;
        entry.RegType = regType;
        entry.RegName = QStringLiteral("probe.so");
        entry.Guid = kViewerClass;
        return entry;
    }

    test::UpdateFolder folder_;
    QString errors_;
    InstallTarget target_;
};

TEST_F(PackageInstallTest, UnpacksRegistersAndKeepsThePackageInItsFolder) {
    for (const qint32 regType : {2, 12}) {
        SCOPED_TRACE(regType);
        DeleteRegistryKey(kHKeyClassesRoot, QStringLiteral("CLSID"));
        const QString folder = regType < 10 ? target_.packageFolder : target_.systemFolder;
        test::FakeMessageBoxUi boxes;
        EXPECT_TRUE(InstallUpgradeEntry(ComPackage(regType), target_));
        EXPECT_EQ(RegisteredServer(kViewerClass), folder + QStringLiteral("probe.so"));
        EXPECT_TRUE(QFile::exists(folder + QStringLiteral("viewer.zip")));
        EXPECT_TRUE(boxes.shown.empty());
        EXPECT_EQ(errors_, QString());
    }
}

TEST_F(PackageInstallTest, AKnownClassIsNotRegisteredAgain) {
    ASSERT_TRUE(WriteRegistryString(kHKeyClassesRoot,
                                    QStringLiteral("CLSID\\%1\\ProgID").arg(kViewerClass), {},
                                    QStringLiteral("Probe.Viewer.1")));
    ASSERT_TRUE(WriteRegistryString(kHKeyClassesRoot,
                                    QStringLiteral("CLSID\\%1\\InprocServer32").arg(kViewerClass),
                                    {}, QStringLiteral("/elsewhere/probe.so")));
    EXPECT_TRUE(InstallUpgradeEntry(ComPackage(3), target_));
    EXPECT_EQ(RegisteredServer(kViewerClass), QStringLiteral("/elsewhere/probe.so"));
}

TEST_F(PackageInstallTest, RegistrationFailuresAreShownAndTheInstallGoesOn) {
    const struct Case {
        const char* what;
        QString regName;
        QString guid;
        QString shown;
    } cases[] = {
        {"no library", QStringLiteral("missing.so"), kViewerClass,
         QStringLiteral("Failed to load \"%1\"").arg(target_.packageFolder + "missing.so")},
        {"not a class id", QStringLiteral("viewer.zip"), QStringLiteral("Probe.Viewer.1"),
         QStringLiteral("Failed to load \"%1\"").arg(target_.packageFolder + "viewer.zip")},
        {"outside the folder", QStringLiteral("../probe.so"), kViewerClass,
         QStringLiteral("Failed to load \"../probe.so\"")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::FakeMessageBoxUi boxes;
        TUpgradeFile entry = ComPackage(2);
        entry.RegName = c.regName;
        entry.Guid = c.guid;
        EXPECT_TRUE(InstallUpgradeEntry(entry, target_));
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text, c.shown);
        EXPECT_EQ(folder_.LogLines().filter(c.shown).size(), 1);
        EXPECT_TRUE(QFile::exists(target_.packageFolder + QStringLiteral("viewer.zip")));
        EXPECT_FALSE(QFile::exists(folder_.Path(QStringLiteral("probe.so"))));
        EXPECT_EQ(errors_, QString());
    }
}

TEST_F(PackageInstallTest, StopsBeforeTheCopy) {
    const QString installed = target_.packageFolder + QStringLiteral("viewer.zip");
    const struct Case {
        const char* what;
        std::function<void(TUpgradeFile&)> prepare;
        QString errors;  // empty: the error text stays as it was
    } cases[] = {
        {"errors collected before",
         [this](TUpgradeFile&) { errors_ = QStringLiteral("earlier download failed\r\n"); },
         QStringLiteral("earlier download failed\r\n")},
        {"not a zip",
         [this](TUpgradeFile& entry) {
             entry.TempPath = folder_.Write(QStringLiteral("downloadtmp/viewer.zip"), "plain");
         },
         QStringLiteral("\"%1\"不是有效的压缩包\r\n")
             .arg(folder_.Path(QStringLiteral("downloadtmp/viewer.zip")))},
        {"wrong CRC inside",
         [](TUpgradeFile& entry) {
             ASSERT_TRUE(test::BreakStoredCrc(entry.TempPath,
                                              test::ReadFile(QStringLiteral(VERSION_PROBE_COM))));
         },
         QStringLiteral("\r\n'%1'文件解压后校验码不一致!\r\n")
             .arg(target_.packageFolder + QStringLiteral("probe.so"))},
        {"copy fails",
         [&](TUpgradeFile&) { QDir().mkpath(installed + QStringLiteral("/in-the-way")); },
         QStringLiteral("copy \"%1\" to \"%2\" fail\r\n")
             .arg(folder_.Path(QStringLiteral("downloadtmp/viewer.zip")), installed)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        errors_.clear();
        QDir(target_.packageFolder).removeRecursively();
        QDir().mkpath(target_.packageFolder);
        TUpgradeFile entry = ComPackage(0);
        c.prepare(entry);
        EXPECT_FALSE(InstallUpgradeEntry(entry, target_));
        EXPECT_EQ(errors_, c.errors);
        EXPECT_FALSE(QFileInfo(installed).isFile());
    }
}

TEST_F(PackageInstallTest, APlainFileIsCopiedIntoPlace) {
    TUpgradeFile entry;
    entry.TempPath = folder_.Write(QStringLiteral("downloadtmp/sub/readme.txt"), "text");
    folder_.Write(QStringLiteral("system/readme.txt"), "old");
    QFile::setPermissions(folder_.Path(QStringLiteral("system/readme.txt")), QFile::ReadOwner);
    entry.RegType = 10;
    EXPECT_TRUE(InstallUpgradeEntry(entry, target_));
    EXPECT_EQ(test::ReadFile(target_.systemFolder + QStringLiteral("readme.txt")),
              QByteArray("text"));
    EXPECT_EQ(errors_, QString());
}

}  // namespace
}  // namespace portlex
