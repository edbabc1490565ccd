/*
 * Tests the loading of business packages, which are shared objects delivered as zip archives, and
 * of the enciphering plug-in that arrives the same way. FakePackageSource installs itself as the
 * package source for as long as it lives. It builds archives with libzip, lists a record with the
 * size and CRC-32 of each, and writes the archive on Fetch, recording what was fetched and the
 * client kind at that moment. The fixture points AppDir at a fresh temporary folder, sets the host
 * window and client kind, and records transfer notifications and message boxes. Tests check
 * dependency order, cycles, corrupt downloads, local-only mode, unpacking with backups, path
 * escapes, ownership, permissions, and runs as another user under umask 002.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <map>

#include "business/biz_class_registry.h"
#include "business/biz_object.h"
#include "business/documents/document_files.h"
#include "business/documents/encryption_policy.h"
#include "business/packages/business_packages.h"
#include "foundation/crc32.h"
#include "foundation/data_transfer_form.h"
#include "foundation/error.h"
#include "foundation/sys_vars.h"
#include "foundation/system_info.h"
#include "tests/business/documents/test_login.h"
#include "tests/common/fake_message_box_ui.h"
#include "tests/common/file_holder.h"
#include "tests/common/other_user.h"
#include "tests/common/recording_notification_hub.h"
#include "tests/common/test_environment.h"
#include "tests/common/test_files.h"

namespace portlex {
namespace {

// The window id that every transfer notification must be addressed to. The dependency test checks
// it on each send.
constexpr platform::WindowId kHost = 4242;

// Writes the entries into a zip file in a throwaway folder and returns its bytes. The folder is
// removed on return, after the bytes are read.
QByteArray MakeZip(const std::map<QString, QByteArray>& entries) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.zip"));
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // zip_source_buffer is called with freep 0 and reads the buffers only when zip_close writes
    // the archive. The copies in `keep` keep each buffer alive until then.
    std::vector<QByteArray> keep;
    for (const auto& [name, bytes] : entries) {
        keep.push_back(bytes);
        zip_source_t* source =
            zip_source_buffer(zip, keep.back().constData(), keep.back().size(), 0);
        zip_file_add(zip, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
    }
    zip_close(zip);
    return test::ReadAll(path);
}

QByteArray ProbePackage() { return test::ReadAll(QStringLiteral(PROBE_PACKAGE)); }

// The server's package list and files; counts the fetches.
class FakePackageSource : public PackageSource {
  public:
    // Registers itself as the package source for its lifetime. The destructor uninstalls it so
    // that no later test sees a dead source.
    FakePackageSource() { InstallPackageSource(this); }
    ~FakePackageSource() override { InstallPackageSource(nullptr); }

    // Offers a package archive holding `entries`; `served` replaces what the server sends.
    void Offer(const QString& package, const QString& note,
               const std::map<QString, QByteArray>& entries, int docType = 0) {
        // The record is computed from the archive as built. A test that later changes `files`
        // makes the served bytes disagree with the listed size or CRC-32.
        const QByteArray zip = MakeZip(entries);
        TPackageRecord record;
        // The record's name is the package name plus ".zip". FindPackageDoc and the fetched list
        // both use this form.
        record.DocName = package + QStringLiteral(".zip");
        // The note names a package this one depends on. In the dependency and cycle tests it
        // decides which package loads first.
        record.Note = note;
        record.DocType = docType;
        record.ZipSize = zip.size();
        record.CRC32 = Crc32OfBytes(zip);
        // The server-side name under which `files` holds the archive. Fetch looks the bytes up by
        // it.
        record.TmpFileName = QStringLiteral("srv-") + record.DocName;
        records.append(record);
        files[record.TmpFileName] = zip;
    }

    QList<TPackageRecord> Records() override { return records; }
    QString UpgradeUrl() override { return QStringLiteral("http://127.0.0.1:1/upgrade"); }
    void Fetch(const TPackageRecord& record, const QString& address, const QString& targetPath,
               bool transferOption) override {
        // Every fetch must use the upgrade URL this source reports, with the transfer option on.
        EXPECT_EQ(address, UpgradeUrl());
        EXPECT_TRUE(transferOption);
        fetched << record.DocName;
        // Records ClientKind during the fetch. The browser-kind test checks that it is "IE" here
        // but "EXE" again afterwards.
        clientKindAtFetch = ClientKind;
        // A record whose archive is missing fails the fetch with an Error, the way a server
        // without the file would.
        if (!files.contains(record.TmpFileName)) throw Error(QStringLiteral("not on the server"));
        test::WriteAll(targetPath, files[record.TmpFileName]);
    }

    QList<TPackageRecord> records;
    std::map<QString, QByteArray> files;
    QStringList fetched;
    QString clientKindAtFetch;
};

class BusinessPackagesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // Saves AppDir so TearDown can restore it. Several tests point AppDir elsewhere mid-test.
        savedAppDir_ = AppDir;
        AppDir = dir_.path() + QStringLiteral("/app/");
        QDir().mkpath(AppDir);
        MainWindowHandle = kHost;
        ClientKind = QStringLiteral("EXE");
        // Gives the package loader a command line with no LocalBpl argument, so downloads are on
        // unless a test sets otherwise.
        SetPackageCommandLine(QStringList{QStringLiteral("portlex")});
    }
    void TearDown() override {
        AppDir = savedAppDir_;
        // Clears the command line and settings that tests may have changed, so the next test
        // starts from the defaults.
        SetPackageCommandLine(std::nullopt);
        test::WriteSettings({});
    }

    bool IsLoaded(const QString& name) const {
        // Loaded packages are keyed by the full lowercased path under the current AppDir.
        return LoadedPackages().count((AppDir + name).toLower()) != 0;
    }
    // The package texts of the -102 messages, read while the message was sent.
    std::vector<qint64> Codes() const { return hub_.Codes(kTransferNotifyMessage); }

    // Member order matters for destruction. server_ is declared last, so it is destroyed first and
    // uninstalls itself before the hub and message box recorders go.
    QTemporaryDir dir_;
    QString savedAppDir_;
    test::RecordingNotificationHub hub_;
    test::FakeMessageBoxUi boxes_;
    FakePackageSource server_;
};

TEST_F(BusinessPackagesTest, DependencyLoadsFirstAndALoadedPackageIsNotFetchedAgain) {
    // probe.so depends on base.so through its note. Both archives hold the same probe library
    // under different names.
    server_.Offer(QStringLiteral("probe.so"), QStringLiteral("base.so"),
                  {{QStringLiteral("probe.so"), ProbePackage()}});
    server_.Offer(QStringLiteral("base.so"), QString(),
                  {{QStringLiteral("base.so"), ProbePackage()}});
    QStringList texts;
    std::vector<std::pair<bool, bool>> loadedAtEnds;  // (base, probe) at each -6
    // Captures the text sent with each package-loading notice. At each transfer-over notice it
    // also records which of the two packages is loaded at that moment.
    hub_.onSend = [&](const platform::WindowNotification& n) {
        EXPECT_EQ(n.window, kHost);
        if (n.wParam == kNotifyPackageLoading)
            texts << QString::fromUtf16(reinterpret_cast<const char16_t*>(n.lParam));
        if (n.wParam == kNotifyTransferOver)
            loadedAtEnds.emplace_back(IsLoaded(QStringLiteral("base.so")),
                                      IsLoaded(QStringLiteral("probe.so")));
    };

    // The surrounding blanks show that package names are trimmed before use.
    LoadBusinessPackages(QStringLiteral("  probe.so "));

    // Both loads start (-1) and announce themselves (-102) before either ends (-6). Base ends
    // first, with only base loaded, then probe ends with both loaded, and base is fetched before
    // probe.
    EXPECT_EQ(Codes(), (std::vector<qint64>{-1, -102, -1, -102, -6, -6}));
    ASSERT_EQ(texts.size(), 2);
    EXPECT_TRUE(texts[0].contains(QStringLiteral("PROBE"))) << texts[0].toStdString();
    EXPECT_TRUE(texts[1].contains(QStringLiteral("BASE"))) << texts[1].toStdString();
    EXPECT_EQ(loadedAtEnds, (std::vector<std::pair<bool, bool>>{{true, false}, {true, true}}));
    EXPECT_EQ(server_.fetched, (QStringList{"base.so.zip", "probe.so.zip"}));
    EXPECT_TRUE(boxes_.shown.empty());

    // The probe library registers its class under the lowercase name, and CreateByClassName finds
    // it through the mixed-case name.
    const TBizClassInfo* probe = FindBizClass(QStringLiteral("trnvpackageprobe"));
    ASSERT_NE(probe, nullptr);
    std::unique_ptr<TBizObject> object =
        TBizObject().CreateByClassName(QStringLiteral("TRNVPackageProbe"));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->ClassName(), QStringLiteral("TRNVPackageProbe"));
    EXPECT_NE(object->FindProperty(QStringLiteral("ProbeName")), nullptr);

    hub_.sent.clear();
    server_.fetched.clear();
    // Both packages are loaded already, so the call sends one start and one end (-1, -6) and
    // fetches nothing.
    LoadBusinessPackages(QStringLiteral("probe.so,base.so"));
    EXPECT_EQ(Codes(), (std::vector<qint64>{-1, -6}));
    EXPECT_TRUE(server_.fetched.isEmpty());
}

TEST_F(BusinessPackagesTest, EmptyListSendsNothing) {
    LoadBusinessPackages(QStringLiteral("  , "));
    LoadBusinessPackages(QStringLiteral("   "));
    // Of the two calls, only the one with a comma sends the pair -1 and -6. A string of blanks
    // sends nothing.
    EXPECT_EQ(Codes(), (std::vector<qint64>{-1, -6}));  // ", " is a list without names
    hub_.sent.clear();
    LoadBusinessPackages(QString());
    // A null string sends no notifications at all.
    EXPECT_TRUE(Codes().empty());
}

TEST_F(BusinessPackagesTest, CycleIsReportedAndEveryStartHasItsEnd) {
    // a.so and b.so name each other as dependencies, so loading a.so loops back to itself.
    server_.Offer(QStringLiteral("a.so"), QStringLiteral("b.so"), {{"a.so", ProbePackage()}});
    server_.Offer(QStringLiteral("b.so"), QStringLiteral("a.so"), {{"b.so", ProbePackage()}});
    try {
        LoadBusinessPackages(QStringLiteral("a.so"));
        FAIL() << "no error";
    } catch (const Error& error) {
        EXPECT_TRUE(error.text().contains(QStringLiteral("a.so -> b.so -> a.so")))
            << error.text().toStdString();
    }
    const std::vector<qint64> codes = Codes();
    // The three starts are a, b and a again. Each has its matching end even though the load
    // throws, so the host never waits on an unfinished transfer.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), -1), 3);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), -6), 3);
    EXPECT_FALSE(IsLoaded(QStringLiteral("a.so")));
    EXPECT_FALSE(IsLoaded(QStringLiteral("b.so")));
    // The client kind is unchanged after the failure.
    EXPECT_EQ(ClientKind, QStringLiteral("EXE"));
}

TEST_F(BusinessPackagesTest, DownloadThatFailsItsCheckIsNeverLoaded) {
    struct Case {
        const char* name;
        bool truncate;
    };
    for (const Case& c : {Case{"one byte changed", false}, Case{"short", true}}) {
        SCOPED_TRACE(c.name);
        const QString package = QStringLiteral("bad%1.so").arg(c.truncate);
        server_.Offer(package, QString(), {{package, ProbePackage()}});
        // Changes the served archive after its size and CRC-32 were listed. A one-byte chop
        // changes the size, and the XOR with 0x40 flips one bit in the middle byte, which changes
        // the CRC-32.
        QByteArray& served = server_.files[server_.records.last().TmpFileName];
        if (c.truncate)
            served.chop(1);
        else
            served[served.size() / 2] = char(served[served.size() / 2] ^ 0x40);

        EXPECT_THROW(LoadBusinessPackages(package), Error);

        EXPECT_FALSE(IsLoaded(package));
        EXPECT_FALSE(QFileInfo::exists(AppDir + package));
        // Neither the package nor the archive nor any other file may remain in the program folder
        // after a failed check.
        EXPECT_EQ(QDir(AppDir).entryList(QDir::Files), QStringList());
        // The failed load still ends with -6.
        EXPECT_EQ(Codes().back(), -6);
    }
}

TEST_F(BusinessPackagesTest, DownloadsOffLoadOnlyWhatIsPresent) {
    struct Case {
        const char* name;
        QStringList arguments;
        QString marker;  // development marker setting; the program folder holds "devtree"
    };
    const std::vector<Case> cases = {
        {"localbpl argument", {"portlex", "LocalBpl"}, ""},
        {"development marker", {"portlex"}, "devtree"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own program folder. The folder name holds "devtree", so the marker
        // setting of the second case matches it.
        AppDir = dir_.path() + QStringLiteral("/devtree-%1/").arg(c.marker.isEmpty());
        QDir().mkpath(AppDir);
        SetPackageCommandLine(c.arguments);
        test::WriteSettings({QStringLiteral("packages/development_marker=") + c.marker});
        server_.Offer(QStringLiteral("here.so"), QString(), {{"here.so", ProbePackage()}});
        server_.Offer(QStringLiteral("missing.so"), QString(), {{"missing.so", ProbePackage()}});
        // Only here.so is present locally. With downloads off, the test expects nothing fetched,
        // here.so loaded, and missing.so skipped without an error.
        test::WriteAll(AppDir + QStringLiteral("here.so"), ProbePackage());
        server_.fetched.clear();

        LoadBusinessPackages(QStringLiteral("here.so,missing.so"));

        EXPECT_TRUE(server_.fetched.isEmpty());
        EXPECT_TRUE(IsLoaded(QStringLiteral("here.so")));
        EXPECT_FALSE(IsLoaded(QStringLiteral("missing.so")));
    }
}

TEST_F(BusinessPackagesTest, BrowserKindPackageIsFetchedIntoTheSystemFolderAsIE) {
    // Document type 10 makes this a browser-kind package. Its single entry is checked in the
    // system library folder, not in AppDir.
    server_.Offer(QStringLiteral("web.so"), QString(), {{"web-part.txt", "web"}}, 10);
    LoadBusinessPackages(QStringLiteral("web.so"));
    EXPECT_EQ(server_.clientKindAtFetch, QStringLiteral("IE"));
    EXPECT_EQ(ClientKind, QStringLiteral("EXE"));
    EXPECT_EQ(test::ReadAll(GetSystemDllFolder() + QStringLiteral("web-part.txt")), "web");
}

TEST_F(BusinessPackagesTest, UnpackReplacesChangedFilesKeepingACopyAndStopsForFilesInUse) {
    server_.Offer(QStringLiteral("kit.so"), QString(),
                  {{"kit.so", ProbePackage()}, {"kit.dat", "new data"}, {"same.dat", "same"}});
    // kit.dat differs from the archive's copy and same.dat matches it. The test expects only
    // kit.dat to be replaced and backed up.
    test::WriteAll(AppDir + QStringLiteral("kit.dat"), "old data");
    test::WriteAll(AppDir + QStringLiteral("same.dat"), "same");
    const TPackageRecord record = server_.records.last();

    {
        // A file of the package is open: nothing is unpacked, the user is told which.
        QFile held(AppDir + QStringLiteral("same.dat"));
        // Holding same.dat open must stop the whole unpack. The message names only the file in
        // use, and kit.dat keeps its old data.
        ASSERT_TRUE(held.open(QIODevice::ReadWrite));
        DownloadPackageFile(record, server_.UpgradeUrl(), true);
        ASSERT_EQ(boxes_.shown.size(), 1u);
        EXPECT_TRUE(boxes_.shown[0].text.contains(AppDir + QStringLiteral("same.dat")));
        EXPECT_FALSE(boxes_.shown[0].text.contains(QStringLiteral("kit.dat")));
        EXPECT_EQ(test::ReadAll(AppDir + QStringLiteral("kit.dat")), "old data");
    }

    DownloadPackageFile(record, server_.UpgradeUrl(), true);
    EXPECT_EQ(test::ReadAll(AppDir + QStringLiteral("kit.dat")), "new data");
    // The replaced kit.dat keeps its old content under tavrel/restore/ inside the program folder.
    EXPECT_EQ(test::ReadAll(AppDir + QStringLiteral("tavrel/restore/kit.dat")), "old data");
    EXPECT_TRUE(QFileInfo::exists(AppDir + QStringLiteral("kit.so")));
    EXPECT_EQ(server_.fetched,
              QStringList{"kit.so.zip"});  // the archive was current the second time

    // Backing up a file that does not exist returns false.
    EXPECT_FALSE(BackupReplacedFile(AppDir + QStringLiteral("nothing-here")));
}

TEST_F(BusinessPackagesTest, NamesThatWouldLeaveTheFolderAreRefused) {
    // An entry named with "../" would land beside the program folder. The unpack must throw, and
    // nothing may appear there.
    server_.Offer(QStringLiteral("evil.so"), QString(), {{"../outside.so", "x"}});
    EXPECT_THROW(DownloadPackageFile(server_.records.last(), server_.UpgradeUrl(), true), Error);
    EXPECT_FALSE(QFileInfo::exists(dir_.path() + QStringLiteral("/outside.so")));

    // A link inside the program folder is not followed.
    QDir().mkpath(dir_.path() + QStringLiteral("/elsewhere"));
    // A link named "sub" in the program folder points outside it, so an entry under sub/ must be
    // refused rather than written through the link.
    ASSERT_TRUE(
        QFile::link(dir_.path() + QStringLiteral("/elsewhere"), AppDir + QStringLiteral("sub")));
    server_.Offer(QStringLiteral("linked.so"), QString(), {{"sub/planted.so", "x"}});
    EXPECT_THROW(DownloadPackageFile(server_.records.last(), server_.UpgradeUrl(), true), Error);
    EXPECT_FALSE(QFileInfo::exists(dir_.path() + QStringLiteral("/elsewhere/planted.so")));

    TPackageRecord record = server_.records.last();
    // A record whose own name climbs out of the folder is refused, both by DownloadPackageFile and
    // by LoadBusinessPackages.
    record.DocName = QStringLiteral("../up.zip");
    EXPECT_THROW(DownloadPackageFile(record, server_.UpgradeUrl(), true), Error);
    EXPECT_THROW(LoadBusinessPackages(QStringLiteral("../up.so")), Error);
    EXPECT_FALSE(QFileInfo::exists(dir_.path() + QStringLiteral("/up.zip")));
}

TEST_F(BusinessPackagesTest, FileThatIsNoPackageIsReportedAndTriedAgainLater) {
    test::WriteAll(AppDir + QStringLiteral("junk.so"), "not a shared object");
    // A file that is not a shared object returns null, shows one message box starting with the
    // package path, and is not recorded as loaded.
    EXPECT_EQ(LoadBusinessPackage(AppDir + QStringLiteral("junk.so")), nullptr);
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_TRUE(boxes_.shown[0].text.startsWith(QStringLiteral("加载包\"") + AppDir));
    EXPECT_FALSE(IsLoaded(QStringLiteral("junk.so")));

    // Because the bad file was not recorded, a later call with a real package at the same path
    // loads it.
    test::WriteAll(AppDir + QStringLiteral("junk.so"), ProbePackage());
    EXPECT_NE(LoadBusinessPackage(AppDir + QStringLiteral("junk.so")), nullptr);
    EXPECT_TRUE(IsLoaded(QStringLiteral("junk.so")));
}

TEST_F(BusinessPackagesTest, PackageFileOthersCouldHaveChangedIsNotLoaded) {
    struct Case {
        const char* name;
        mode_t folderMode;
        mode_t fileMode;
        bool loads;
    };
    // 0777 lets anyone write the folder and 0757 lets others write the file. Each must be refused
    // with one message box; 0755 on both loads.
    const std::vector<Case> cases = {
        {"folder anyone may write", 0777, 0755, false},
        {"file anyone may write", 0755, 0757, false},
        {"safe folder and file", 0755, 0755, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes_.shown.clear();
        AppDir = dir_.path() + QStringLiteral("/modes%1/").arg(n++);
        test::WriteAll(AppDir + QStringLiteral("p.so"), ProbePackage());
        ::chmod(QFile::encodeName(AppDir).constData(), c.folderMode);
        ::chmod(QFile::encodeName(AppDir + QStringLiteral("p.so")).constData(), c.fileMode);

        LoadBusinessPackages(QStringLiteral("p.so"));

        EXPECT_EQ(IsLoaded(QStringLiteral("p.so")), c.loads);
        if (!c.loads) {
            ASSERT_EQ(boxes_.shown.size(), 1u);
            EXPECT_TRUE(boxes_.shown[0].text.contains(QStringLiteral("可被其他用户写入")))
                << boxes_.shown[0].text.toStdString();
        }
    }
}

// The whole road under a umask of 002, as a user other than root whose group others share
// ("nobody"): the package fetched and unpacked into a folder that the loader makes is loaded.
TEST_F(BusinessPackagesTest, PackageInstalledUnderAGroupUmaskIsLoaded) {
    test::UserIds user;
    // Needs root to switch users, and needs the nobody account. Otherwise the test is skipped.
    if (::geteuid() != 0 || !test::FindUser("nobody", user))
        GTEST_SKIP() << "needs root and the user nobody";
    server_.Offer(QStringLiteral("probe.so"), QString(),
                  {{QStringLiteral("probe.so"), ProbePackage()}});
    // Hands the temporary folder to the other user with mode 0755, so that user can make the app
    // folder below it.
    ASSERT_TRUE(test::GiveTo(dir_.path(), user, 0755));
    AppDir = dir_.path() + QStringLiteral("/user/app/");
    // Runs the load as that user under umask 002, which leaves group write bits on new files. The
    // loader must still accept them, and the result is passed back as an exit code.
    const int result = test::RunAsUser(user, 002, [&] {
        LoadBusinessPackages(QStringLiteral("probe.so"));
        for (const platform::MessageDialogRequest& box : boxes_.shown)
            std::fprintf(stderr, "%s\n", qPrintable(box.text));
        return IsLoaded(QStringLiteral("probe.so")) ? 0 : 1;
    });
    EXPECT_EQ(result, 0);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(AppDir + QStringLiteral("probe.so")).constData(), &info), 0);
    // The unpacked package is owned by the user who ran the load.
    EXPECT_EQ(info.st_uid, user.uid);
}

TEST_F(BusinessPackagesTest, PackageFileOfAnotherUserIsNotLoaded) {
    const passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root to give files away";
    const QString path = AppDir + QStringLiteral("theirs.so");
    test::WriteAll(path, ProbePackage());
    // Gives the package file to nobody. Loading it as root must return null and show a box naming
    // another owner.
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), nobody->pw_uid, nobody->pw_gid), 0);
    EXPECT_EQ(LoadBusinessPackage(path), nullptr);
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_TRUE(boxes_.shown[0].text.contains(QStringLiteral("属于其他用户")))
        << boxes_.shown[0].text.toStdString();
    EXPECT_FALSE(IsLoaded(QStringLiteral("theirs.so")));
}

TEST_F(BusinessPackagesTest, PackageInUseIsLoadedOnlyAsTheServersRecordDescribesIt) {
    // Another build of the package: loadable, but not the bytes the server lists.
    const QByteArray older = ProbePackage() + QByteArray("older build");
    struct Case {
        const char* name;
        bool archiveInPlace;  // the server's archive was fetched before
        QByteArray local;     // the package file some process holds open
        bool loads;
        const char* refusal;
    };
    const std::vector<Case> cases = {
        {"no archive to compare with", false, older, false, "没有与服务器记录相符的包文件"},
        {"differs from the archive", true, older, false, "与服务器的记录不符"},
        {"same as the archive", true, ProbePackage(), true, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes_.shown.clear();
        const QString package = QStringLiteral("used%1.so").arg(n++);
        server_.Offer(package, QString(), {{package, ProbePackage()}});
        // When the archive is in place, a held package is compared against it. With no archive
        // there is nothing to match, and the package is refused.
        if (c.archiveInPlace)
            test::WriteAll(AppDir + package + QStringLiteral(".zip"),
                           server_.files[server_.records.last().TmpFileName]);
        test::WriteAll(AppDir + package, c.local);
        // Keeps the package open, as a running process would, so it cannot be replaced. No case
        // may fetch anything.
        test::FileHolder holder(AppDir + package);
        ASSERT_TRUE(holder.ok());
        server_.fetched.clear();

        LoadBusinessPackages(package);

        EXPECT_TRUE(server_.fetched.isEmpty());
        EXPECT_EQ(IsLoaded(package), c.loads);
        if (!c.loads) {
            ASSERT_EQ(boxes_.shown.size(), 1u);
            EXPECT_TRUE(boxes_.shown[0].text.contains(QString::fromUtf8(c.refusal)))
                << boxes_.shown[0].text.toStdString();
        } else {
            EXPECT_TRUE(boxes_.shown.empty());
        }
    }
}

// The enciphering plug-in comes as the business package of its name.
class PlugInPackageTest : public BusinessPackagesTest {
  protected:
    void SetUp() override {
        BusinessPackagesTest::SetUp();
        // The plug-in setting names the library after a prefix and "|". EncryptionDLLFun1 is the
        // function name set alongside it.
        login_.settings = {
            {QStringLiteral("EncryptionDLLName"), QStringLiteral("2|libtestcipher.so")},
            {QStringLiteral("EncryptionDLLFun1"), QStringLiteral("CipherInstalled")}};
    }
    void TearDown() override {
        // Resets DebugMode, which a plug-in test raises to get the load log.
        DebugMode = 0;
        BusinessPackagesTest::TearDown();
    }
    static QByteArray PlugIn() { return test::ReadAll(QStringLiteral(CIPHER_PLUGIN)); }
    // Returns the text of the Error thrown by `action`, or an empty string when it returns
    // normally.
    static QString FailureOf(const std::function<void()>& action) {
        try {
            action();
        } catch (const Error& error) {
            return error.text();
        }
        return {};
    }

    test::TestLogin login_;
};

TEST_F(PlugInPackageTest, MissingPlugInIsFetchedAsItsPackageThenLoadedWithTheLoaderInItsLog) {
    // The plug-in comes as the package libtestcipher.bpl, whose archive holds libtestcipher.so.
    server_.Offer(QStringLiteral("libtestcipher.bpl"), QString(),
                  {{QStringLiteral("libtestcipher.so"), PlugIn()}});
    DebugMode = 2;
    // Removes any older load log so that the checks below read only lines from this run.
    QFile::remove(LoadLogPath());

    EXPECT_EQ(CheckFileByPlugin(), 1);

    EXPECT_EQ(server_.fetched, QStringList{"libtestcipher.bpl.zip"});
    EXPECT_EQ(test::ReadAll(AppDir + QStringLiteral("libtestcipher.so")), PlugIn());
    // The plug-in fetch sends a single start, loading notice and end, the same pattern as a
    // package without dependencies.
    EXPECT_EQ(Codes(), (std::vector<qint64>{-1, -102, -6}));
    const QString log = QString::fromUtf8(test::ReadAll(LoadLogPath()));
    // The log must hold the start and end of both the package load and the download, each with the
    // full path where one is written.
    for (const QString& line :
         {QStringLiteral("加载包：") + AppDir + QStringLiteral("libtestcipher.bpl"),
          QStringLiteral("开始下载文件：libtestcipher.bpl.zip"),
          QStringLiteral("下载文件结束：") + AppDir + QStringLiteral("libtestcipher.bpl.zip"),
          QStringLiteral("加载包结束：") + AppDir + QStringLiteral("libtestcipher.bpl")}) {
        EXPECT_TRUE(log.contains(line)) << line.toStdString() << "\n" << log.toStdString();
    }
    EXPECT_EQ(QFile::permissions(LoadLogPath()) & 0077, 0);

    // Present now: nothing is fetched again.
    server_.fetched.clear();
    EXPECT_EQ(CheckFileByPlugin(), 1);
    EXPECT_TRUE(server_.fetched.isEmpty());
}

TEST_F(PlugInPackageTest, PlugInOthersCouldHaveChangedOrNotAsRecordedIsRefused) {
    struct Case {
        const char* name;
        mode_t folderMode;
        QByteArray local;  // the plug-in file in the program folder
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"folder anyone may write", 0777, PlugIn(), "可被其他用户写入"},
        {"not the recorded file", 0755, PlugIn() + "patched", "与服务器的记录不符"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppDir = dir_.path() + QStringLiteral("/plugin%1/").arg(n++);
        // Each case starts from a fresh record list and a new folder, so the plug-in record is the
        // only one and the archive is already in place.
        server_.records.clear();
        server_.Offer(QStringLiteral("libtestcipher.bpl"), QString(),
                      {{QStringLiteral("libtestcipher.so"), PlugIn()}});
        test::WriteAll(AppDir + QStringLiteral("libtestcipher.bpl.zip"),
                       server_.files[server_.records.last().TmpFileName]);
        // Either the folder is opened to everyone, or the plug-in bytes differ from the archive.
        // Both must refuse with the plug-in's name and the matching reason.
        test::WriteAll(AppDir + QStringLiteral("libtestcipher.so"), c.local);
        ::chmod(QFile::encodeName(AppDir).constData(), c.folderMode);

        const QString failure = FailureOf([] { CheckFileByPlugin(); });
        EXPECT_TRUE(failure.startsWith(QStringLiteral("无法装载：libtestcipher.so")))
            << failure.toStdString();
        EXPECT_TRUE(failure.contains(QString::fromUtf8(c.reason))) << failure.toStdString();
    }
}

// The plug-in road under a umask of 002, as a user other than root whose group others share:
// fetched into the program folder, or into the system library folder below a data folder that
// the program makes itself, the plug-in loads.
TEST_F(PlugInPackageTest, PlugInInstalledUnderAGroupUmaskIsLoaded) {
    test::UserIds user;
    if (::geteuid() != 0 || !test::FindUser("nobody", user))
        GTEST_SKIP() << "needs root and the user nobody";
    ASSERT_TRUE(test::GiveTo(dir_.path(), user, 0755));
    struct Case {
        const char* name;
        const char* setting;
        // The leading digit of the setting goes with this kind: "2" is used with EXE and the
        // program folder, "1" with IE and the system folder.
        const char* clientKind;  // "EXE" unpacks into the program folder, else the system folder
    };
    const Case cases[] = {
        {"program folder", "2|libtestcipher.so", "EXE"},
        {"system folder", "1|libtestcipher.so", "IE"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString own = dir_.path() + QStringLiteral("/user%1").arg(n++);
        server_.records.clear();
        server_.Offer(QStringLiteral("libtestcipher.bpl"), QString(),
                      {{QStringLiteral("libtestcipher.so"), PlugIn()}});
        login_.settings[QStringLiteral("EncryptionDLLName")] = QString::fromUtf8(c.setting);
        AppDir = own + QStringLiteral("/app/");
        // A home whose data folder does not exist yet.
        ASSERT_TRUE(QDir().mkpath(own));
        ASSERT_TRUE(test::GiveTo(own, user, 0755));
        const int result = test::RunAsUser(user, 002, [&] {
            ClientKind = QString::fromUtf8(c.clientKind);
            // An XDG_DATA_HOME that cannot be set returns 2, which keeps it apart from a failed
            // load (1).
            if (!qputenv("XDG_DATA_HOME", QFile::encodeName(own) + "/share")) return 2;
            const QString failure = FailureOf([] { CheckFileByPlugin(); });
            std::fprintf(stderr, "%s\n", qPrintable(failure));
            return failure.isEmpty() ? 0 : 1;
        });
        EXPECT_EQ(result, 0);
    }
}

TEST_F(BusinessPackagesTest, FindPackageDocIgnoresCase) {
    // Lookup compares record names case-insensitively. The name must include the ".zip" suffix, so
    // "case.so" finds nothing.
    server_.Offer(QStringLiteral("Case.so"), QString(), {{"Case.so", "x"}});
    ASSERT_TRUE(FindPackageDoc(QStringLiteral("CASE.SO.ZIP")).has_value());
    EXPECT_FALSE(FindPackageDoc(QStringLiteral("case.so")).has_value());
}

}  // namespace
}  // namespace portlex
