/*
 * Tests that business packages listed in a login answer are downloaded, checked and loaded. The
 * fixture runs two local clouds: one answers the login, and the other, named as the answer's
 * upgrade address, serves the package archives. SetUp and TearDown swap and restore the globals
 * the package code reads, such as AppDir, ServerUrl, the command line, the settings and the
 * transfer form. Each test calls Offer before LogIn, then counts fetches on the upgrade cloud and
 * inspects AppDir and the loaded-package set.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QWidget>

#include "business/biz_class_registry.h"
#include "business/catalogue/business_classes.h"
#include "business/documents/rnv_doc.h"
#include "business/login/login_user.h"
#include "business/packages/business_packages.h"
#include "cloud/local_cloud.h"
#include "foundation/crc32.h"
#include "foundation/data_transfer_form.h"
#include "foundation/error.h"
#include "foundation/sys_var_obj.h"
#include "foundation/sys_vars.h"
#include "tests/common/fake_message_box_ui.h"
#include "tests/common/fake_transfer_wait_ui.h"
#include "tests/common/test_environment.h"
#include "tests/common/test_files.h"
#include "tests/foundation/zip_test_support.h"

// A login whose answer lists business packages: the packages come from the update service at
// the login's upgrade address (a second local cloud) into the program folder, are checked and
// loaded.
namespace portlex {
namespace {

// One package archive as the login answer lists it and the cloud stores it.
struct ServedPackage {
    QString package;  // "probe.so"
    QByteArray zip;
    // Gives the name under which the upgrade cloud stores the archive, which is also the record's
    // tmpfilename, e.g. probe.so becomes srv-probe.so.zip.
    QString TmpName() const { return QStringLiteral("srv-") + package + QStringLiteral(".zip"); }
    // Builds the record's size and CRC-32 from the zip held at that moment, so altering zip
    // afterwards leaves a record that no longer matches it.
    QByteArray Item(const QString& note = QString()) const {
        return "<doc><docname>" + package.toUtf8() + ".zip</docname><note>" + note.toUtf8() +
               "</note><doctype>0</doctype><zipsize>" + QByteArray::number(zip.size()) +
               "</zipsize><crc32>" + QByteArray::number(Crc32OfBytes(zip)) +
               "</crc32><tmpfilename>" + TmpName().toUtf8() + "</tmpfilename></doc>";
    }
};

// Wraps the built probe binary in a zip whose single entry is named after the package, so each
// test can serve the same binary under its own name.
ServedPackage Probe(const QString& package) {
    return {package,
            test::BuildZip({{package.toUtf8(), test::ReadAll(QStringLiteral(PROBE_PACKAGE))}})};
}

class LoginPackagesCloudTest : public ::testing::Test {
  protected:
    // Each cloud keeps its files in its own subfolder of the temporary directory, which is where
    // Offer writes.
    LoginPackagesCloudTest()
        : cloud(dir.filePath(QStringLiteral("login"))),
          upgrades(dir.filePath(QStringLiteral("upgrades"))) {}

    void SetUp() override {
        RegisterBusinessClasses();
        savedAppDir = AppDir;
        // Redirects the program folder into the temporary directory so that archives and unpacked
        // packages land there; TearDown restores the old value.
        AppDir = dir.filePath(QStringLiteral("app/"));
        QDir().mkpath(AppDir);
        ClientKind = QStringLiteral("EXE");
        SetPackageCommandLine(QStringList{QStringLiteral("portlex")});
        // TearDown writes an empty settings list, so this entry does not outlive the test.
        test::WriteSettings({QStringLiteral("login/open_mode_packages=probe.so")});
        cloud.Start();
        upgrades.Start();
        // The client is pointed only at the login cloud; the upgrade cloud's address reaches it
        // only through the answer's upgradeurl.
        ServerUrl = cloud.BaseUrl();
        DataTransferForm =
            new TDataTransferForm(&owner, std::make_unique<test::FakeTransferWaitUi>());
    }
    void TearDown() override {
        // Leaves the login first, while the globals it touches still hold the test's values.
        LeaveLogin();
        DataTransferForm = nullptr;
        ServerUrl.clear();
        SessionCookie.clear();
        AppDir = savedAppDir;
        SetPackageCommandLine(std::nullopt);
        test::WriteSettings({});
    }

    // Serves the packages and answers the login with them in DocOfDll.
    void Offer(const QList<ServedPackage>& served, const QList<QByteArray>& items) {
        // Stores each archive under fileman by its TmpName, matching the tmpfilename its record
        // names.
        for (const ServedPackage& package : served)
            test::WriteAll(dir.filePath(QStringLiteral("upgrades/fileman/") + package.TmpName()),
                           package.zip);
        // The canned answer sets upgradeurl to the second cloud, lists one application (appid 3,
        // suffix .prt, startway 2) and puts the given records into docofdlls with nothing between
        // them.
        test::WriteAll(
            dir.filePath(QStringLiteral("login/services/loginman/loginuser.login.xml")),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Response><Data><userid>ann</userid>"
            "<upgradeurl>" +
                upgrades.BaseUrl().toUtf8() +
                "</upgradeurl><appofsyss><app><appid>3</appid><appname>cad</appname>"
                "<suffix>.prt</suffix><startway>2</startway></app></appofsyss><docofdlls>" +
                items.join() + "</docofdlls></Data></Response>");
    }

    // Logs in as the framework's calling order asks; the caller's object is gone afterwards.
    void LogIn() {
        // The local user dies when LogIn returns, so later code reaches the login only through the
        // object SetupWorkingFolders returned.
        TLoginUser user;
        user.UserId = QStringLiteral("ann");
        user.UserPass = QStringLiteral("pw");
        user.VaultCacheRoot = dir.filePath(QStringLiteral("vault"));
        user.Login();
        // Keeps that object so LeaveLogin can delete it, and selects it as current by its index in
        // SysVarList.
        vars = user.SetupWorkingFolders();
        CurSysVarIndex = int(SysVarList.indexOf(vars));
    }
    void LeaveLogin() {
        // Returns when no login is active, so TearDown can run after a test that already left.
        if (vars == nullptr) return;
        delete vars->LoginUser;
        // The object is removed from SysVarList before it is deleted, so the list never holds a
        // deleted pointer.
        SysVarList.removeAll(vars);
        delete vars;
        vars = nullptr;
        CurSysVarIndex = 0;
    }

    bool IsLoaded(const QString& name) const {
        // LoadedPackages holds lowercased full paths, e.g. name Probe.SO is looked up as AppDir
        // plus probe.so in lowercase.
        return LoadedPackages().count((AppDir + name).toLower()) != 0;
    }
    // Counts fileupgrade.jsp requests to the upgrade cloud; any such request to the login cloud
    // fails the test, so a fetch from the wrong address never counts.
    int PackageFetches() const {
        int count = 0;
        for (const cloud::CloudRequest& request : upgrades.Requests())
            if (request.path.endsWith("fileupgrade.jsp")) ++count;
        for (const cloud::CloudRequest& request : cloud.Requests())
            EXPECT_FALSE(request.path.endsWith("fileupgrade.jsp")) << request.path.toStdString();
        return count;
    }

    QTemporaryDir dir;
    cloud::LocalCloud cloud;     // the login's server
    cloud::LocalCloud upgrades;  // the login's upgrade address
    QWidget owner;
    test::FakeMessageBoxUi boxes;
    QString savedAppDir;
    TSysVarObj* vars = nullptr;
};

TEST_F(LoginPackagesCloudTest, OpenModeAboveOneFetchesTheLoginsPackageAndLoadsIt) {
    const ServedPackage probe = Probe(QStringLiteral("probe.so"));
    Offer({probe}, {probe.Item()});
    LogIn();
    ASSERT_NE(CurrentPackageSource(), nullptr);

    // Asking the open mode of a .prt file returns 2, and this open is what pulls the listed
    // package in, as the checks below show.
    EXPECT_EQ(GetLoginUser()->GetFileOpenMode(QStringLiteral("part.prt.3"), false), 2);

    EXPECT_GT(PackageFetches(), 0);
    EXPECT_EQ(test::ReadAll(AppDir + QStringLiteral("probe.so.zip")), probe.zip);
    EXPECT_TRUE(IsLoaded(QStringLiteral("probe.so")));
    EXPECT_TRUE(boxes.shown.empty());
    std::unique_ptr<TBizObject> object =
        TBizObject().CreateByClassName(QStringLiteral("TRNVPackageProbe"));
    ASSERT_NE(object, nullptr);
    EXPECT_NE(object->FindProperty(QStringLiteral("ProbeName")), nullptr);

    // Loaded once per process: a second open asks the server for nothing.
    upgrades.ClearRequests();
    EXPECT_EQ(GetLoginUser()->GetFileOpenMode(QStringLiteral("b.prt"), false), 2);
    EXPECT_EQ(PackageFetches(), 0);
}

TEST_F(LoginPackagesCloudTest, PackageThatDiffersFromItsRecordIsNeverLoaded) {
    ServedPackage bad = Probe(QStringLiteral("tampered.so"));
    const QByteArray listed = bad.Item();
    // Flips bits in one middle byte after the record was built, so the size still matches but the
    // CRC-32 does not.
    bad.zip[bad.zip.size() / 2] = char(bad.zip[bad.zip.size() / 2] ^ 0x21);
    Offer({bad}, {listed});
    LogIn();

    EXPECT_THROW(LoadBusinessPackages(QStringLiteral("tampered.so")), Error);

    EXPECT_GT(PackageFetches(), 0);
    EXPECT_FALSE(IsLoaded(QStringLiteral("tampered.so")));
    // A rejected package leaves neither the unpacked file nor its archive in AppDir.
    EXPECT_FALSE(QFileInfo::exists(AppDir + QStringLiteral("tampered.so")));
    EXPECT_FALSE(QFileInfo::exists(AppDir + QStringLiteral("tampered.so.zip")));
}

TEST_F(LoginPackagesCloudTest, HostileUpgradeAddressOrSizeIsNeverAsked) {
    const ServedPackage probe = Probe(QStringLiteral("elsewhere.so"));
    Offer({probe}, {probe.Item()});
    LogIn();
    const QString good = GetLoginUser()->UpgradeUrl;
    const QString port = QString::number(upgrades.port());
    struct Case {
        QString address;
        qint32 zipSize;
    };
    const qint32 size = qint32(probe.zip.size());
    // The first three addresses hide another host behind userinfo, name another host, or carry a
    // CR LF header line; the last keeps the real address but gives a negative size. Each must
    // throw before any request reaches the upgrade cloud.
    for (const Case& c :
         {Case{QStringLiteral("http://127.0.0.1:%1@evil.example/").arg(port), size},
          Case{QStringLiteral("http://evil.example:%1/").arg(port), size},
          Case{QStringLiteral("http://127.0.0.1:%1/\r\nX: y/").arg(port), size}, Case{good, -1}}) {
        SCOPED_TRACE(c.address.toStdString());
        GetLoginUser()->UpgradeUrl = c.address;
        // Edits the first record of the login's DocOfDll, which holds the single item from Offer.
        static_cast<TRNVDoc*>(GetLoginUser()->DocOfDll->At(0))->ZipSize = c.zipSize;
        upgrades.ClearRequests();
        EXPECT_THROW(LoadBusinessPackages(QStringLiteral("elsewhere.so")), Error);
        EXPECT_EQ(PackageFetches(), 0);
        EXPECT_FALSE(IsLoaded(QStringLiteral("elsewhere.so")));
    }
}

TEST_F(LoginPackagesCloudTest, NoSourceOnceTheLoginUserIsGone) {
    const ServedPackage probe = Probe(QStringLiteral("after.so"));
    Offer({probe}, {probe.Item()});
    LogIn();
    ASSERT_NE(CurrentPackageSource(), nullptr);

    // After the login is gone there is no package source, and loading returns without throwing,
    // fetching or loading anything.
    LeaveLogin();
    EXPECT_EQ(CurrentPackageSource(), nullptr);
    upgrades.ClearRequests();
    LoadBusinessPackages(QStringLiteral("after.so"));
    EXPECT_EQ(PackageFetches(), 0);
    EXPECT_FALSE(IsLoaded(QStringLiteral("after.so")));
}

}  // namespace
}  // namespace portlex
