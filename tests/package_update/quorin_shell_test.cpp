#include <gtest/gtest.h>
#include <zlib.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>

#include "cloud/local_cloud.h"
#include "shell/package_update/package_library.h"
#include "shell/package_update/package_update_forms.h"
#include "shell/package_update/package_updater_state.h"
#include "shell/package_update/proxy_link_test.h"
#include "shell/package_update/quorin_shell.h"
#include "tests/common/fake_message_box_ui.h"
#include "tests/common/fake_proxy_set_ui.h"
#include "tests/common/qt_printers.h"
#include "tests/common/test_environment.h"
#include "tests/common/test_files.h"
#include "tests/package_update/proxy_store.h"
#include "tests/update/update_fixtures.h"
#include "update/lang_strings.h"
#include "update/upgrade_log.h"

namespace portlex {
namespace {

using cloud::CloudFault;
using cloud::LocalCloud;

const QString kOldLibrary = QStringLiteral(DEMO_PACKAGES "/library-old");
const QString kNewLibrary = QStringLiteral(DEMO_PACKAGES "/library-new");

// CRC-32 from zlib with a seed of 0, cast to a signed 32-bit value as the records carry it.
qint32 Crc(const QByteArray& bytes) {
    return qint32(crc32(0, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size())));
}

// A list record for a file with these bytes.
QString Record(const QString& name, const QByteArray& bytes, int regType, bool zip = false) {
    // Fields in order: name, 1, byte size, "t", 2 for a zip or 0, two empty fields, regType, CRC;
    // Record("app.zip", "new", 4, true) starts "app.zip|1|3|t|2|||4|" and ends with the CRC of
    // "new".
    return QStringLiteral("%1|1|%2|t|%3|||%4|%5")
        .arg(name)
        .arg(bytes.size())
        .arg(zip ? 2 : 0)
        .arg(regType)
        .arg(Crc(bytes));
}

// The download forms as scripted stand-ins: each call is recorded with the state it saw.
struct ScriptedForms : PackageUpdateForms {
    // Each override appends its name to calls, keeps a copy of the state and returns its script's
    // answer, or true when no script is set.
    bool ShowCheckUpgradeForm(PackageUpdateState& state, TNewIDHttp&) override {
        calls << QStringLiteral("check");
        seen = state;
        return check ? check(state) : true;
    }
    bool ShowShellMainForm(PackageUpdateState& state) override {
        calls << QStringLiteral("main");
        seen = state;
        return main ? main(state) : true;
    }
    bool UnZipFiles(PackageUpdateState& state, const TUpgradeFileList& list) override {
        calls << QStringLiteral("unzip");
        unzipped = list;
        return unzip ? unzip(state) : true;
    }

    // An empty function means the step succeeds; tests assign these to script downloads, unpacking
    // or failures.
    std::function<bool(PackageUpdateState&)> check, main, unzip;
    QStringList calls;
    PackageUpdateState seen;
    TUpgradeFileList unzipped;
};

class QuorinShellTest : public test::ProxyTestBase {
  protected:
    // cloudData is declared before cloud, so its directory exists before the server is constructed
    // on it; Start must return a positive port.
    QuorinShellTest() : cloud(cloudData.path()) {
        EXPECT_GT(cloud.Start(), 0);
        // No Internet Settings key at all, so no browser proxy takes part.
        test::WriteProxyStore(test::ProxyStore::NoKey());
        test::WriteSettings({QStringLiteral("folders/group_base=") + groupBase.path(),
                             QStringLiteral("folders/system_libraries=") + systemFolder.path(),
                             QStringLiteral("cloud/allowed_hosts=127.0.0.1:%1").arg(cloud.port())});
        // Each run fills the global PackageUpdater (AppExePath, PackageDllPath, MissingFileFlag),
        // so it is reset between tests.
        ResetPackageUpdater();
        UseChinese = true;
    }
    ~QuorinShellTest() override {
        // The destructor undoes the global state the tests change: settings, updater, log path and
        // language.
        test::WriteSettings({});
        ResetPackageUpdater();
        UpgradeLogPath.clear();
        UseChinese = true;
    }

    QString ServerUrl() const {
        return QStringLiteral("http://127.0.0.1:%1/activex/").arg(cloud.port());
    }
    QString Params(const QString& filesInfo, const QString& more = QStringLiteral("&langid=2"),
                   const QString& compId = QStringLiteral("ACME")) const {
        // The default langid=2 makes the shell answer with the English texts that most
        // expectations use.
        return QString::fromLatin1((QStringLiteral("compid=") + compId +
                                    QStringLiteral("&serverurl=") + ServerUrl() +
                                    QStringLiteral("&filesinfo=") + filesInfo + more)
                                       .toUtf8()
                                       .toBase64());
    }
    QString Folder() const { return groupBase.path() + QStringLiteral("/Tavrel/ACME/"); }
    QString Run(const QString& params) {
        // A fresh shell for each call shares the fixture's forms and dialog, so their records
        // accumulate across runs within one test.
        TQuorinShell shell(&forms, dialog.Factory());
        // The placeholder shows whether RunUpgrade writes a result at all; every expectation here
        // replaces it.
        QString result = QStringLiteral("not set");
        shell.RunUpgrade(params, result);
        return result;
    }
    // The installed library gains a byte: it is not what its package holds, and not called.
    void ExpectChangedLibraryNotCalled(const QString& params) {
        // The parameters file is removed first, so its absence afterwards proves the library was
        // not called.
        QFile::remove(Folder() + QStringLiteral("UpgradeRNV.params"));
        QFile file(Folder() + QStringLiteral("rnvdemo.so"));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("tail");
        file.close();
        EXPECT_EQ(Run(params),
                  QStringLiteral("file '%1' crc not same to server!").arg(file.fileName()));
        EXPECT_FALSE(QFile::exists(Folder() + QStringLiteral("UpgradeRNV.params")));
    }
    int LinkRequests() const {
        int count = 0;
        for (const cloud::CloudRequest& request : cloud.Requests())
            count += request.path.endsWith("/getfilesinfo.jsp");
        return count;
    }
    // Installs `source` into the package folder as `name`.
    void Install(const QString& source, const QString& name) {
        QDir().mkpath(Folder());
        // QFile::copy does not overwrite an existing file, so the old copy is removed first.
        QFile::remove(Folder() + name);
        ASSERT_TRUE(QFile::copy(source, Folder() + name)) << source.toStdString();
    }

    QTemporaryDir cloudData, groupBase, systemFolder;
    LocalCloud cloud;
    ScriptedForms forms;
    test::ScriptedProxyDialog dialog;
    test::FakeMessageBoxUi ui;
};

TEST_F(QuorinShellTest, BadParametersEndBeforeAnythingIsTouched) {
    const QString noLang =
        QString::fromLatin1(QByteArray("compid=A&serverurl=s&filesinfo=f").toBase64());
    EXPECT_EQ(Run(noLang), QStringLiteral("无效的升级信息！")) << "the language of a fresh process";
    // A run with langid=2 switches the language, and the switch lasts into the next run that
    // carries no langid.
    Run(Params(QString()));  // langid=2
    EXPECT_EQ(Run(noLang), QStringLiteral("Invalidate upgrade infomation!"));

    // Company ids that are a parent reference, contain a slash, are empty or contain a line break
    // are all refused, and the result stays on one line.
    for (const char* compId : {"..", "a/b", "", "x\r\ny"}) {
        const QString result = Run(Params(QStringLiteral("a.txt"), QStringLiteral("&langid=2"),
                                          QString::fromLatin1(compId)));
        EXPECT_TRUE(result.startsWith(QStringLiteral("Invalidate upgrade infomation!"))) << compId;
        EXPECT_FALSE(result.contains(u'\n')) << compId;
    }
    // A file name built from backslash parent parts is refused in the same way.
    EXPECT_TRUE(Run(Params(QStringLiteral("..\\..\\x|1|1|t|0|||4|1")))
                    .startsWith(QStringLiteral("Invalidate upgrade infomation!")));
    // None of these runs creates a folder, shows a form or makes a link request.
    EXPECT_FALSE(QDir(groupBase.path() + QStringLiteral("/Tavrel/a")).exists());
    EXPECT_TRUE(forms.calls.isEmpty());
    EXPECT_EQ(LinkRequests(), 0);
}

TEST_F(QuorinShellTest, PackageFolderThatIsALinkIsNotUsed) {
    QTemporaryDir elsewhere;
    QDir().mkpath(groupBase.path() + QStringLiteral("/Tavrel"));
    // The company folder is a symbolic link to another directory; the run refuses it and writes
    // nothing into the link's target.
    ASSERT_TRUE(QFile::link(elsewhere.path(), groupBase.path() + QStringLiteral("/Tavrel/ACME")));
    EXPECT_EQ(Run(Params(Record(QStringLiteral("app.zip"), "new", 4, true))),
              QStringLiteral("Cant't create folder '%1'").arg(Folder()));
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
    EXPECT_TRUE(forms.calls.isEmpty());
}

TEST_F(QuorinShellTest, PackageServerOffTheAllowListIsRefused) {
    // The rejected servers put the allowed host in user info before another host, omit the scheme,
    // or carry a line break.
    for (const QString& server :
         {QStringLiteral("http://127.0.0.1:%1@evil.test/").arg(cloud.port()),
          QStringLiteral("evil.test/activex/"),
          QStringLiteral("http://127.0.0.1:%1/a\r\nb/").arg(cloud.port())}) {
        const QString params = QString::fromLatin1(
            (QStringLiteral("compid=ACME&serverurl=") + server +
             QStringLiteral("&langid=2&filesinfo=a.zip|1|1|t|2|||4|1&islocal=2"))
                .toUtf8()
                .toBase64());
        const QString result = Run(params);
        EXPECT_TRUE(result.startsWith(QStringLiteral("服务器地址不在允许的主机列表中")))
            << server.toStdString();
    }
    EXPECT_TRUE(forms.calls.isEmpty());
    // A refused server means no request of any kind reaches the cloud.
    EXPECT_EQ(cloud.Requests().size(), 0);
}

TEST_F(QuorinShellTest, ListsThatNameNoProgram) {
    // An empty file list returns an empty result and downloads nothing.
    EXPECT_EQ(Run(Params(QString())), QString()) << "an empty list has nothing to update";
    EXPECT_EQ(forms.calls, QStringList()) << "and nothing is downloaded";
    QDir().mkpath(Folder());
    test::WriteAll(Folder() + QStringLiteral("data.txt"), "d");
    // A record with regType 0 names no program, so the path in the message is empty.
    EXPECT_EQ(Run(Params(Record(QStringLiteral("data.txt"), "d", 0))),
              QStringLiteral("file '' not exists, please download and setup upgrade program!"));
}

TEST_F(QuorinShellTest, StaleProgramIsDownloadedAfterTheLinkTest) {
    QDir().mkpath(Folder());
    test::WriteAll(Folder() + QStringLiteral("app"), "old program");
    // The stale proxy file is deleted before the link test, and the link test writes it again.
    test::WriteAll(Folder() + QStringLiteral("proxy.ini"), "stale");
    const QString zip = cloudData.filePath(QStringLiteral("packed.zip"));
    ASSERT_TRUE(test::WriteZip(zip, {{QStringLiteral("app"), "new program"}}));
    const QByteArray program = test::ReadAll(zip);
    // Installs the package and what it holds.
    forms.check = [&](PackageUpdateState& state) {
        test::WriteAll(state.PackageFolder + QStringLiteral("app.zip"), program);
        test::WriteAll(state.PackageFolder + QStringLiteral("app"), "new program");
        return true;
    };
    // With regType 4, AppExePath is expected to be the record's name without ".zip".
    const QString list = Record(QStringLiteral("app.zip"), program, 4, true);
    EXPECT_EQ(Run(Params(list)), QString());
    // app.zip is missing, so MissingFileFlag is set and the download starts without a question.
    EXPECT_TRUE(ui.shown.empty()) << "a missing file downloads without asking";
    EXPECT_EQ(forms.calls, QStringList{QStringLiteral("check")});
    EXPECT_EQ(LinkRequests(), 1);
    EXPECT_EQ(forms.seen.PackageFolder, Folder());
    EXPECT_EQ(forms.seen.MakerFolder, groupBase.path() + QStringLiteral("/Tavrel/"));
    // PackageServerUrl is the server URL with its path cut off, while each SrcUrl is the full
    // server URL plus the file name.
    EXPECT_EQ(forms.seen.PackageServerUrl,
              QStringLiteral("http://127.0.0.1:%1/").arg(cloud.port()));
    ASSERT_EQ(forms.seen.PackageFileList.size(), 1);
    EXPECT_EQ(forms.seen.PackageFileList[0].SrcUrl, ServerUrl() + QStringLiteral("app.zip"));
    EXPECT_EQ(PackageUpdater().AppExePath, Folder() + QStringLiteral("app"));
    EXPECT_TRUE(PackageUpdater().MissingFileFlag);
    EXPECT_EQ(UpgradeLogPath, Folder() + QStringLiteral("upgrade.log"));
    const QByteArray log = test::ReadAll(UpgradeLogPath);
    EXPECT_TRUE(log.contains("Delete proxyfile")) << log.constData();
    EXPECT_TRUE(log.contains("test link:")) << log.constData();
    EXPECT_TRUE(QFile::exists(Folder() + QStringLiteral("proxy.ini")))
        << "written again by the link test";

    // A program that is not what the installed package holds is not reported as done.
    QFile::remove(Folder() + QStringLiteral("app.zip"));
    // This time only the package is downloaded, so the installed "other program" does not match
    // the package's contents.
    forms.check = [&](PackageUpdateState& state) {
        test::WriteAll(state.PackageFolder + QStringLiteral("app.zip"), program);
        return true;
    };
    test::WriteAll(Folder() + QStringLiteral("app"), "other program");
    EXPECT_EQ(
        Run(Params(list)),
        QStringLiteral("file '%1' crc not same to server!").arg(Folder() + QStringLiteral("app")));
}

TEST_F(QuorinShellTest, QuestionSilentModeAndFormFailures) {
    const QByteArray program = "new";
    QDir().mkpath(Folder());
    test::WriteAll(Folder() + QStringLiteral("app"), "old");
    test::WriteAll(Folder() + QStringLiteral("app.zip"), "stale package");
    const QString list = Record(QStringLiteral("app.zip"), program, 4, true);

    // Declined: nothing fetched, the installed program stays and counts.
    ui.Answer({platform::MessageDialogOutcome::Kind::Button, platform::DialogButton::No});
    EXPECT_EQ(Run(Params(list)), QString());
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].text, QStringLiteral("Find new file, upgrade now?"));
    EXPECT_EQ(ui.shown[0].buttons.size(), 2u);
    EXPECT_EQ(ui.shown[0].icon, platform::DialogIcon::Question);
    EXPECT_EQ(ui.shown[0].defaultButton, platform::DialogButton::No);
    EXPECT_TRUE(forms.calls.isEmpty());
    EXPECT_EQ(LinkRequests(), 0);

    // Silent: no question, no link request; a form that fails says why, or that it failed.
    forms.check = [](PackageUpdateState& state) {
        state.UpgradeErrorText = QStringLiteral("download file 'app.zip' fail\r\n");
        return false;
    };
    // islocal=2 runs silently, and the form's own error text becomes the result as it stands.
    EXPECT_EQ(Run(Params(list, QStringLiteral("&langid=2&islocal=2"))),
              QStringLiteral("download file 'app.zip' fail\r\n"));
    forms.check = [](PackageUpdateState&) { return false; };
    // A form that fails without text gives the generic failure message.
    EXPECT_EQ(Run(Params(list, QStringLiteral("&langid=2&islocal=2"))),
              QStringLiteral("Upgrade fail!"));
    // The count still holds only the question from the first run, and neither silent run makes a
    // link request.
    EXPECT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(LinkRequests(), 0);
    EXPECT_EQ(forms.calls.size(), 2);
}

TEST_F(QuorinShellTest, LinkTestFailures) {
    const QString list = Record(QStringLiteral("app.zip"), "new", 4, true);
    // The proxy dialog cancelled: an error, not success.
    cloud.AddFault({CloudFault::Kind::Status, QStringLiteral("getfilesinfo.jsp"), 407, -1});
    *dialog.script = {test::FakeProxySetUi::Step::Cancel()};
    EXPECT_EQ(Run(Params(list)), QStringLiteral("user cancel!"));
    EXPECT_EQ(dialog.record->shows, 1);
    EXPECT_TRUE(test::ReadAll(UpgradeLogPath).contains("link error:user cancel!"));
    // Any other failure passes through.
    cloud.ClearFaults();
    cloud.AddFault({CloudFault::Kind::Status, QStringLiteral("getfilesinfo.jsp"), 500, -1});
    // A 500 answer, like the closed port below, escapes Run as a LinkTestError instead of becoming
    // the result text.
    EXPECT_THROW(Run(Params(list)), LinkTestError);
    cloud.Stop();
    EXPECT_THROW(Run(Params(list)), LinkTestError) << "a closed port";
    EXPECT_TRUE(forms.calls.isEmpty());
}

TEST_F(QuorinShellTest, OldPackageLibraryIsCalledThroughItsExport) {
    const QByteArray package = test::ReadAll(kOldLibrary + QStringLiteral("/rnvdemo.zip"));
    ASSERT_FALSE(package.isEmpty());
    Install(kOldLibrary + QStringLiteral("/rnvdemo.zip"), QStringLiteral("rnvdemo.zip"));
    Install(kOldLibrary + QStringLiteral("/rnvdemo.so"), QStringLiteral("rnvdemo.so"));
    test::WriteAll(Folder() + QStringLiteral("UpgradeRNV.result"), "");
    // regType 5 marks the library package; the extra record with regType 0 is ignored by the
    // library's checks.
    const QString params = Params(Record(QStringLiteral("rnvdemo.zip"), package, 5, true) +
                                      QStringLiteral(";other.txt|1|1|t|0|||0|1"),
                                  QStringLiteral("&langid=2&islocal=2"));
    EXPECT_EQ(Run(params), QString()) << "an empty answer is success";
    // The library received exactly the base64 parameters that Run was given.
    EXPECT_EQ(test::ReadAll(Folder() + QStringLiteral("UpgradeRNV.params")), params.toLatin1());
    EXPECT_EQ(PackageUpdater().PackageDllPath, Folder() + QStringLiteral("rnvdemo.so"));
    EXPECT_TRUE(forms.calls.isEmpty()) << "the library's package is current";

    // Its answer is the result, cut at byte 1,024 of the buffer.
    test::WriteAll(Folder() + QStringLiteral("UpgradeRNV.result"), "library says no");
    EXPECT_EQ(Run(params), QStringLiteral("library says no"));
    test::WriteAll(Folder() + QStringLiteral("UpgradeRNV.result"), QByteArray(2000, 'x'));
    // A 2,000-byte answer comes back as its first 1,024 characters.
    EXPECT_EQ(Run(params), QString(1024, u'x'));

    // A library that is not what its package holds is not loaded.
    ExpectChangedLibraryNotCalled(params);
}

// The list names a newer library package and the person declines it: the library that an
// earlier update installed is called, as long as it is what its installed package holds.
TEST_F(QuorinShellTest, DeclinedUpdateCallsTheInstalledLibrary) {
    Install(kOldLibrary + QStringLiteral("/rnvdemo.zip"), QStringLiteral("rnvdemo.zip"));
    Install(kOldLibrary + QStringLiteral("/rnvdemo.so"), QStringLiteral("rnvdemo.so"));
    test::WriteAll(Folder() + QStringLiteral("UpgradeRNV.result"), "");
    const QString params =
        Params(Record(QStringLiteral("rnvdemo.zip"), "a newer package", 5, true));
    ui.Answer({platform::MessageDialogOutcome::Kind::Button, platform::DialogButton::No});
    EXPECT_EQ(Run(params), QString());
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].text, QStringLiteral("Find new file, upgrade now?"));
    EXPECT_TRUE(forms.calls.isEmpty()) << "nothing is fetched";
    EXPECT_EQ(test::ReadAll(Folder() + QStringLiteral("UpgradeRNV.params")), params.toLatin1())
        << "the installed library's export was called";

    // Declined or not, a library that is not what its installed package holds is not loaded.
    ExpectChangedLibraryNotCalled(params);
}

// A list that names the library file itself: declined or not, the installed file runs only
// when it has the record's size and CRC-32 and lies in folders no one else can write.
TEST_F(QuorinShellTest, InstalledLibraryRunsOnlyAsRecordedAndFromAFolderOfItsOwn) {
    const QByteArray library = test::ReadAll(kOldLibrary + QStringLiteral("/rnvdemo.so"));
    ASSERT_FALSE(library.isEmpty());
    const QString good = Record(QStringLiteral("rnvdemo.so"), library, 5);
    // Right size but CRC 12345, so the record differs from the installed file and the question is
    // asked.
    const QString otherCrc = QStringLiteral("rnvdemo.so|1|%1|t|0|||5|12345").arg(library.size());
    const QString path = Folder() + QStringLiteral("rnvdemo.so");
    const QString crcDiffers = QStringLiteral("file '%1' crc not same to server!").arg(path);
    const QString refused = QStringLiteral("无法调用\"%1\"，请与管理员联系！\r\n").arg(path);
    struct Case {
        const char* name;
        QString record;
        QFileDevice::Permissions folderMode;
        bool declined;  // the list's record differs from the installed file: "No" is answered
        QString result;
        QString reason;  // in the refusal's second line
    };
    const QFileDevice::Permissions own =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const QFileDevice::Permissions everyone =
        own | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    const Case cases[] = {
        {"recorded, own folder", good, own, false, QString(), QString()},
        {"other CRC, declined", otherCrc, own, true, crcDiffers, QString()},
        {"other CRC, declined, open folder", otherCrc, everyone, true, crcDiffers, QString()},
        {"recorded, open folder", good, everyone, false, refused,
         QStringLiteral("文件夹\"%1\"可被其他用户写入").arg(Folder().chopped(1))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Install(kOldLibrary + QStringLiteral("/rnvdemo.so"), QStringLiteral("rnvdemo.so"));
        QFile::remove(Folder() + QStringLiteral("UpgradeRNV.params"));
        test::WriteAll(Folder() + QStringLiteral("UpgradeRNV.result"), "");
        // The mode is set just before the run and restored right after, before any assertion, so a
        // failing case cannot leave the folder open to others.
        ASSERT_TRUE(QFile::setPermissions(Folder(), c.folderMode));
        ui.shown.clear();
        if (c.declined)
            ui.Answer({platform::MessageDialogOutcome::Kind::Button, platform::DialogButton::No});
        const QString params = Params(c.record);
        const QString result = Run(params);
        ASSERT_TRUE(QFile::setPermissions(Folder(), own));
        EXPECT_EQ(ui.shown.size(), c.declined ? 1u : 0u);
        EXPECT_TRUE(forms.calls.isEmpty()) << "nothing is fetched";
        if (c.result.isEmpty()) {
            EXPECT_EQ(result, QString());
            EXPECT_EQ(test::ReadAll(Folder() + QStringLiteral("UpgradeRNV.params")),
                      params.toLatin1());
            continue;
        }
        EXPECT_TRUE(result.startsWith(c.result)) << result.toStdString();
        EXPECT_TRUE(result.contains(c.reason)) << result.toStdString();
        EXPECT_FALSE(QFile::exists(Folder() + QStringLiteral("UpgradeRNV.params")))
            << "the library was not called";
    }
}

TEST_F(QuorinShellTest, NewPackageLibraryTakesTheProgramsOwnRoad) {
    const QByteArray package = test::ReadAll(kNewLibrary + QStringLiteral("/rnvdemo.zip"));
    Install(kNewLibrary + QStringLiteral("/rnvdemo.zip"), QStringLiteral("rnvdemo.zip"));
    Install(kNewLibrary + QStringLiteral("/rnvdemo.so"), QStringLiteral("rnvdemo.so"));
    const QString list = Record(QStringLiteral("rnvdemo.zip"), package, 5, true) + u';' +
                         Record(QStringLiteral("data.zip"), "data", 0, true);
    EXPECT_EQ(Run(Params(list, QStringLiteral("&langid=2&islocal=2"))), QString())
        << "the success mark never reaches the caller";
    EXPECT_EQ(forms.calls, (QStringList{QStringLiteral("main"), QStringLiteral("unzip")}));
    // The unzip form receives both records, the library package included.
    EXPECT_EQ(forms.unzipped.size(), 2) << "the whole list, package library included";
    EXPECT_FALSE(QFile::exists(Folder() + QStringLiteral("UpgradeRNV.params")))
        << "the library is not called";

    // What the unpack leaves is the result, not the success mark.
    forms.unzip = [](PackageUpdateState& state) {
        state.UpgradeErrorText = QStringLiteral("file 'x' no unzip\r\n");
        return true;
    };
    EXPECT_EQ(Run(Params(list, QStringLiteral("&langid=2&islocal=2"))),
              QStringLiteral("file 'x' no unzip\r\n"));
    forms.unzip = [](PackageUpdateState&) { return false; };
    EXPECT_EQ(Run(Params(list, QStringLiteral("&langid=2&islocal=2"))),
              QStringLiteral("Upgrade fail!"));
}

TEST_F(QuorinShellTest, InstalledLibraryOfTheNewVersionStandsInForTheList) {
    // A library of the new version, installed under the name rnvshell2.so, takes the program's
    // road even though the list names only app.zip.
    Install(kNewLibrary + QStringLiteral("/rnvdemo.so"), QStringLiteral("rnvshell2.so"));
    test::WriteAll(Folder() + QStringLiteral("app"), "old");
    const QString list = Record(QStringLiteral("app.zip"), "new", 4, true);
    EXPECT_EQ(Run(Params(list, QStringLiteral("&langid=2&islocal=2"))), QString());
    EXPECT_EQ(PackageUpdater().PackageDllPath, Folder() + QStringLiteral("rnvshell2.so"));
    // The updater's own form saw an empty list; the program's own road fetched the list.
    EXPECT_EQ(forms.calls, (QStringList{QStringLiteral("main"), QStringLiteral("unzip")}));

    // An installed library of an older version is no stand-in.
    Install(kOldLibrary + QStringLiteral("/rnvdemo.so"), QStringLiteral("rnvshell2.so"));
    forms.calls.clear();
    // Resetting clears PackageDllPath from the first run, so the older library is judged on its
    // own.
    ResetPackageUpdater();
    // (The scripted form installs nothing, so the program is found to differ from the list.)
    EXPECT_EQ(
        Run(Params(list, QStringLiteral("&langid=2&islocal=2"))),
        QStringLiteral("file '%1' crc not same to server!").arg(Folder() + QStringLiteral("app")));
    // With the older library, the ordinary check form runs instead of main and unzip.
    EXPECT_EQ(forms.calls, QStringList{QStringLiteral("check")});
}

TEST(CallUpgradeRnvTest, LibrariesThatCannotBeCalled) {
    QString result = QStringLiteral("x");
    // A missing file returns -1, and the result starts with the refusal text.
    EXPECT_EQ(CallUpgradeRNV(QStringLiteral("/nonexistent/lib.so"), "p", result), -1);
    EXPECT_TRUE(
        result.startsWith(QStringLiteral("无法调用\"/nonexistent/lib.so\"，请与管理员联系！\r\n")))
        << result.toStdString();
    // (A link is not followed: the library file itself.)
    const QString zlib = QFileInfo(QStringLiteral(ZLIB_LIBRARY_FILE)).canonicalFilePath();
    // zlib loads but has no UpgradeRNV export, so the call returns -1 with a different message.
    EXPECT_EQ(CallUpgradeRNV(zlib, "p", result), -1);
    EXPECT_EQ(result,
              QStringLiteral("\"%1\"接口未提供\"UpgradeRNV\"函数，\r\n请与管理员联系！").arg(zlib));
}

// The package libraries of two applications, X's staying mapped after it is unloaded (as a
// C++ library may): X, X again, then Y; each call runs the export of its own application's
// library, which writes the parameters beside itself.
TEST(CallUpgradeRnvTest, EachCallRunsItsOwnApplicationsLibrary) {
    QTemporaryDir groupBase;
    ASSERT_TRUE(groupBase.isValid());
    const QString x = groupBase.filePath(QStringLiteral("X/rnvdemo.so"));
    const QString y = groupBase.filePath(QStringLiteral("Y/rnvdemo.so"));
    for (const QString& library : {x, y}) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(library).path()));
        // Both application folders get copies of the same library, which stays mapped after it is
        // unloaded.
        ASSERT_TRUE(QFile::copy(QStringLiteral(LASTING_PACKAGE_LIBRARY), library));
    }
    int call = 0;
    for (const QString& library : {x, x, y}) {
        SCOPED_TRACE(library.toStdString() + " call " + std::to_string(++call));
        // Both parameter files are removed before every call, so only the called library's folder
        // can hold one afterwards.
        for (const QString& folder : {QFileInfo(x).path(), QFileInfo(y).path()})
            QFile::remove(folder + QStringLiteral("/UpgradeRNV.params"));
        const QByteArray params = "call " + QByteArray::number(call);
        QString result = QStringLiteral("x");
        // Success returns 0 and leaves the result empty.
        EXPECT_EQ(CallUpgradeRNV(library, params, result), 0) << result.toStdString();
        EXPECT_EQ(result, QString());
        EXPECT_EQ(test::ReadAll(QFileInfo(library).path() + QStringLiteral("/UpgradeRNV.params")),
                  params);
        // The other application's folder must have no parameters file, which shows that the
        // mapping left from X's calls did not run in place of Y's library.
        const QString other = QFileInfo(library == x ? y : x).path();
        EXPECT_FALSE(QFile::exists(other + QStringLiteral("/UpgradeRNV.params")));
    }
}

}  // namespace
}  // namespace portlex
