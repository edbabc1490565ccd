/*
 * Drives TLoginUser logins against a local cloud that serves list files from a temporary folder,
 * and checks the client cache file that each login leaves behind. The fixture writes the lists and
 * a user file, starts the cloud, and points the process-wide server address and transfer form at
 * it; its destructor puts those globals back for the next test. Helpers read the cache names a
 * login offered from the cloud's last recorded post, and the cache entries its answer held. The
 * tests cover first and later logins, the older scrambled XML cache, damaged files, canned
 * answers, and the process-wide values a login takes from its answer.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWidget>
#include <QtEndian>

#include <sys/stat.h>

#include "business/login/cache_serializer.h"
#include "business/login/login_user.h"
#include "cloud/local_cloud.h"
#include "foundation/data_transfer_form.h"
#include "foundation/diagnostic_dump.h"
#include "foundation/error.h"
#include "foundation/password_digest.h"
#include "foundation/sys_var_obj.h"
#include "foundation/sys_vars.h"
#include "platform/code_page.h"
#include "tests/business/login/login_test_classes.h"
#include "tests/common/fake_message_box_ui.h"
#include "tests/common/fake_transfer_wait_ui.h"
#include "tests/common/qt_printers.h"
#include "tests/common/test_environment.h"
#include "tests/common/test_files.h"

// Logins against the local cloud: the client cache offered, taken over, rewritten and, when
// damaged, replaced by a normal full login; the process-wide values a login sets.
namespace portlex {
namespace {

// Three settings that later tests read back: 64 becomes a package of 65536 bytes, 3 becomes the
// retry count, and c7 becomes the company code.
const QByteArray kSysConf =
    "<sysconfs><sysconf><confname>TransPackageSize</confname><confvalue>64</confvalue></sysconf>"
    "<sysconf><confname>MaxTransErrors</confname><confvalue>3</confvalue></sysconf>"
    "<sysconf><confname>compid</confname><confvalue>c7</confvalue></sysconf></sysconfs>";
// Two modules, one with a non-ASCII name, so the cached form must keep Unicode text intact.
const QByteArray kModOfSys =
    "<modofsyss><mod><modid>1</modid><modname>Docs</modname></mod>"
    "<mod><modid>2</modid><modname>文件</modname></mod></modofsyss>";
const QByteArray kAppOfSys =
    "<appofsyss><app><appid>1</appid><appname>cad</appname><suffix>.dwg</suffix></app></appofsyss>";
// Two organisations, which the first test expects to set MultiInvOrg.
const QByteArray kInvOrgs =
    "<invorgsearchofsyss><invorgsearch><invorgid>1</invorgid><operright>1</operright>"
    "</invorgsearch><invorgsearch><invorgid>2</invorgid><operright>3</operright></invorgsearch>"
    "</invorgsearchofsyss>";
// Written below as serviceurlofsys.always; the first test shows that this list is served yet never
// stored in the cache file.
const QByteArray kServiceUrls =
    "<serviceurlofsyss><serviceurl><servicename>docman*</servicename><url>http://d/</url>"
    "</serviceurl></serviceurlofsyss>";

QByteArray Answer(const QByteArray& data) {
    // Wraps list or scalar elements in the Response and Data envelope that the canned answers
    // below need.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Response><Data>" + data +
           "</Data></Response>";
}

// The lists and scalars of a user that a login fills, without what differs per login.
QString LoginDump(TLoginUser& user) {
    // The clone is changed rather than the user, so the caller's login is left as it was.
    auto copy = user.Clone(true);
    auto& same = static_cast<TLoginUser&>(*copy);
    // The GUID and the cache entries differ between logins (updated 2 on a fresh fetch, 0 on a
    // cached one), so they are cleared before two logins are compared.
    same.LoginGUID.clear();
    same.ClientCacheOfSys->Clear();
    return test::CacheDump(same);
}

class LoginCloudTest : public ::testing::Test {
  protected:
    // cloud is built from dir.path(), which works only because dir is declared before cloud and so
    // is constructed first.
    LoginCloudTest() : cloud(dir.path()) {
        test::RegisterLoginTestClasses();
        // Every list file sits in this folder and is named after its list, plus .xml.
        lists = dir.filePath(QStringLiteral("services/loginman/loginuser.lists/"));
        WriteList("sysconf", kSysConf);
        WriteList("modofsys", kModOfSys);
        WriteList("appofsys", kAppOfSys);
        WriteList("invorgsearchofsys", kInvOrgs);
        WriteList("serviceurlofsys.always", kServiceUrls);
        // The only account the cloud accepts: user ann with password s3cret.
        test::WriteAll(dir.filePath(QStringLiteral("services/loginman/users.txt")), "ann s3cret\n");
        test::WriteSettings({QStringLiteral("login/client_cache_folder=") + dir.filePath("cache")});
        cloud.Start();
        // ServerUrl, DataTransferForm and the settings file are process-wide, so each test sets
        // them here and the destructor resets them.
        ServerUrl = cloud.BaseUrl();
        DataTransferForm =
            new TDataTransferForm(&owner, std::make_unique<test::FakeTransferWaitUi>());
    }
    ~LoginCloudTest() override {
        // Each global goes back to the value that later tests expect before any login: for
        // example, AFailedLoginRaisesAndChangesNothing expects TransPackageBytes to be 102400.
        DataTransferForm = nullptr;
        ServerUrl.clear();
        SessionCookie.clear();
        TransPackageBytes = 102400;
        MaxTransRetries = 5;
        UseSaxParser = 0;
        ServerTime = 0;
        MsgServerUrl.clear();
        test::WriteSettings({});
    }

    void WriteList(const char* name, const QByteArray& content) {
        test::WriteAll(lists + QLatin1String(name) + QStringLiteral(".xml"), content);
    }

    // Each call is a fresh user with the same account, so consecutive calls act as consecutive
    // logins that share one cache file.
    std::unique_ptr<TLoginUser> Login(const QString& password = QStringLiteral("s3cret")) {
        auto user = std::make_unique<TLoginUser>();
        user->UserId = QStringLiteral("ann");
        user->UserPass = password;
        user->EntCode = QStringLiteral("e1");
        user->VaultCacheRoot() = dir.filePath(QStringLiteral("vault"));
        user->Login();
        return user;
    }

    // The cache entries the last login request offered, as "name" list.
    QStringList Offered() {
        // Only the last post is read, so a login must have posted first; posts.last() on an empty
        // list is not allowed.
        const QList<cloud::ServicePost> posts = cloud.ServicePosts();
        QStringList names;
        static const QRegularExpression entry(QStringLiteral("<cachename>([^<]*)</cachename>"));
        for (auto it = entry.globalMatch(posts.last().body); it.hasNext();) {
            names << it.next().captured(1);
        }
        // Sorted so that comparisons do not depend on the order the client sends.
        names.sort();
        return names;
    }

    // "name=updated" of the answer's cache entries, sorted.
    static QStringList Updated(TLoginUser& user) {
        QStringList entries;
        for (int i = 0; i < user.ClientCacheOfSys->Count(); ++i) {
            TBizObject* item = user.ClientCacheOfSys->At(i);
            // Both properties are dereferenced without a check, so every answer entry must have
            // cachename and updated.
            entries << PropText(*item, *item->FindProperty(QStringLiteral("cachename"))) + u'=' +
                           PropText(*item, *item->FindProperty(QStringLiteral("updated")));
        }
        entries.sort();
        return entries;
    }

    QTemporaryDir dir;
    cloud::LocalCloud cloud;
    QWidget owner;
    QString lists;
};

// What a full login's answer reports: each cached list with updated 2, meaning it was sent anew.
const QStringList kAllSent{QStringLiteral("appofsys=2"), QStringLiteral("invorgsearchofsys=2"),
                           QStringLiteral("modofsys=2"), QStringLiteral("sysconf=2")};

TEST_F(LoginCloudTest, FirstLoginFetchesEveryListAndWritesTheCache) {
    auto user = Login();
    EXPECT_TRUE(Offered().isEmpty());
    EXPECT_EQ(Updated(*user), kAllSent);
    EXPECT_EQ(user->ModOfSys->Count(), 2);
    EXPECT_EQ(user->GetServiceUrl(QStringLiteral("/docman.jsp")), QStringLiteral("http://d/"));
    EXPECT_EQ(TransPackageBytes, 65536);
    EXPECT_EQ(MaxTransRetries, 3);
    EXPECT_EQ(user->CompanyCode, QStringLiteral("c7"));
    EXPECT_TRUE(user->MultiInvOrg);
    EXPECT_EQ(MsgServerUrl, ServerUrl);
    EXPECT_EQ(user->LoginGuid(), user->LoginGUID);
    EXPECT_EQ(user->ModOfSys->At(0)->LoginGuid(), user->LoginGUID);

    const QString file = user->CacheFile;
    // The file name is the MD5 hex of the user id, so one user always maps to the same file.
    EXPECT_EQ(file,
              dir.filePath(QStringLiteral("cache/")) + MD5Hex("ann") + QStringLiteral(".dat"));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
    // Only the owner may read or write the file, and its folder is closed to others (0700).
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(user->CacheFolder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    const QByteArray bytes = test::ReadAll(file);
    EXPECT_FALSE(bytes.contains("s3cret"));
    // The password is checked in UTF-16LE as well as in UTF-8, since either form could end up
    // stored.
    EXPECT_FALSE(bytes.contains(QByteArray("s\0003\000c\000r", 7)));
    TLoginUser cached;
    LoadUserCacheBinary(cached, bytes);
    EXPECT_EQ(cached.UserId, QStringLiteral("ann"));
    EXPECT_EQ(cached.ModOfSys->Count(), 2);
    EXPECT_EQ(cached.SysConf->Count(), 3);
    EXPECT_EQ(cached.ClientCacheOfSys->Count(), 4);
    EXPECT_EQ(cached.ServiceUrlOfSys->Count(), 0);  // not a cached list
}

// The second login offers the four lists held by the first login's file; the answer marks each 0,
// and the lists then come from the file.
TEST_F(LoginCloudTest, LaterLoginsNameTheCachedListsAndGetOnlyTheRest) {
    auto first = Login();
    auto second = Login();
    EXPECT_EQ(Offered(),
              QStringList({QStringLiteral("appofsys"), QStringLiteral("invorgsearchofsys"),
                           QStringLiteral("modofsys"), QStringLiteral("sysconf")}));
    EXPECT_EQ(Updated(*second),
              QStringList({QStringLiteral("appofsys=0"), QStringLiteral("invorgsearchofsys=0"),
                           QStringLiteral("modofsys=0"), QStringLiteral("sysconf=0")}));
    EXPECT_EQ(LoginDump(*second), LoginDump(*first));
    EXPECT_EQ(TransPackageBytes, 65536);  // settings from the cached list

    // A list changed on the server comes anew and replaces the cached one in the file.
    WriteList("appofsys",
              "<appofsyss><app><appid>9</appid><appname>pdf</appname></app></appofsyss>");
    // Only the changed list comes back marked 2; the file is rewritten so it holds the new list.
    auto third = Login();
    EXPECT_TRUE(Updated(*third).contains(QStringLiteral("appofsys=2")));
    EXPECT_TRUE(Updated(*third).contains(QStringLiteral("modofsys=0")));
    EXPECT_EQ(third->GetAppName(9), QStringLiteral("pdf"));
    EXPECT_EQ(third->ModOfSys->Count(), 2);
    TLoginUser cached;
    LoadUserCacheBinary(cached, test::ReadAll(third->CacheFile));
    ASSERT_EQ(cached.AppOfSys->Count(), 1);
    EXPECT_EQ(cached.GetAppName(9), QStringLiteral("pdf"));
}

// A scrambled XML cache (the older form) is read; it is never written.
TEST_F(LoginCloudTest, ScrambledXmlCacheIsOffered) {
    const QString modDigest = QStringLiteral("00000000000000000000000000000000");
    const QString plain = QStringLiteral("<?xml version=\"1.0\"?><Response><Data>") +
                          QString::fromUtf8(kModOfSys) +
                          QStringLiteral(
                              "<clientcacheofsyss><clientcache><cachename>modofsys"
                              "</cachename><cachemd5>") +
                          modDigest +
                          QStringLiteral(
                              "</cachemd5></clientcache></clientcacheofsyss></Data>"
                              "</Response>");
    // Each UTF-16 unit is raised by 7 and stored little-endian, two bytes per character.
    QByteArray scrambled;
    for (QChar c : plain) {
        const quint16 unit = c.unicode() + 7;
        scrambled.append(char(unit & 0xFF)).append(char(unit >> 8));
    }
    TLoginUser probe;
    probe.UserId = QStringLiteral("ann");
    probe.SetCachePaths();
    // The scrambled bytes go where the binary cache would be, so the login has to fall back to the
    // older form.
    test::WriteAll(probe.CacheFile, scrambled);
    auto user = Login();
    EXPECT_EQ(Offered(), QStringList{QStringLiteral("modofsys")});
    EXPECT_EQ(Updated(*user), kAllSent);  // the digest differs, so the list came anew
    // After the login the file is in the binary form, so it no longer begins with the scrambled
    // bytes.
    EXPECT_FALSE(test::ReadAll(user->CacheFile).startsWith(scrambled.left(4)));
}

struct Damage {
    const char* name;
    std::function<QByteArray(const QByteArray& good)> make;
    // Files that are empty or hold only a zero length word are not kept, since there is nothing in
    // them to examine.
    bool setAside;  // kept as ".bad" beside the new file
    // Whether the login showed one message box about the file.
    bool boxShown;
};

// A cache file of the records, filled up to the size with a text record that reads.
QByteArray PaddedCache(QByteArray records, qsizetype size) {
    // Example: with size 1 << 20 and 24 bytes of records, text is 1048576 - 4 - 24 - 7 = 1048541,
    // and the file comes to exactly 1048576 bytes.
    const qsizetype text = size - 4 - records.size() - 7;  // after name, tag and count
    QByteArray head("\x01x\x03\0\0\0\0", 7);
    // The text record's length goes in at offset 3 of its 7-byte head.
    qToLittleEndian<qint32>(qint32(text), head.data() + 3);
    records += head + QByteArray(text, 'x');
    QByteArray file(4, '\0');
    // Each file starts with a little-endian word giving the byte count of the records after it.
    qToLittleEndian<qint32>(qint32(records.size()), file.data());
    return file + records;
}

TEST_F(LoginCloudTest, DamagedCacheFilesLeadToAFullLogin) {
    // A memory budget of 4 MiB for each answer and file: the files of many items below ask for
    // more, as larger ones would of the default.
    test::WriteSettings({QStringLiteral("login/client_cache_folder=") + dir.filePath("cache"),
                         QStringLiteral("business/max_answer_object_bytes=4194304")});
    // Stands in for the message box, so a login that reports a damaged file neither blocks nor is
    // missed.
    test::FakeMessageBoxUi boxes;
    const QByteArray good = test::ReadAll(Login()->CacheFile);
    ASSERT_GT(good.size(), 100);
    const Damage cases[] = {
        {"empty file", [](const QByteArray&) { return QByteArray(); }, false, false},
        {"length word 0 only", [](const QByteArray&) { return QByteArray(4, '\0'); }, false, false},
        {"truncated", [](const QByteArray& g) { return g.left(g.size() / 2); }, true, false},
        {"length word cut short",
         [](const QByteArray& g) {
             // Three bytes are dropped and the length word's low byte is lowered by 3 to match, so
             // the length agrees with the shorter file and the damage lies inside the records.
             QByteArray b = g.left(g.size() - 3);
             b[0] = char(b[0] - 3);
             return b;
         },
         true, false},
        {"bytes overwritten",
         [](const QByteArray& g) {
             QByteArray b = g;
             // From offset 20, every seventh byte is set to 0xFF; the length word stays whole.
             for (qsizetype i = 20; i < b.size(); i += 7) b[i] = char(0xFF);
             return b;
         },
         true, false},
        // 3 MB claiming 2^31-1 items of a list: refused before any item is made.
        {"huge item count",
         [](const QByteArray&) {
             QByteArray records(
                 "\x0d"
                 "docoftemplate"
                 "\x05\xff\xff\xff\x7f\x01\x00"
                 "\x05"
                 "DocId"
                 "\x00",
                 28);
             // Padding makes the file about 3 MB while its count claims far more items than that.
             records += QByteArray(3 << 20, '\x01');
             QByteArray file(4, '\0');
             qToLittleEndian<qint32>(qint32(records.size()), file.data());
             return file + records;
         },
         true, false},
        // 1 MB claiming a quarter million items of a list without columns.
        {"items without values",
         [](const QByteArray&) {
             return PaddedCache(QByteArray("\x10"
                                           "docofcadtemplate"
                                           "\x05\xf0\x0f\x04\x00\x00\x00",
                                           24),
                                1 << 20);
         },
         true, false},
        {"every list just under the items without values",
         [](const QByteArray&) {
             QByteArray records;
             for (const QString& name : CachedListNames()) {
                 // Each record here is the name's length, the name, then the tag byte 0x05.
                 records += char(name.size()) + name.toLatin1() + '\x05';
                 records += QByteArray("\xa0\x0f\x00\x00\x00\x00", 6);  // 4000, no columns
             }
             // Each list stays under a count that it might pass alone, yet together they still
             // exceed the budget, so the login refuses the file and sets it aside.
             return PaddedCache(records, 256 << 10);
         },
         true, false},
        // 800 KB: a list of 200,000 settings whose only column is a number.
        {"sparse list of whole objects",
         [](const QByteArray&) {
             QByteArray records("\x07sysconf\x05\x40\x0d\x03\x00\x01\x00\x01x\x00", 18);
             return PaddedCache(records + QByteArray(200000 * 4, '\0'), 1 << 20);
         },
         true, false},
        {"scrambled XML that does not parse",
         [](const QByteArray&) { return QByteArray("\x43\x00\x46\x00\x10\x00", 6); }, true, true},
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.shown.clear();
        TLoginUser probe;
        probe.UserId = QStringLiteral("ann");
        probe.SetCachePaths();
        // The .bad file from an earlier case is removed, so this case's check sees only what this
        // login did.
        QFile::remove(probe.CacheFile + QStringLiteral(".bad"));
        test::WriteAll(probe.CacheFile, c.make(good));
        auto user = Login();
        // A damaged file must give a full login: no list is offered and every list is marked as
        // sent.
        const bool offered = !Offered().isEmpty();
        // Overwritten bytes may still read as a cache; anything offered then matches.
        if (qstrcmp(c.name, "bytes overwritten") != 0) {
            EXPECT_FALSE(offered);
            EXPECT_EQ(Updated(*user), kAllSent);
            EXPECT_EQ(QFileInfo::exists(probe.CacheFile + QStringLiteral(".bad")), c.setAside);
        }
        EXPECT_EQ(user->ModOfSys->Count(), 2);
        EXPECT_EQ(user->SysConf->Count(), 3);
        EXPECT_EQ(boxes.shown.size(), c.boxShown ? 1u : 0u);
        TLoginUser rewritten;
        // The login writes a new file in place of the damaged one, and it must load.
        LoadUserCacheBinary(rewritten, test::ReadAll(probe.CacheFile));
        EXPECT_EQ(rewritten.ModOfSys->Count(), 2);
        // The login after it takes the new file.
        Login();
        // The next login takes the new file, offering all four cached lists.
        EXPECT_EQ(Offered().size(), 4);
    }
}

TEST_F(LoginCloudTest, ServerEntriesThatNameNoListAreIgnored) {
    Login();
    // Writing loginuser.login.xml makes later logins receive this canned answer; its entries name
    // no cached list (one differs only by case, another is a list that is never cached), yet each
    // is marked 0.
    test::WriteAll(
        dir.filePath(QStringLiteral("services/loginman/loginuser.login.xml")),
        Answer(
            "<userid>ann</userid><clientcacheofsyss>"
            "<clientcache><cachename>clientcacheofsys</cachename><updated>0</updated></clientcache>"
            "<clientcache><cachename>userid</cachename><updated>0</updated></clientcache>"
            "<clientcache><cachename>no such list</cachename><updated>0</updated></clientcache>"
            "<clientcache><cachename>ModOfSys</cachename><updated>0</updated></clientcache>"
            "<clientcache><cachename>serviceurlofsys</cachename><updated>0</updated></clientcache>"
            "</clientcacheofsyss>"));
    auto user = Login();
    EXPECT_EQ(user->UserId, QStringLiteral("ann"));
    EXPECT_EQ(user->ModOfSys->Count(), 2);          // from the cache
    EXPECT_EQ(user->ServiceUrlOfSys->Count(), 0);   // never cached
    // The answer's entries are dropped and the file's four cached entries take their place.
    EXPECT_EQ(user->ClientCacheOfSys->Count(), 4);  // exchanged for the cached entries
}

TEST_F(LoginCloudTest, AFailedLoginRaisesAndChangesNothing) {
    // Wrong password: the login throws before any setting is applied or any file is written.
    EXPECT_THROW(Login(QStringLiteral("wrong")), Error);
    EXPECT_EQ(TransPackageBytes, 102400);
    TLoginUser probe;
    probe.UserId = QStringLiteral("ann");
    probe.SetCachePaths();
    EXPECT_FALSE(QFileInfo::exists(probe.CacheFile));
}

// With dumps on, the request and answer files carry neither the password nor the token.
TEST_F(LoginCloudTest, DumpsCarryNoPasswordOrToken) {
    test::WriteAll(dir.filePath(QStringLiteral("services/loginman/loginuser.login.xml")),
                   Answer("<userid>ann</userid><userpass2>old-s3cret</userpass2>"
                          "<qraccesstoken>tok-123456789</qraccesstoken>"));
    // Dumps are turned off again before the checks, so a failing assertion cannot leave them on
    // for later tests.
    DebugMode = 2;
    auto user = Login();
    DebugMode = 0;
    EXPECT_EQ(user->QrAccessToken, QStringLiteral("tok-123456789"));
    const QByteArray post = test::ReadAll(DiagnosticDumpPath(QStringLiteral("post.xml")));
    const QByteArray get = test::ReadAll(DiagnosticDumpPath(QStringLiteral("get.xml")));
    ASSERT_FALSE(post.isEmpty());
    ASSERT_FALSE(get.isEmpty());
    // The request dump is read as UTF-16 after its first two bytes.
    const QString request = QString::fromUtf16(
        reinterpret_cast<const char16_t*>(post.constData() + 2), (post.size() - 2) / 2);
    EXPECT_TRUE(request.contains(QStringLiteral("<userpass>***</userpass>")));
    EXPECT_FALSE(request.contains(QStringLiteral("s3cret")));
    EXPECT_FALSE(get.contains("s3cret"));
    EXPECT_FALSE(get.contains("tok-123456789"));
    // A login without dumps removes the earlier ones.
    Login();
    EXPECT_FALSE(QFileInfo::exists(DiagnosticDumpPath(QStringLiteral("post.xml"))));
}

// The message service's address comes from the answer: only a host on the allow-list is
// taken; any other refuses the login before the process-wide values change.
TEST_F(LoginCloudTest, MessageServerAddressMustBeAllowed) {
    const QString canned = dir.filePath(QStringLiteral("services/loginman/loginuser.login.xml"));
    const struct {
        const char* address;
        bool allowed;
    } cases[] = {
        {"http://127.0.0.1:9/msg/", true},
        {"", true},
        {"http://evil.example/msg/", false},
        {"http://127.0.0.1@evil.example/", false},
        {"http://127.0.0.1:9@evil.example:80/", false},
        {"//evil.example/", false},
        {"http://127.0.0.1:9/&#13;&#10;x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        // Values that the answer would change are set first, so a refused login can be shown to
        // leave them untouched.
        MsgServerUrl = QStringLiteral("before");
        MaxTransRetries = 5;
        test::WriteAll(canned, Answer(QByteArray("<msgserverurl>") + c.address +
                                      "</msgserverurl><sysconfs><sysconf><confname>"
                                      "MaxTransErrors</confname><confvalue>7</confvalue>"
                                      "</sysconf></sysconfs>"));
        if (c.allowed) {
            ASSERT_NO_THROW(Login());
            // An empty address falls back to the server the login used.
            EXPECT_EQ(MsgServerUrl, *c.address ? QString::fromLatin1(c.address) : ServerUrl);
            EXPECT_EQ(MaxTransRetries, 7);
        } else {
            EXPECT_THROW(Login(), Error);
            EXPECT_EQ(MsgServerUrl, QStringLiteral("before"));
            EXPECT_EQ(MaxTransRetries, 5);
        }
    }
}

// The retries of a failed package come from a login setting; a count no transfer needs falls
// back to the default, so a refused package is never retried for ever.
TEST_F(LoginCloudTest, PackageRetriesAreBounded) {
    const QString canned = dir.filePath(QStringLiteral("services/loginman/loginuser.login.xml"));
    const struct {
        const char* value;
        int retries;
    } cases[] = {
        {"3", 3},        {"100", 100},       {"101", 5}, {"2147483647", 5},
        {"-1000000", 5}, {"-2147483648", 5}, {"-7", 7},  {"many", 5},
    };
    for (const auto& c : cases) {
        test::WriteAll(canned, Answer(QByteArray("<sysconfs><sysconf><confname>MaxTransErrors"
                                                 "</confname><confvalue>") +
                                      c.value + "</confvalue></sysconf></sysconfs>"));
        Login();
        EXPECT_EQ(MaxTransRetries, c.retries) << c.value;
    }
}

TEST_F(LoginCloudTest, PackageSizeAndLoginTimes) {
    const struct {
        const char* scalars;
        const char* size;
        int bytes;
    } cases[] = {
        {"", "64", 65536},
        {"", "-8", 8192},
        {"", "abc", 30720},
        {"", "0", 30720},
        {"", "4194304", 30720},
        {"", "-2147483648", 30720},
        {"<islocal>2</islocal>", "64", 1048576},
    };
    const QString canned = dir.filePath(QStringLiteral("services/loginman/loginuser.login.xml"));
    for (const auto& c : cases) {
        test::WriteAll(canned, Answer(QByteArray(c.scalars) +
                                      "<sysconfs><sysconf><confname>TransPackageSize</confname>"
                                      "<confvalue>" +
                                      c.size + "</confvalue></sysconf></sysconfs>"));
        Login();
        EXPECT_EQ(TransPackageBytes, c.bytes) << c.scalars << c.size;
    }

    // The server's time is taken once; the running time goes on from it.
    test::WriteAll(
        canned,
        Answer("<ismainsob>2</ismainsob><inittime>2026-04-11 00:00:00</inittime>"
               "<enablepwd>2</enablepwd><sysconfs>"
               "<sysconf><confname>PasswordFreq</confname><confvalue>90</confvalue></sysconf>"
               "<sysconf><confname>ChangePassword</confname><confvalue>2026-01-01</confvalue></"
               "sysconf>"
               "</sysconfs>"));
    // The last password change lies 100 days before the server's time, past the 90-day frequency,
    // so the password has expired.
    auto user = Login();
    EXPECT_EQ(ServerTime.load(), ParseDateTimeText(QStringLiteral("2026-04-11 00:00:00")));
    EXPECT_EQ(user->LoginTime, ServerTime.load());
    EXPECT_GE(user->RunningServerTime(), user->LoginTime);
    // The running time goes on from the login time and stays within a second of it during the
    // test.
    EXPECT_LT(user->RunningServerTime(), user->LoginTime + 1);
    EXPECT_TRUE(user->PasswordExpired);
}

}  // namespace
}  // namespace portlex
