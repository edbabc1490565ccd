#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
        entry.DocName = QStringLiteral("viewer.zip");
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
    entry.DocName = QStringLiteral("readme.txt");
    entry.TempPath = folder_.Write(QStringLiteral("downloadtmp/sub/readme.txt"), "text");
    folder_.Write(QStringLiteral("system/readme.txt"), "old");
    QFile::setPermissions(folder_.Path(QStringLiteral("system/readme.txt")), QFile::ReadOwner);
    entry.RegType = 10;
    EXPECT_TRUE(InstallUpgradeEntry(entry, target_));
    EXPECT_EQ(test::ReadFile(target_.systemFolder + QStringLiteral("readme.txt")),
              QByteArray("text"));
    EXPECT_EQ(errors_, QString());
}

mode_t ModeOf(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// A downloaded file goes to its listed path inside the folder and keeps the mode of the file
// it replaces; a new application program is a program.
TEST_F(PackageInstallTest, PlainFileGoesToItsListedPathWithTheReplacedMode) {
    const struct Case {
        const char* what;
        QString docName;
        qint32 regType;
        mode_t oldMode;  // 0: nothing there before
        QString installed;
        mode_t mode;
    } cases[] = {
        {"program over a program", QStringLiteral("app"), 4, 0755, QStringLiteral("app"), 0755},
        {"new program", QStringLiteral("bin\\tool"), 4, 0, QStringLiteral("bin/tool"), 0755},
        {"file in a sub-folder", QStringLiteral("plugins/p.so"), 0, 0750,
         QStringLiteral("plugins/p.so"), 0750},
        {"new data file", QStringLiteral("data/./d.txt"), 0, 0, QStringLiteral("data/d.txt"), 0644},
        {"read-only file", QStringLiteral("ro.txt"), 0, 0444, QStringLiteral("ro.txt"), 0444},
        {"set-user-ID program", QStringLiteral("su"), 4, 04755, QStringLiteral("su"), 0755},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString installed = target_.packageFolder + c.installed;
        if (c.oldMode != 0) {
            folder_.Write(QStringLiteral("app/") + c.installed, "old");
            ASSERT_EQ(::chmod(QFile::encodeName(installed).constData(), c.oldMode), 0);
        }
        TUpgradeFile entry;
        entry.DocName = c.docName;
        entry.RegType = c.regType;
        entry.TempPath = folder_.Write(QStringLiteral("downloadtmp/") + c.installed, "new");
        ASSERT_EQ(::chmod(QFile::encodeName(entry.TempPath).constData(), 0644), 0);
        EXPECT_TRUE(InstallUpgradeEntry(entry, target_));
        EXPECT_EQ(test::ReadFile(installed), QByteArray("new"));
        EXPECT_EQ(ModeOf(installed), c.mode);
        if (c.installed.contains(u'/')) {
            EXPECT_FALSE(
                QFileInfo::exists(target_.packageFolder + QFileInfo(c.installed).fileName()))
                << "nothing at the top of the folder";
        }
        EXPECT_EQ(errors_, QString());
    }
}

// Names that would leave the folder, and links on the way, write nothing outside it.
TEST_F(PackageInstallTest, PlainFileNeverLeavesItsFolder) {
    const QString outside = folder_.Path(QStringLiteral("outside/"));
    QDir().mkpath(outside);
    folder_.Write(QStringLiteral("outside/x"), "outside");
    ASSERT_TRUE(QFile::link(outside, target_.packageFolder + QStringLiteral("linked")));
    ASSERT_TRUE(
        QFile::link(outside + QStringLiteral("x"), target_.packageFolder + QStringLiteral("x")));
    folder_.Write(QStringLiteral("app/file"), "a file");
    const struct Case {
        QString docName;
        bool installed;  // the name is taken, a link at the target is replaced itself
    } cases[] = {
        {QStringLiteral("../x"), false},           {QStringLiteral("/x"), false},
        {QStringLiteral("..\\outside\\x"), false}, {QStringLiteral("linked/x"), false},
        {QStringLiteral("file/x"), false},         {QStringLiteral("x"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.docName.toStdString());
        errors_.clear();
        TUpgradeFile entry;
        entry.DocName = c.docName;
        entry.TempPath = folder_.Write(QStringLiteral("downloadtmp/x"), "new");
        EXPECT_EQ(InstallUpgradeEntry(entry, target_), c.installed);
        EXPECT_EQ(errors_.isEmpty(), c.installed) << errors_.toStdString();
        EXPECT_EQ(test::ReadFile(outside + QStringLiteral("x")), QByteArray("outside"));
        EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{QStringLiteral("x")});
    }
    EXPECT_EQ(test::ReadFile(target_.packageFolder + QStringLiteral("x")), QByteArray("new"));
    EXPECT_FALSE(QFileInfo(target_.packageFolder + QStringLiteral("x")).isSymLink());
}

// A file that a program opens after the check and before its extraction stops the install
// with an error line; the package is not copied into place, so the next run unpacks it.
TEST_F(PackageInstallTest, TargetTakenIntoUseDuringTheUnpackIsRetriedNextRun) {
    folder_.Write(QStringLiteral("app/a.txt"), "old alpha");
    folder_.Write(QStringLiteral("app/b.txt"), "old beta");
    TUpgradeFile entry;
    entry.DocName = QStringLiteral("pkg.zip");
    entry.IsZip = true;
    entry.TempPath = folder_.Path(QStringLiteral("downloadtmp/pkg.zip"));
    QDir().mkpath(folder_.Path(QStringLiteral("downloadtmp")));
    ASSERT_TRUE(test::WriteZip(
        entry.TempPath, {{QStringLiteral("a.txt"), "alpha"}, {QStringLiteral("b.txt"), "beta"}}));
    const QString b = target_.packageFolder + QStringLiteral("b.txt");
    std::unique_ptr<test::FileHolder> holder;
    target_.beforeReplace = [&](const QString& path) {
        if (path.endsWith(QStringLiteral("a.txt")) && !holder)
            holder = std::make_unique<test::FileHolder>(b);
    };
    test::ScriptedUseAppUi dialog([](UseAppForm&) { return true; });
    EXPECT_FALSE(InstallUpgradeEntry(entry, target_));
    ASSERT_TRUE(holder && holder->ok());
    EXPECT_TRUE(dialog.shownFor.isEmpty()) << "free when checked";
    EXPECT_EQ(errors_, QStringLiteral("文件\"%1\"正被使用，解压失败！\r\n").arg(b));
    EXPECT_EQ(test::ReadFile(b), QByteArray("old beta"));
    EXPECT_FALSE(QFile::exists(target_.packageFolder + QStringLiteral("pkg.zip")));

    holder.reset();
    target_.beforeReplace = nullptr;
    errors_.clear();
    EXPECT_TRUE(InstallUpgradeEntry(entry, target_));
    EXPECT_EQ(test::ReadFile(b), QByteArray("beta"));
    EXPECT_TRUE(QFile::exists(target_.packageFolder + QStringLiteral("pkg.zip")));
    EXPECT_EQ(errors_, QString());
}

}  // namespace
}  // namespace portlex
