#include <gtest/gtest.h>

#include <QDir>

#include <climits>
#include <functional>

#include "business/catalogue/login_entry_classes.h"
#include "business/catalogue/rights_org_classes.h"
#include "business/catalogue/system_classes.h"
#include "business/login/login_settings.h"
#include "business/login/login_user.h"
#include "foundation/sys_var_obj.h"
#include "foundation/sys_vars.h"
#include "platform/user_folders.h"
#include "tests/business/login/login_test_classes.h"
#include "tests/common/qt_printers.h"
#include "tests/common/test_environment.h"

// Settings lookups, application questions, service URLs and the variables object of a login.
namespace portlex {
namespace {

using test::TRNVApp;

// Appends a TRNVSysConf row to SysConf; a name may be added twice, which the lookup test uses to
// show that only the first row of a name is read.
void AddSetting(TLoginUser& user, const QString& name, const QString& value) {
    auto conf = std::make_unique<TRNVSysConf>();
    conf->ConfName = name;
    conf->ConfValue = value;
    user.SysConf->Add(std::move(conf));
}

// The result of Add is cast back to TRNVApp so callers can set more fields on the object the list
// now owns, after the unique_ptr has been moved away.
TRNVApp& AddApp(TLoginUser& user, qint32 id, const QString& name, const QString& suffix) {
    auto app = std::make_unique<TRNVApp>();
    app->AppId = id;
    app->AppName = name;
    app->Suffix = suffix;
    return static_cast<TRNVApp&>(*user.AppOfSys->Add(std::move(app)));
}

// Makes `user` (a clone of it) the current login user until the end of the test.
class LoginUserTest : public ::testing::Test {
  protected:
    void SetUp() override { test::RegisterLoginTestClasses(); }
    // Variables objects pile up in SysVarList, one for each MakeCurrent, and each is deleted here
    // with its LoginUser and SobObject; LanguageId and the package loader are reset because tests
    // below change both.
    void TearDown() override {
        for (TSysVarObj* vars : SysVarList) {
            delete vars->LoginUser;
            delete vars->SobObject;
            delete vars;
        }
        SysVarList.clear();
        LanguageId = 1;
        BusinessPackageLoader = [](const QString&) {};
    }
    TSysVarObj* MakeCurrent(TLoginUser& user, TBizObject* sob = nullptr) {
        return user.SetupWorkingFolders(sob);
    }
};

TEST_F(LoginUserTest, SettingLookupsWithDefaults) {
    TLoginUser user;
    // The name carries blanks and mixed case; the lookup below uses "maxtranserrors" and still
    // finds it.
    AddSetting(user, QStringLiteral("  MaxTransErrors "), QStringLiteral("7"));
    AddSetting(user, QStringLiteral("lang"), QStringLiteral("A|B"));
    AddSetting(user, QStringLiteral("tabbed"), QStringLiteral("A\tB|C"));
    AddSetting(user, QStringLiteral("empty"), QString());
    AddSetting(user, QStringLiteral("int"), QStringLiteral("12|x"));
    AddSetting(user, QStringLiteral("barInt"), QStringLiteral("|5"));
    AddSetting(user, QStringLiteral("neg"), QStringLiteral("-8"));
    AddSetting(user, QStringLiteral("min"), QStringLiteral("-2147483648"));
    AddSetting(user, QStringLiteral("big"), QStringLiteral("2147483648"));
    AddSetting(user, QStringLiteral("one"), QStringLiteral("1"));
    AddSetting(user, QStringLiteral("true"), QStringLiteral("true"));
    AddSetting(user, QStringLiteral("spaced"), QStringLiteral(" 1"));
    AddSetting(user, QStringLiteral("zeroOne"), QStringLiteral("01"));
    AddSetting(user, QStringLiteral("one"), QStringLiteral("second entry of a name is not read"));

    struct Case {
        const char* what;
        std::function<QString()> lookup;
        QString expected;
    };
    // LanguageId is set just before the lookup, so with byLanguage the language-th bar-separated
    // piece is read: "A|B" gives "A" for 1 and "B" for 2, and 3 runs past the end and keeps "B".
    auto text = [&](const char* name, bool byLanguage, int language) {
        return [&user, name, byLanguage, language] {
            LanguageId = language;
            return user.GetConfString(QLatin1String(name), QStringLiteral("dflt"), byLanguage);
        };
    };
    // The default is 30, used for a missing value, an empty piece before the bar, text that is not
    // a number and "2147483648", which does not fit 32 bits. With positive set, -8 becomes 8, but
    // INT_MIN comes back unchanged.
    auto integer = [&](const char* name, bool positive) {
        return [&user, name, positive] {
            return QString::number(user.GetConfInt(QLatin1String(name), positive, 30));
        };
    };
    // Only the exact text "1" is true; "true", " 1", "01" and a missing setting all give 0.
    auto boolean = [&](const char* name) {
        return [&user, name] { return QString::number(user.GetConfBool(QLatin1String(name))); };
    };
    const Case cases[] = {
        {"blanks around the name, case ignored", text("maxtranserrors", false, 1), "7"},
        {"missing gives the default", text("nothing", false, 1), "dflt"},
        {"empty value is not the default", text("empty", false, 1), ""},
        {"whole value without the flag", text("lang", false, 2), "A|B"},
        {"first language", text("lang", true, 1), "A"},
        {"second language", text("lang", true, 2), "B"},
        {"third language runs out", text("lang", true, 3), "B"},
        {"tab cut first", text("tabbed", true, 2), "B"},
        {"int before the bar", integer("int", true), "12"},
        {"nothing before the bar", integer("barInt", true), "30"},
        {"missing int", integer("nothing", true), "30"},
        {"made positive", integer("neg", true), "8"},
        {"kept negative", integer("neg", false), "-8"},
        {"INT_MIN read as such", integer("min", true), QString::number(INT_MIN)},
        {"beyond 32 bits", integer("big", true), "30"},
        {"not a number", integer("true", true), "30"},
        {"bool 1", boolean("one"), "1"},
        {"bool true", boolean("true"), "0"},
        {"bool blank 1", boolean("spaced"), "0"},
        {"bool 01", boolean("zeroOne"), "0"},
        {"bool missing", boolean("nothing"), "0"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.lookup(), c.expected) << c.what;

    // The list is replaced, not extended: "old" goes, "A\tB|C" gives an empty first item followed
    // by "A\tB" and "C", and an empty setting leaves the list empty.
    QStringList list{QStringLiteral("old")};
    user.GetConfValue(list, QStringLiteral("tabbed"), u'|', true);
    EXPECT_EQ(list, QStringList({QString(), QStringLiteral("A\tB"), QStringLiteral("C")}));
    user.GetConfValue(list, QStringLiteral("empty"), u'|', true);
    EXPECT_TRUE(list.isEmpty());
}

// Service words must start with a slash ("fileman" alone gives ""). Case is ignored ("/DOCMAN"
// matches "docman*"), a pattern without a star still matches "/fileman.jsp", and an unmatched or
// empty word gives an empty URL.
TEST_F(LoginUserTest, ServiceWordsMapToTheServersUrls) {
    TLoginUser user;
    for (auto [pattern, url] :
         {std::pair{"docman*", "u1"}, std::pair{"wf.*", "u2"}, std::pair{"fileman", "u3"}}) {
        auto entry = std::make_unique<TRNVServiceurl>();
        entry->servicename = QLatin1String(pattern);
        entry->url = QLatin1String(url);
        user.ServiceUrlOfSys->Add(std::move(entry));
    }
    const std::pair<const char*, const char*> cases[] = {
        {"/docman.jsp", "u1"},  {"/DOCMAN", "u1"}, {"/doc", ""},     {"/wfman", "u2"},
        {"/fileman.jsp", "u3"}, {"fileman", ""},   {"/authman", ""}, {"", ""},
    };
    for (auto [service, url] : cases) {
        EXPECT_EQ(user.GetServiceUrl(QLatin1String(service)), QLatin1String(url)) << service;
    }
}

TEST_F(LoginUserTest, FileOpenModeFromTheApplicationList) {
    QStringList loaded;
    // Records each package load, so the test can check that modes above 1 load the open-mode
    // packages exactly once.
    BusinessPackageLoader = [&loaded](const QString& files) { loaded << files; };
    TLoginUser user;
    // Company 30 appears in the xls application's ExcludeComps "10,30", so once a user is current
    // the xls entry is passed over.
    user.CompOrgId = 30;
    AddApp(user, 1, QStringLiteral("proe"), QStringLiteral(".prt")).StartWay = 2;
    AddApp(user, 2, QStringLiteral("cad"), QStringLiteral(".dwg")).StartWay = 1;
    AddApp(user, 3, QStringLiteral("pdf"), QStringLiteral(".pdf")).SpecialFdr = 2;
    TRNVApp& excluded = AddApp(user, 4, QStringLiteral("xls"), QStringLiteral(".xls"));
    excluded.StartWay = 2;
    excluded.ExcludeComps = QStringLiteral("10,30");

    // Before any login there is no current user: answers come from defaults.
    EXPECT_EQ(user.GetSpecialOpen(1), 0);
    EXPECT_EQ(user.GetDrawClass(1), 0);
    // Without a current user the exclusion is not applied: part.xls still gets the xls entry's
    // StartWay of 2.
    EXPECT_EQ(user.GetFileOpenMode(QStringLiteral("part.xls"), false), 2);
    loaded.clear();

    MakeCurrent(user);
    // "a.PRT.7" matches ".prt" despite its case and trailing number, and "dir.v2/a" has no
    // extension. A .dwg file gives 2 only when special is set, a .pdf gives 3 through SpecialFdr
    // 2, and xls (excluded), txt and an overlong extension fall back to 1.
    const struct {
        const char* file;
        bool special;
        int mode;
    } cases[] = {
        {"a.PRT.7", false, 2}, {"dir.v2/a", false, 1},      {"a.dwg", false, 1},
        {"a.dwg", true, 2},    {"a.pdf", false, 3},         {"a.xls", false, 1},
        {"a.txt", false, 1},   {"a.12345678901", false, 1},
    };
    for (const auto& c : cases) {
        loaded.clear();
        EXPECT_EQ(user.GetFileOpenMode(QLatin1String(c.file), c.special), c.mode) << c.file;
        EXPECT_EQ(loaded.size(), c.mode > 1 ? 1 : 0) << c.file;
    }
    loaded.clear();
    user.GetFileOpenMode(QStringLiteral("b.prt"), false);
    // The one load is given the kOpenModePackages setting text.
    EXPECT_EQ(loaded, QStringList{platform::SettingText(kOpenModePackages)});
    EXPECT_TRUE(user.IsProEApp(1));
    EXPECT_FALSE(user.IsProEApp(2));
    EXPECT_EQ(user.GetAppName(3), QStringLiteral("pdf"));
}

TEST_F(LoginUserTest, ExtensionSettingsAndViewExtensions) {
    TLoginUser user;
    // Entries match with or without their dot and in any case; a bare "zip" has no extension and
    // matches nothing.
    AddSetting(user, QStringLiteral("NozipFileExt"), QStringLiteral("zip,.RAR"));
    AddSetting(user, QStringLiteral("TssDrawingSuffix"), QStringLiteral(".tss,.tsd"));
    AddApp(user, 1, QStringLiteral("cad"), QStringLiteral(".dwg")).ViewDocExt =
        QStringLiteral(" .dwf ");
    AddApp(user, 2, QStringLiteral("cad2"), QStringLiteral(".dwg")).ViewDocExt =
        QStringLiteral(".png");
    EXPECT_TRUE(user.IsNoZipFile(QStringLiteral("a.ZIP")));
    EXPECT_TRUE(user.IsNoZipFile(QStringLiteral("a.rar")));
    EXPECT_FALSE(user.IsNoZipFile(QStringLiteral("zip")));
    EXPECT_TRUE(user.IsTssDrawing(QStringLiteral("x.TSD")));
    EXPECT_FALSE(user.IsTssDrawing(QStringLiteral("tss")));
    // Two applications share ".dwg". With 0 the first one's ViewDocExt is returned with its blanks
    // trimmed; with 2 it is the ".png" of the second, id 2. A name without an extension gives an
    // empty string.
    EXPECT_EQ(user.FindAppBySuffix(QStringLiteral("a.DWG"), 0), QStringLiteral(".dwf"));
    EXPECT_EQ(user.FindAppBySuffix(QStringLiteral("a.dwg"), 2), QStringLiteral(".png"));
    EXPECT_EQ(user.FindAppBySuffix(QStringLiteral("a"), 0), QString());
}

TEST_F(LoginUserTest, WorkingFoldersKeyNamesAndConnectionStrings) {
    const QString data = platform::DataFolder();
    struct Case {
        const char* what;
        QString folderSetting;
        QString userId;
        QString work;  // expected sysWorkingFdr
        QString userKey;
    };
    // A Windows-style folder or one with ".." falls back to the data folder's "work". In the user
    // id, slash, backslash and percent become "_" ("../a\\b%s" gives ".._a_b_s"), and ".." alone
    // becomes "_".
    const Case cases[] = {
        {"absolute folder", QStringLiteral("/srv/work"), QStringLiteral("u"),
         QStringLiteral("/srv/work/vault_7/u/"), QStringLiteral("u")},
        {"Windows folder is not used", QStringLiteral("d:\\work"), QStringLiteral("u"),
         data + QStringLiteral("/work/vault_7/u/"), QStringLiteral("u")},
        {"climbing folder is not used", QStringLiteral("/srv/../etc"), QStringLiteral("u"),
         data + QStringLiteral("/work/vault_7/u/"), QStringLiteral("u")},
        {"user id as one component", QStringLiteral("/srv/w"), QStringLiteral("../a\\b%s"),
         QStringLiteral("/srv/w/vault_7/.._a_b_s/"), QStringLiteral(".._a_b_s")},
        {"dot user id", QStringLiteral("/srv/w"), QStringLiteral(".."),
         QStringLiteral("/srv/w/vault_7/_/"), QStringLiteral("_")},
    };
    for (const Case& c : cases) {
        TLoginUser user;
        user.UserId = c.userId;
        user.VaultId = 7;
        user.LoginGUID = QStringLiteral("{g}");
        // The "%d%s" in the server base shows up unchanged in UpRegisterKey, while
        // AccessConnectString still holds exactly one "%s".
        user.SetServerBase(QStringLiteral("http://h:1/%d%s"));
        AddSetting(user, QStringLiteral("ClientWorkingFolder"), c.folderSetting);
        // With "1" a dwg folder is set up; the next test's "0" leaves DwgWorkingFolder empty.
        AddSetting(user, QStringLiteral("DealDwgSpecially"), QStringLiteral("1"));
        TSysVarObj* vars = MakeCurrent(user);
        // The part before "vault_", such as "/srv/work/", is the base of the expected cache and
        // dwg folders.
        const QString work = c.work.section(QStringLiteral("vault_"), 0, 0);
        EXPECT_EQ(vars->sysWorkingFdr, c.work) << c.what;
        EXPECT_EQ(vars->DocCacheFolder, work + QStringLiteral("Vault_7_Cache/")) << c.what;
        EXPECT_EQ(vars->DwgWorkingFolder, work + QStringLiteral("Vault_7/dwg/")) << c.what;
        EXPECT_EQ(vars->UpRegisterKey,
                  QStringLiteral("Software\\Tavrel\\http://h:1/%d%s\\Vault_7\\") + c.userKey +
                      QStringLiteral("\\UploadFiles"))
            << c.what;
        EXPECT_EQ(vars->ADOConnectString,
                  QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + c.work +
                      QStringLiteral("client.mdb;Persist Security Info=False"))
            << c.what;
        EXPECT_EQ(vars->AccessConnectString.count(QStringLiteral("%s")), 1) << c.what;
        EXPECT_EQ(vars->SysLoginUserId, c.userId);
        EXPECT_EQ(vars->SysLoginGUID, QStringLiteral("{g}"));
        EXPECT_EQ(vars->SysServerUrl, user.ServerBase());
    }
}

TEST_F(LoginUserTest, TheVariablesObjectKeepsADeepCopy) {
    TLoginUser user;
    user.UserId = QStringLiteral("ann");
    user.Dept_Id = 12;
    user.CompanyCode = QStringLiteral("c9");
    user.MultiInvOrg = true;
    user.WsRightTypes = QStringList{QStringLiteral("1"), QStringLiteral("2")};
    AddSetting(user, QStringLiteral("DealDwgSpecially"), QStringLiteral("0"));
    TRNVSob sob;
    sob.SobId = 5;
    sob.SobName = QStringLiteral("books");
    // Passing a set of books fills SysSobId and SysSobName from it.
    TSysVarObj* vars = MakeCurrent(user, &sob);
    EXPECT_EQ(vars->DwgWorkingFolder, QString());
    EXPECT_EQ(vars->SysSobId, 5);
    EXPECT_EQ(vars->SysSobName, QStringLiteral("books"));
    // These changes to the original after MakeCurrent must not reach the current user, whose
    // UserId and SysConf keep the earlier values.
    user.UserId = QStringLiteral("changed");
    user.SysConf->Clear();

    TLoginUser* current = GetLoginUser();
    ASSERT_NE(current, nullptr);
    // The current user is a separate object, not the one passed to MakeCurrent.
    ASSERT_NE(current, &user);
    EXPECT_EQ(current->UserId, QStringLiteral("ann"));
    EXPECT_EQ(current->Dept_Id, 12);
    // Reading "DeptId" through the property table gives the value of the Dept_Id field.
    EXPECT_EQ(PropText(*current, *current->FindProperty(QStringLiteral("DeptId"))),
              QStringLiteral("12"));
    EXPECT_EQ(current->SysConf->Count(), 1);
    EXPECT_EQ(current->CompanyCode, QStringLiteral("c9"));
    EXPECT_TRUE(current->MultiInvOrg);
    EXPECT_EQ(current->WsRightTypes.size(), 2);
    EXPECT_EQ(CurrentLoginUser(), current);
}

}  // namespace
}  // namespace portlex
