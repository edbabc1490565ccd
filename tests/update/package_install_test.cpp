/*
 * Drives InstallUpgradeEntry against a scratch folder whose app/ and system/ subfolders are the
 * target's package and system folders, with errors gathered into a string that the tests compare
 * whole. ZIP packages are unpacked, their library is registered under CLSID, and the package
 * itself is copied in. Plain files go to their listed path with a chosen mode and never land
 * outside the folder. Message boxes and the file-in-use dialog are fakes that record what was
 * shown and give scripted answers. Held files, a hook before each replacement and a count of /proc
 * opens test how files in use are found, and a root-only fixture repeats installs as another user
 * over a program kept as a link.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "foundation/registry.h"
#include "tests/common/fake_message_box_ui.h"
#include "tests/common/other_user.h"
#include "tests/common/qt_printers.h"
#include "tests/common/refused_watches.h"
#include "tests/update/update_fixtures.h"
#include "update/com_server.h"
#include "update/lang_strings.h"
#include "update/package_install.h"

// opendir comes here first (the test program is linked with --wrap=opendir): the looks at all
// processes, which start with reading /proc, are counted.
namespace {
// A function-local static, so the count exists before any test runs; each test that reads it
// resets it first.
int& ProcessLooks() {
    static int looks = 0;
    return looks;
}
}  // namespace
// With the linker's wrap option, opendir calls linked into the test program land in
// __wrap_opendir. __real_opendir reaches the library's own opendir. Only the exact name "/proc" is
// counted, and every call is passed on.
extern "C" DIR* __real_opendir(const char* name);
extern "C" DIR* __wrap_opendir(const char* name) {
    if (std::strcmp(name, "/proc") == 0) ++ProcessLooks();
    return __real_opendir(name);
}

namespace portlex {
namespace {

// A fixed class id in braced form. It is the Guid of each package that ComPackage builds and the
// CLSID key that the tests read back.
const QString kViewerClass = QStringLiteral("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");

// Reads the default value under CLSID\<id>\InprocServer32, which is the library path that a
// registration writes.
QString RegisteredServer(const QString& classId) {
    return ReadRegistryString(kHKeyClassesRoot,
                              QStringLiteral("CLSID\\%1\\InprocServer32").arg(classId), {}, false);
}

class PackageInstallTest : public ::testing::Test {
  protected:
    PackageInstallTest() {
        UseChinese = true;
        // Each test starts with no class registrations, so one left by an earlier test cannot make
        // the viewer class look known and skip its registration.
        DeleteRegistryKey(kHKeyClassesRoot, QStringLiteral("CLSID"));
        target_.packageFolder = folder_.Path(QStringLiteral("app/"));
        target_.systemFolder = folder_.Path(QStringLiteral("system/"));
        // The install writes its error lines into errors_ through this pointer; an empty string
        // after a call means it reported none.
        target_.errorText = &errors_;
        QDir().mkpath(target_.packageFolder);
        QDir().mkpath(target_.systemFolder);
    }

    // A downloaded package holding the class-declaring library "probe.so".
    TUpgradeFile ComPackage(qint32 regType) {
        // The library's bytes come from the file the build names in VERSION_PROBE_COM; RegType and
        // Guid decide where it goes and what is registered.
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

    // A downloaded package "pkg.zip" of a.txt ("alpha") and b.txt ("beta").
    TUpgradeFile AlphaBetaPackage() {
        TUpgradeFile entry;
        entry.DocName = QStringLiteral("pkg.zip");
        entry.IsZip = true;
        entry.TempPath = folder_.Path(QStringLiteral("downloadtmp/pkg.zip"));
        QDir().mkpath(folder_.Path(QStringLiteral("downloadtmp")));
        EXPECT_TRUE(test::WriteZip(entry.TempPath, {{QStringLiteral("a.txt"), "alpha"},
                                                    {QStringLiteral("b.txt"), "beta"}}));
        return entry;
    }

    // Path and Write resolve names inside this scratch folder, and LogLines reads the log kept
    // there.
    test::UpdateFolder folder_;
    QString errors_;
    InstallTarget target_;
};

TEST_F(PackageInstallTest, UnpacksRegistersAndKeepsThePackageInItsFolder) {
    // RegType 2 is below 10 and goes to the package folder; 12 goes to the system folder. Each
    // round clears the registry so both registrations really happen.
    for (const qint32 regType : {2, 12}) {
        SCOPED_TRACE(regType);
        DeleteRegistryKey(kHKeyClassesRoot, QStringLiteral("CLSID"));
        const QString folder = regType < 10 ? target_.packageFolder : target_.systemFolder;
        test::FakeMessageBoxUi boxes;
        EXPECT_TRUE(InstallUpgradeEntry(ComPackage(regType), target_));
        // The registered server is the unpacked library's full path in that folder, e.g.
        // app/probe.so for 2 and system/probe.so for 12.
        EXPECT_EQ(RegisteredServer(kViewerClass), folder + QStringLiteral("probe.so"));
        // After unpacking, the package itself is also kept there under its DocName.
        EXPECT_TRUE(QFile::exists(folder + QStringLiteral("viewer.zip")));
        EXPECT_TRUE(boxes.shown.empty());
        EXPECT_EQ(errors_, QString());
    }
}

// A class that already has a ProgID and a listed server is left alone: the install still succeeds
// with RegType 3, but the path under /elsewhere stays.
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

// Each failed registration shows exactly one box and writes the same text to the log once. The
// install still returns true, keeps the package and leaves errors_ empty.
TEST_F(PackageInstallTest, RegistrationFailuresAreShownAndTheInstallGoesOn) {
    const struct Case {
        const char* what;
        QString regName;
        QString guid;
        // The box text joins the library name to the package folder, except a name that climbs out
        // of the folder, which is shown as given.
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
        // The top of folder_ is the package folder's parent, where ../probe.so would have landed.
        EXPECT_FALSE(QFile::exists(folder_.Path(QStringLiteral("probe.so"))));
        EXPECT_EQ(errors_, QString());
    }
}

// Each case makes the install return false before the package reaches app/viewer.zip.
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
             // Overwrites the downloaded ZIP with plain text, so it is no archive; the error line
             // quotes the download path.
             entry.TempPath = folder_.Write(QStringLiteral("downloadtmp/viewer.zip"), "plain");
         },
         QStringLiteral("\"%1\"不是有效的压缩包\r\n")
             .arg(folder_.Path(QStringLiteral("downloadtmp/viewer.zip")))},
        {"wrong CRC inside",
         [](TUpgradeFile& entry) {
             // Changes the CRC stored for probe.so, so the unpacked file fails its check; the
             // error line names its target in the package folder.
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
        // Errors and the package folder are reset each time, since an earlier case's errors or
        // leftovers would change this case's outcome.
        errors_.clear();
        QDir(target_.packageFolder).removeRecursively();
        QDir().mkpath(target_.packageFolder);
        TUpgradeFile entry = ComPackage(0);
        c.prepare(entry);
        EXPECT_FALSE(InstallUpgradeEntry(entry, target_));
        EXPECT_EQ(errors_, c.errors);
        // isFile and not exists, because in the copy-fails case a folder stands at that path on
        // purpose.
        EXPECT_FALSE(QFileInfo(installed).isFile());
    }
}

// RegType 10 sends the file to the system folder, where a readme.txt readable only by its owner is
// still replaced. The download's sub/ folder has no say in where the file goes.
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

// Gives the permission bits of the path itself, including set-user-ID, set-group-ID and sticky,
// because lstat does not follow a link. Gives 0 if the path cannot be read.
mode_t ModeOf(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// A downloaded file goes to its listed path inside the folder and keeps the mode of the file
// it replaces; a new application program is a program.
TEST_F(PackageInstallTest, PlainFileGoesToItsListedPathWithTheReplacedMode) {
    // Backslashes and ./ are normalised, e.g. bin\tool becomes bin/tool and data/./d.txt becomes
    // data/d.txt. A new file gets 0755 with RegType 4 and 0644 with RegType 0. A replaced file
    // keeps its old mode without the set-user-ID bit, so 04755 yields 0755.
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
        // The download is forced to 0644, so the resulting mode can only come from the replaced
        // file or the new-file default.
        ASSERT_EQ(::chmod(QFile::encodeName(entry.TempPath).constData(), 0644), 0);
        EXPECT_TRUE(InstallUpgradeEntry(entry, target_));
        EXPECT_EQ(test::ReadFile(installed), QByteArray("new"));
        EXPECT_EQ(ModeOf(installed), c.mode);
        // A nested name must create its sub-folders, not drop the file at the top of the package
        // folder.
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
    // Sets up the escapes: outside/ beside app/, a folder link app/linked to it, a file link app/x
    // to outside/x, and a regular file app/file that cannot serve as a folder.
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
        // Only the plain name x installs; every other case fails and writes an error line.
        EXPECT_EQ(InstallUpgradeEntry(entry, target_), c.installed);
        EXPECT_EQ(errors_.isEmpty(), c.installed) << errors_.toStdString();
        // In every case outside/x keeps its text and outside/ gains no entry, hidden ones
        // included.
        EXPECT_EQ(test::ReadFile(outside + QStringLiteral("x")), QByteArray("outside"));
        EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{QStringLiteral("x")});
    }
    // The link app/x itself was replaced by a regular file, so its old target outside/x is
    // untouched.
    EXPECT_EQ(test::ReadFile(target_.packageFolder + QStringLiteral("x")), QByteArray("new"));
    EXPECT_FALSE(QFileInfo(target_.packageFolder + QStringLiteral("x")).isSymLink());
}

// An install looks at the processes as often for a package of many files over installed ones
// as for one of a few, on either road (the file-in-use dialog, or the list of files in use).
TEST_F(PackageInstallTest, LooksAtTheProcessesOncePerInstallWhateverTheFiles) {
    // Runs each pairing of watches and road. Within a pairing, a package of 2 files and one of 40,
    // each over installed copies, must cost the same number of /proc opens.
    for (const bool watches : {true, false}) {
        // Without watches, the unpack's questions at the entries' starts take a look of their
        // own.
        const int mostLooks = watches ? 2 : 3;
        std::optional<test::RefusedWatches> refused;
        // Held only in the run without watches, and through both of its roads.
        if (!watches) refused.emplace();
        for (const bool dialog : {true, false}) {
            SCOPED_TRACE(dialog ? "dialog" : "list of files in use");
            SCOPED_TRACE(watches ? "watches" : "no watches");
            // A null onFilesInUse takes the dialog road; any callback takes the list road, here
            // one that ignores the list.
            target_.onFilesInUse = nullptr;
            if (!dialog) target_.onFilesInUse = [](const QStringList&) {};
            std::vector<int> looks;
            for (const int files : {2, 40}) {
                std::vector<test::ZipItem> entries;
                for (int n = 0; n < files; ++n) {
                    // Names differ by package size, e.g. many40/f39.txt, so the two packages never
                    // overlap.
                    const QString name = QStringLiteral("many%1/f%2.txt").arg(files).arg(n);
                    folder_.Write(QStringLiteral("app/") + name, "installed");
                    entries.push_back({name, "new " + QByteArray::number(n)});
                }
                TUpgradeFile entry;
                entry.DocName = QStringLiteral("many%1.zip").arg(files);
                entry.IsZip = true;
                entry.TempPath = folder_.Path(QStringLiteral("downloadtmp/") + entry.DocName);
                QDir().mkpath(folder_.Path(QStringLiteral("downloadtmp")));
                ASSERT_TRUE(test::WriteZip(entry.TempPath, entries));
                // Reset right before the install, so only its own /proc opens are counted.
                ProcessLooks() = 0;
                EXPECT_TRUE(InstallUpgradeEntry(entry, target_)) << errors_.toStdString();
                looks.push_back(ProcessLooks());
                EXPECT_EQ(test::ReadFile(target_.packageFolder + entries.back().name),
                          entries.back().content);
                // Emptying app/ means the next package size finds installed files only where it
                // writes them itself.
                QDir(folder_.Path(QStringLiteral("app"))).removeRecursively();
                QDir().mkpath(target_.packageFolder);
            }
            // Equal counts for 2 and 40 files show that the looks do not grow with the number of
            // files; the next check caps them.
            EXPECT_EQ(looks[0], looks[1]);
            EXPECT_LE(looks[1], mostLooks) << "the unpack's looks and the copy of the package's";
        }
    }
    target_.onFilesInUse = nullptr;
}

// Without watches the targets in use are still found: a target held throughout stops the
// install after the dialog; one whose program the user closes in the dialog is replaced.
TEST_F(PackageInstallTest, WithoutWatchesATargetInUseIsStillFound) {
    // Held for the whole test, so both rounds run without watches.
    test::RefusedWatches refused;
    const TUpgradeFile entry = AlphaBetaPackage();
    const QString b = target_.packageFolder + QStringLiteral("b.txt");
    for (const bool closedInTheDialog : {false, true}) {
        SCOPED_TRACE(closedInTheDialog ? "closed in the dialog" : "held throughout");
        folder_.Write(QStringLiteral("app/a.txt"), "old alpha");
        folder_.Write(QStringLiteral("app/b.txt"), "old beta");
        // Keeps b.txt in use while a.txt stays free, so the dialog should list only b.
        auto holder = std::make_unique<test::FileHolder>(b);
        ASSERT_TRUE(holder->ok());
        // The dialog always answers true. In the second round it first releases b.txt, as a user
        // closing the holding program would.
        test::ScriptedUseAppUi dialog([&](UseAppForm&) {
            if (closedInTheDialog) holder.reset();
            return true;
        });
        errors_.clear();
        // Only a released b.txt lets the install finish. Held throughout, the install returns
        // false and b keeps its old text.
        EXPECT_EQ(InstallUpgradeEntry(entry, target_), closedInTheDialog) << errors_.toStdString();
        EXPECT_EQ(dialog.shownFor, QStringList{b});
        EXPECT_EQ(test::ReadFile(b),
                  closedInTheDialog ? QByteArray("beta") : QByteArray("old beta"));
    }
}

// A file that a program opens after the check and before its extraction stops the install
// with an error line; the package is not copied into place, so the next run unpacks it.
TEST_F(PackageInstallTest, TargetTakenIntoUseDuringTheUnpackIsRetriedNextRun) {
    folder_.Write(QStringLiteral("app/a.txt"), "old alpha");
    folder_.Write(QStringLiteral("app/b.txt"), "old beta");
    const TUpgradeFile entry = AlphaBetaPackage();
    const QString b = target_.packageFolder + QStringLiteral("b.txt");
    std::unique_ptr<test::FileHolder> holder;
    // Called with each target before it is replaced. When a.txt comes up, it starts holding b.txt
    // once, after the in-use check has passed and before b is extracted.
    target_.beforeReplace = [&](const QString& path) {
        if (path.endsWith(QStringLiteral("a.txt")) && !holder)
            holder = std::make_unique<test::FileHolder>(b);
    };
    test::ScriptedUseAppUi dialog([](UseAppForm&) { return true; });
    // The failed run shows no dialog, adds one line naming b, leaves b's old text and does not
    // copy pkg.zip into app/.
    EXPECT_FALSE(InstallUpgradeEntry(entry, target_));
    ASSERT_TRUE(holder && holder->ok());
    EXPECT_TRUE(dialog.shownFor.isEmpty()) << "free when checked";
    EXPECT_EQ(errors_, QStringLiteral("文件\"%1\"正被使用，解压失败！\r\n").arg(b));
    EXPECT_EQ(test::ReadFile(b), QByteArray("old beta"));
    EXPECT_FALSE(QFile::exists(target_.packageFolder + QStringLiteral("pkg.zip")));

    // With the hold and the hook gone, a second call with the same entry replaces b and now copies
    // the package.
    holder.reset();
    target_.beforeReplace = nullptr;
    errors_.clear();
    EXPECT_TRUE(InstallUpgradeEntry(entry, target_));
    EXPECT_EQ(test::ReadFile(b), QByteArray("beta"));
    EXPECT_TRUE(QFile::exists(target_.packageFolder + QStringLiteral("pkg.zip")));
    EXPECT_EQ(errors_, QString());
}

// Starts the program with one argument and returns once it runs (its exec closed the pipe).
pid_t StartProgram(const QString& program, const char* argument) {
    // O_CLOEXEC makes the child's copy of the write end close on a successful exec; returns -1 if
    // no pipe can be made.
    int started[2];
    if (::pipe2(started, O_CLOEXEC) != 0) return -1;
    const QByteArray native = QFile::encodeName(program);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(native.constData(), native.constData(), argument, nullptr);
        ::_exit(127);
    }
    ::close(started[1]);
    char byte;
    // read returns once no write end is open: the parent closed its own just above, and the
    // child's closes through exec or its exit.
    [[maybe_unused]] const auto n = ::read(started[0], &byte, 1);
    ::close(started[0]);
    return pid;
}

// A program kept as a link to its versioned file (`app -> app-1.0`), run by a user other
// than root who may not write that file: a read-only one (0555, 0444) or one in a folder of
// root's. Both roads, the ZIP package and the plain file, replace the link itself; a program
// that runs is still reported by the package.
class VersionedProgramTest : public PackageInstallTest {
  protected:
    void SetUp() override {
        // Skipped unless run as root with a user nobody to switch to.
        if (::geteuid() != 0 || !test::FindUser("nobody", user_))
            GTEST_SKIP() << "needs root and the user nobody";
        const QString downloads = folder_.Path(QStringLiteral("downloadtmp/"));
        QDir().mkpath(downloads);
        ASSERT_TRUE(test::WriteZip(downloads + QStringLiteral("app.zip"),
                                   {{QStringLiteral("app"), "new program"}}));
        folder_.Write(QStringLiteral("downloadtmp/app"), "new program");
        folder_.Write(QStringLiteral("upgrade.log"), "");
        // Everything made so far, the test folder itself and the log are given to the user, so the
        // install run as that user can write to them.
        QDirIterator all(folder_.Path(QString()), QDir::AllEntries | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
        while (all.hasNext()) ASSERT_TRUE(test::GiveTo(all.next(), user_, 0755));
        ASSERT_TRUE(test::GiveTo(folder_.Path(QString()), user_, 0755));
        ASSERT_TRUE(test::GiveTo(folder_.Path(QStringLiteral("upgrade.log")), user_, 0644));
        // root's own folder of versions, beside the user's folders
        ASSERT_TRUE(QDir().mkpath(folder_.Path(QStringLiteral("versions"))));
    }

    // The program `app` made a link to `file` (below the test folder) holding `content`,
    // owned by `owner` with `mode`.
    void KeepProgramAs(const QString& file, const QByteArray& content, const test::UserIds& owner,
                       mode_t mode) {
        // Any earlier versioned file and link are removed first, so each case starts from its own
        // file, owner and mode.
        const QString versioned = folder_.Path(file);
        QFile::remove(versioned);
        folder_.Write(file, content);
        ASSERT_TRUE(test::GiveTo(versioned, owner, mode));
        const QString program = target_.packageFolder + QStringLiteral("app");
        QFile::remove(program);
        ASSERT_TRUE(QFile::link(versioned, program));
        // lchown changes the link and not its target, so the link is the user's while the
        // versioned file may be root's.
        ASSERT_EQ(::lchown(QFile::encodeName(program).constData(), user_.uid, user_.gid), 0);
    }
    // RegType 4, with the downloads prepared in SetUp: app.zip for the ZIP road and the bare app
    // for the plain one.
    TUpgradeFile Entry(bool zip) const {
        TUpgradeFile entry;
        entry.IsZip = zip;
        entry.DocName = zip ? QStringLiteral("app.zip") : QStringLiteral("app");
        entry.RegType = 4;
        entry.TempPath = folder_.Path(QStringLiteral("downloadtmp/") + entry.DocName);
        return entry;
    }

    // Ids of the user nobody, filled in SetUp; the installs run under them.
    test::UserIds user_;
};

// What the install run as the user reported: bits of these.
enum InstallReport { kNotInstalled = 1, kBoxShown = 2, kDialogShown = 4, kHolderListed = 8 };

// For each case on both roads, the user's install must return true and show no box and no dialog.
// It must leave app a regular file with the new text, and leave the versioned file untouched.
TEST_F(VersionedProgramTest, TheLinkIsReplacedWhateverTheUserMayDoToItsFile) {
    const test::UserIds root{0, 0};
    const struct Case {
        const char* name;
        QString file;
        bool users;
        mode_t mode;
    } cases[] = {
        {"read-only program", QStringLiteral("app/app-1.0"), true, 0555},
        {"read-only file", QStringLiteral("app/app-1.0"), true, 0444},
        {"in a folder of root's", QStringLiteral("versions/app-1.0"), false, 0755},
    };
    for (const Case& c : cases) {
        for (const bool zip : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (zip ? ", ZIP package" : ", plain file"));
            KeepProgramAs(c.file, "old program", c.users ? user_ : root, c.mode);
            const TUpgradeFile entry = Entry(zip);
            const int report = test::RunAsUser(user_, 022, [&] {
                test::FakeMessageBoxUi boxes;
                test::ScriptedUseAppUi dialog([](UseAppForm&) { return false; });
                const bool installed = InstallUpgradeEntry(entry, target_);
                // Printed so that error lines show in the test output; only the returned bits are
                // checked.
                std::fprintf(stderr, "%s", errors_.toUtf8().constData());
                return (installed ? 0 : kNotInstalled) | (boxes.shown.empty() ? 0 : kBoxShown) |
                       (dialog.shownFor.empty() ? 0 : kDialogShown);
            });
            EXPECT_EQ(report, 0);
            const QString program = target_.packageFolder + QStringLiteral("app");
            EXPECT_FALSE(QFileInfo(program).isSymLink());
            EXPECT_EQ(test::ReadFile(program), QByteArray("new program"));
            // 0444 has no execute bits, so only the 0555 and 0755 cases check that the program
            // stays executable.
            if ((c.mode & 0111) != 0) {
                EXPECT_TRUE(QFileInfo(program).isExecutable()) << "a program stays one";
            }
            EXPECT_EQ(test::ReadFile(folder_.Path(c.file)), QByteArray("old program"));
        }
    }
}

// Run by the user it is listed in the file-in-use dialog; run by root, whose processes the user
// may not look into, the package still stops with the box.
TEST_F(VersionedProgramTest, AProgramThatRunsIsStillReported) {
    // sleep's bytes become the versioned program, run with argument 600 so it stays alive through
    // the install.
    const QString sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
    ASSERT_FALSE(sleep.isEmpty());
    const QString program = target_.packageFolder + QStringLiteral("app");
    const TUpgradeFile entry = Entry(true);
    for (const bool byRoot : {false, true}) {
        SCOPED_TRACE(byRoot ? "run by root" : "run by the user");
        KeepProgramAs(QStringLiteral("app/app-1.0"), test::ReadFile(sleep), user_,
                      byRoot ? 0755 : 0555);
        // Root starts its copy before the switch to the user, so the user's install cannot look
        // into that process.
        const pid_t rootsRun = byRoot ? StartProgram(program, "600") : 0;
        const int report = test::RunAsUser(user_, 022, [&] {
            const pid_t running = byRoot ? rootsRun : StartProgram(program, "600");
            test::FakeMessageBoxUi boxes;
            test::ScriptedUseAppUi dialog([](UseAppForm&) { return false; });
            const bool installed = InstallUpgradeEntry(entry, target_);
            // The user's own process is killed and reaped inside the user's run, after the
            // install.
            if (!byRoot) {
                ::kill(running, SIGKILL);
                ::waitpid(running, nullptr, 0);
            }
            bool listed = false;
            // Listed when any dialog row carries the running process's id.
            for (const UseAppRow& row : dialog.rows) listed = listed || row.processId == running;
            return (installed ? 0 : kNotInstalled) | (boxes.shown.empty() ? 0 : kBoxShown) |
                   (dialog.shownFor == QStringList{program} ? kDialogShown : 0) |
                   (listed ? kHolderListed : 0);
        });
        // Root's process is ended out here, since the user may not signal it.
        if (byRoot) {
            ::kill(rootsRun, SIGKILL);
            ::waitpid(rootsRun, nullptr, 0);
        }
        // Run by the user: not installed, the dialog shown for the program, and the holder listed.
        // Run by root: not installed and a box shown.
        EXPECT_EQ(report, byRoot ? kNotInstalled | kBoxShown
                                 : kNotInstalled | kDialogShown | kHolderListed);
        // The install stopped both times, so the link remains in place.
        EXPECT_TRUE(QFileInfo(program).isSymLink());
    }
}

}  // namespace
}  // namespace portlex
