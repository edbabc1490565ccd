/*
 * Runs catalogue business objects against a LocalCloud started in a temporary directory. The
 * fixture points the global ServerUrl, session state, DataTransferForm and CurrentLoginUser at
 * test values, and its destructor clears them. Answer registers a handler per service and action
 * that records each post under the mutex, and Posts reads a copy of them. Each test calls Insert,
 * Update, Delete, SelectRef, SelectAll or ExportFolderTree, then checks the posted request
 * elements and the fields loaded from the answer. FolderTreeExportTest answers exportfdr from an
 * in-memory tree and lists the directories that were written.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QWidget>

#include <mutex>

#include "business/catalogue/business_classes.h"
#include "business/catalogue/rights_org_classes.h"
#include "business/catalogue/system_classes.h"
#include "business/catalogue/vault_classes.h"
#include "cloud/local_cloud.h"
#include "cloud/platform_services.h"
#include "foundation/data_transfer_form.h"
#include "foundation/error.h"
#include "foundation/password_digest.h"
#include "foundation/sys_vars.h"
#include "platform/code_page.h"
#include "tests/common/fake_transfer_wait_ui.h"
#include "tests/common/qt_printers.h"

// The catalogue's own actions over real HTTP against the local cloud.
namespace portlex {
namespace {

struct Received {
    QString action;
    QString classId;
    QString body;  // unmasked
};

class CatalogueCloudTest : public ::testing::Test {
  protected:
    // cloud is built from dir.path(); dir is declared before cloud, so it already exists when
    // cloud is initialized.
    CatalogueCloudTest() : cloud(dir.path()) {
        RegisterBusinessClasses();
        cloud.Start();
        ServerUrl = cloud.BaseUrl();
        LoggedIn = false;
        SessionCookie.clear();
        DataTransferForm =
            new TDataTransferForm(&owner, std::make_unique<test::FakeTransferWaitUi>());
        loginUser.UserId = QStringLiteral("admin");
        // The login user's id is "admin"; the password test relies on this when a user id is left
        // empty.
        CurrentLoginUser = [this] { return &loginUser; };
    }
    // The lambda captures this, so it is cleared before the fixture goes away; this also keeps the
    // next test from seeing this cloud's URL or session.
    ~CatalogueCloudTest() override {
        CurrentLoginUser = nullptr;
        DataTransferForm = nullptr;
        ServerUrl.clear();
        SessionCookie.clear();
    }

    // Answers a service's action with `answer(body)`, keeping what arrived.
    void Answer(const QString& service, const QString& action,
                std::function<QByteArray(const QString& body)> answer) {
        cloud.AddServiceAction(service, action,
                               [this, answer](const cloud::ServicePost& post, const QString& body) {
                                   // Handlers append to received while the test reads it through
                                   // Posts, so both take the same lock.
                                   std::lock_guard lock(mutex);
                                   received.append({post.action, post.classId, body});
                                   return answer(body);
                               });
    }
    // Returns a copy taken under the lock, so callers iterate a snapshot.
    QList<Received> Posts() {
        std::lock_guard lock(mutex);
        return received;
    }

    QTemporaryDir dir;
    cloud::LocalCloud cloud;
    QWidget owner;
    TRNVUser loginUser;
    std::mutex mutex;
    QList<Received> received;
};

// Answers with an empty data section, for actions whose reply content is not checked.
QByteArray Empty(const QString&) { return cloud::ServiceDataAnswer(""); }

TEST_F(CatalogueCloudTest, UserPasswordRuleSendsTheDigest) {
    Answer(QStringLiteral("authman"), QStringLiteral("insert"), Empty);
    Answer(QStringLiteral("authman"), QStringLiteral("update"), Empty);
    // A 64-character and a 32-character value, used to test how the password rule treats already
    // digested input.
    const QString digested(64, u'd');
    const QString md5Like(32, u'e');
    auto digestOf = [](const char* id, const QString& password) {
        // The digest takes an empty first argument, the user id and the GBK bytes of the password,
        // so the same password gives different digests for different users, as checked at the end.
        return PasswordDigest(QByteArray(), QByteArray(id), platform::EncodeText(password, "GBK"));
    };
    struct Row {
        bool insert;
        const char* userId;
        QString password;
        QString sentPass;  // on the wire
        QString sentMd5;
    };
    const QString secret = QStringLiteral("s3cr密");
    // The secret holds a non-Latin character, so hashing the GBK bytes differs from hashing UTF-8
    // bytes.
    const QString md5Secret = MD5Hex(platform::EncodeText(secret, "GBK"));
    // On insert, a clear password is sent as its digest, with md5sn set to the MD5 of its GBK
    // bytes. A 64-character value passes through unchanged, and Md5SN keeps "kept". A 32-character
    // value is still digested on insert but passes through unchanged on update.
    const Row rows[] = {
        {true, "u1", secret, digestOf("u1", secret), md5Secret},
        {true, "u2", secret, digestOf("u2", secret), md5Secret},
        // An empty user id takes the login user's.
        {true, "", secret, digestOf("admin", secret), md5Secret},
        {true, "u1", digested, digested, QStringLiteral("kept")},
        {true, "u1", md5Like, digestOf("u1", md5Like), MD5Hex(md5Like.toLatin1())},
        {false, "u1", md5Like, md5Like, QStringLiteral("kept")},
        {false, "u1", digested, digested, QStringLiteral("kept")},
        {false, "u1", QStringLiteral("abc"), digestOf("u1", QStringLiteral("abc")), MD5Hex("abc")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.password.toStdString() + (row.insert ? " insert" : " update"));
        TRNVUser user;
        user.UserId = QLatin1String(row.userId);
        user.UserPass = row.password;
        user.Md5SN = QStringLiteral("kept");
        // Each row posts exactly once, so the last recorded post belongs to this row.
        ASSERT_NO_THROW(row.insert ? user.Insert() : user.Update());
        const QString body = Posts().last().body;
        EXPECT_EQ(cloud::RequestElement(body, QStringLiteral("userpass")), row.sentPass);
        EXPECT_EQ(cloud::RequestElement(body, QStringLiteral("md5sn")), row.sentMd5);
    }
    EXPECT_NE(digestOf("u1", secret), digestOf("u2", secret));
}

TEST_F(CatalogueCloudTest, PasswordRuleWithoutLoginUserRaisesAndSendsNothing) {
    Answer(QStringLiteral("authman"), QStringLiteral("insert"), Empty);
    CurrentLoginUser = [] { return static_cast<TRNVUser*>(nullptr); };
    TRNVUser user;
    user.UserId = QStringLiteral("u1");
    user.UserPass = QStringLiteral("clear");
    try {
        user.Insert();
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_TRUE(e.text().contains(QStringLiteral("no user is logged in"))) << e.what();
    }
    CurrentLoginUser = nullptr;
    EXPECT_THROW(user.Update(), Error);
    // A failed rule leaves UserPass in clear text rather than half replaced.
    EXPECT_EQ(user.UserPass, QStringLiteral("clear"));
    EXPECT_TRUE(Posts().isEmpty());
}

TEST_F(CatalogueCloudTest, BuiltInRoleDeleteIsRefusedOthersArePosted) {
    Answer(QStringLiteral("authman"), QStringLiteral("delete"), Empty);
    TRNVRole role;
    role.RoleId = QStringLiteral("sysadmin");
    // With Clas 1 the delete is refused before any post. The same RoleId with Clas 0 is posted, so
    // the refusal depends on Clas.
    role.Clas = 1;
    try {
        role.Delete();
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_TRUE(e.text().contains(QStringLiteral("sysadmin"))) << e.what();
    }
    EXPECT_TRUE(Posts().isEmpty());
    EXPECT_EQ(role.RoleId, QStringLiteral("sysadmin"));

    role.Clas = 0;
    ASSERT_NO_THROW(role.Delete());
    ASSERT_EQ(Posts().size(), 1);
    // The class id on the wire drops the leading "T" from TRNVRole.
    EXPECT_EQ(Posts()[0].classId, QStringLiteral("rnvrole"));
    EXPECT_EQ(cloud::RequestElement(Posts()[0].body, QStringLiteral("roleid")),
              QStringLiteral("sysadmin"));
}

TEST_F(CatalogueCloudTest, NewMenusModulesAndFoldersAreSystemObjects) {
    Answer(QStringLiteral("authman"), QStringLiteral("insert"), Empty);
    Answer(QStringLiteral("vaultman"), QStringLiteral("insert"), Empty);
    TRNVMenu menu;
    // SysBuiltinObj is set to 0 explicitly and still goes out as 1; the folder leaves it at its
    // default and also sends 1.
    menu.SysBuiltinObj = 0;
    menu.Insert();
    TRNVFdr folder;
    folder.Insert();
    ASSERT_EQ(Posts().size(), 2);
    for (const Received& post : Posts()) {
        EXPECT_EQ(cloud::RequestElement(post.body, QStringLiteral("sysbuiltinobj")),
                  QStringLiteral("1"))
            << post.classId.toStdString();
    }
}

// A folder tree the cloud answers "exportfdr" from: id -> child folders (id, name).
class FolderTreeExportTest : public CatalogueCloudTest {
  protected:
    FolderTreeExportTest() {
        out = dir.filePath(QStringLiteral("out"));
        QDir().mkpath(out);
        Answer(
            QStringLiteral("vaultman"), QStringLiteral("exportfdr"), [this](const QString& body) {
                // The handler answers from tree by the requested fdrid. A folder with no entry
                // gets an empty data section, which is what ends the recursion.
                const int id = cloud::RequestElement(body, QStringLiteral("fdrid")).toInt();
                QByteArray items;
                for (const auto& [childId, name] : tree.value(id)) {
                    items += "<rnvfdr><fdrid>" + QByteArray::number(childId) + "</fdrid><fdrname>" +
                             cloud::XmlEscaped(name) + "</fdrname><flag>0</flag></rnvfdr>";
                }
                return cloud::ServiceDataAnswer(
                    items.isEmpty() ? QByteArray() : "<rnvfdrs>" + items + "</rnvfdrs>");
            });
    }
    QStringList Tree() {
        QStringList found;
        // Links are listed but not followed, because FollowSymlinks is not set; a link to a folder
        // outside shows up as one entry, without its target's contents.
        QDirIterator it(out, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) found << QDir(out).relativeFilePath(it.next());
        found.sort();
        return found;
    }

    QString out;
    QHash<int, QList<std::pair<int, QString>>> tree;
};

TEST_F(FolderTreeExportTest, ExportsTheTreeWithLatestRevisionsAndExportMode) {
    // The tree gives root 1 the children 2 and 3, and gives 3 the child 5, so one export makes
    // four posts. The name "a/b*" is written as "a$b#", with slash and asterisk replaced.
    tree[1] = {{2, QStringLiteral("a/b*")}, {3, QStringLiteral("Sub")}};
    tree[3] = {{5, QStringLiteral("Deep 文")}};
    TRNVFdr root;
    root.FdrId = 1;
    root.FdrName = QStringLiteral("Plans");
    root.Flag = 99;
    ASSERT_NO_THROW(root.ExportFolderTree(out, true));
    // Only the root's FdrName is used for the top folder; its own id 1 only selects the first
    // request.
    EXPECT_EQ(Tree(), (QStringList{"Plans", "Plans/Sub", "Plans/Sub/Deep 文", "Plans/a$b#"}));
    const QList<Received> posts = Posts();
    ASSERT_EQ(posts.size(), 4);
    for (const Received& post : posts) {
        EXPECT_EQ(post.classId, QStringLiteral("rnvfdr"));
        // rev -1 on every request asks for the latest revision.
        EXPECT_EQ(cloud::RequestElement(post.body, QStringLiteral("rev")), QStringLiteral("-1"));
    }
    // Children of a folder in export mode are exported in that mode.
    EXPECT_EQ(cloud::RequestElement(posts[1].body, QStringLiteral("flag")), QStringLiteral("99"));

    // A second export asks again and exports only the new answer's objects.
    ASSERT_NO_THROW(root.ExportFolderTree(out, false));
    // The second export asks the cloud again, adding four posts for eight in all. ResultList holds
    // only the root's two children from the newest answer.
    ASSERT_EQ(root.ResultList()->Count(), 2);
    EXPECT_EQ(Posts().size(), 8);
}

TEST_F(FolderTreeExportTest, HostileFolderNamesAreRefused) {
    const QString outside = dir.filePath(QStringLiteral("outside"));
    QDir().mkpath(outside);
    // Links to a folder outside, where the root and a child of "Plain" would be made.
    QDir().mkpath(out + QStringLiteral("/Plain"));
    // Linked points outside the output folder, both at the top level and inside Plain.
    QFile::link(outside, out + QStringLiteral("/Linked"));
    QFile::link(outside, out + QStringLiteral("/Plain/Linked"));
    for (const char* hostile : {"..", ".", "", "..\\..\\x", "Linked"}) {
        SCOPED_TRACE(hostile);
        // The hostile name as the root and as a child of a plain folder.
        tree[1] = {{2, QString::fromUtf8(hostile)}};
        for (const bool asRoot : {true, false}) {
            TRNVFdr root;
            // As root, id 2 has no tree entry, so only the name is tested; otherwise root 1, named
            // Plain, has child 2 carrying the hostile name.
            root.FdrId = asRoot ? 2 : 1;
            root.FdrName = asRoot ? QString::fromUtf8(hostile) : QStringLiteral("Plain");
            EXPECT_THROW(root.ExportFolderTree(out, false), Error);
        }
    }
    // Every refusal happens before anything is written through a link, so the folder outside stays
    // empty and no new entry appears.
    EXPECT_TRUE(QDir(outside).isEmpty());
    EXPECT_EQ(Tree(), (QStringList{"Linked", "Plain", "Plain/Linked"}));
}

TEST_F(FolderTreeExportTest, EndlessTreeStopsAtTheDepthLimit) {
    // Each id has one child id + 1, so the chain is 200 levels deep, past the export depth limit.
    for (int id = 1; id <= 200; ++id) tree[id] = {{id + 1, QStringLiteral("d")}};
    TRNVFdr root;
    root.FdrId = 1;
    root.FdrName = QStringLiteral("d");
    try {
        root.ExportFolderTree(out, false);
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_TRUE(e.text().contains(QStringLiteral("deeper"))) << e.what();
    }
    // One request is made per level until the limit; then the export raises an error that mentions
    // "deeper" instead of recursing further.
    EXPECT_EQ(Posts().size(), TRNVFdr::kMaxExportDepth);
}

TEST_F(CatalogueCloudTest, WorkspaceSelectRefKeepsRightsApartFromResults) {
    Answer(QStringLiteral("vaultman"), QStringLiteral("selectref"), [](const QString&) {
        // One answer carries the workspace rights string, one folder result and two rights, the
        // second of them without wsid.
        return cloud::ServiceDataAnswer(
            "<wsright>10101</wsright><rnvfdrs><rnvfdr><fdrid>9</fdrid><fdrname>x</fdrname>"
            "</rnvfdr></rnvfdrs><rightofobjs><rightofobj><roleid>r1</roleid><wsid>3</wsid>"
            "</rightofobj><rightofobj><roleid>r2</roleid></rightofobj></rightofobjs>");
    });
    TRNVWorkSpace workspace;
    workspace.UseSax = true;  // kind 4 goes the DOM road all the same
    workspace.WSId = 4;
    ASSERT_NO_THROW(workspace.SelectRef());
    EXPECT_EQ(workspace.WSRight, QStringLiteral("10101"));
    ASSERT_NE(workspace.ResultList(), nullptr);
    ASSERT_EQ(workspace.ResultList()->Count(), 1);
    auto* folder = dynamic_cast<TRNVFdr*>(workspace.ResultList()->At(0));
    ASSERT_NE(folder, nullptr);
    // The workspace's WSRight is copied into each result folder.
    EXPECT_EQ(folder->WSRight, QStringLiteral("10101"));
    ASSERT_NE(workspace.RightOfObj, nullptr);
    ASSERT_EQ(workspace.RightOfObj->Count(), 2);
    auto* right = dynamic_cast<TRNVRight*>(workspace.RightOfObj->At(0));
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(right->RoleId, QStringLiteral("r1"));
    EXPECT_EQ(right->WSId, 3);
    // A second SelectRef appends to RightOfObj instead of replacing it, giving 4 rights.
    workspace.SelectRef();
    EXPECT_EQ(workspace.RightOfObj->Count(), 4);
}

TEST_F(CatalogueCloudTest, SettingsAndKeyCodeItemsLoadOnTheirRoads) {
    Answer(QStringLiteral("sysman"), QStringLiteral("selectall"), [](const QString&) {
        // The second setting has no confvalue and still loads as an item, so the result list
        // counts both.
        return cloud::ServiceDataAnswer(
            "<rnvsysconfs><rnvsysconf><confname>a</confname><confvalue>1</confvalue></rnvsysconf>"
            "<rnvsysconf><confname>b</confname></rnvsysconf></rnvsysconfs>");
    });
    Answer(QStringLiteral("vaultman"), QStringLiteral("selectref"), [](const QString&) {
        return cloud::ServiceDataAnswer(
            "<rnvkeycs><rnvkeyc><keycid>5</keycid><keycname>k</keycname></rnvkeyc></rnvkeycs>");
    });
    TRNVSysConf settings;
    ASSERT_NO_THROW(settings.SelectAll());
    // Settings take the streaming road for selectall and KeyC does for selectref, so neither keeps
    // a DataNode after loading.
    EXPECT_FALSE(settings.DataNode());  // the streaming road keeps no DOM
    ASSERT_NE(settings.ResultList(), nullptr);
    ASSERT_EQ(settings.ResultList()->Count(), 2);
    EXPECT_EQ(static_cast<TRNVSysConf*>(settings.ResultList()->At(0))->ConfValue,
              QStringLiteral("1"));

    TRNVKeyC keyC;
    ASSERT_NO_THROW(keyC.SelectRef());
    EXPECT_FALSE(keyC.DataNode());
    ASSERT_NE(keyC.ResultList(), nullptr);
    ASSERT_EQ(keyC.ResultList()->Count(), 1);
    EXPECT_EQ(static_cast<TRNVKeyC*>(keyC.ResultList()->At(0))->KeyCId, 5);
}

TEST_F(CatalogueCloudTest, ShortcutSelectRefReadsAccessFirst) {
    QByteArray access = "<objaccess>3</objaccess>";
    // access is captured by reference, so each reassignment below changes the next answer.
    Answer(QStringLiteral("vaultman"), QStringLiteral("selectref"), [&access](const QString&) {
        return cloud::ServiceDataAnswer(access + "<sourcewsright>111</sourcewsright>");
    });
    TRNVShortCut shortCut;
    ASSERT_NO_THROW(shortCut.SelectRef());
    EXPECT_EQ(shortCut.ObjAccess, 3);
    EXPECT_EQ(shortCut.SourceWSRight, QStringLiteral("111"));
    // A missing objaccess and a non-numeric one both make SelectRef throw.
    for (const QByteArray& bad : {QByteArray(), QByteArray("<objaccess>x</objaccess>")}) {
        access = bad;
        EXPECT_THROW(shortCut.SelectRef(), Error);
    }
}

}  // namespace
}  // namespace portlex
