/*
 * Tests the business object base through sample classes: deep and shallow cloning, copying of the
 * login context as the global LoggedIn flag allows, new objects taking values from the current
 * system-variable entry, the vault cache folder, and the error texts that actions raise without a
 * transfer component. SetUp registers the sample classes and clears LoggedIn before every test.
 * Tests that set LoggedIn or add to SysVarList undo that before their checks, so a failed
 * expectation cannot leak state into later tests.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "business/biz_texts.h"
#include "foundation/error.h"
#include "foundation/sys_var_obj.h"
#include "foundation/sys_vars.h"
#include "tests/business/sample_classes.h"
#include "tests/common/qt_printers.h"
#include "tests/common/test_files.h"

// Construction, copying, context and the failure texts of actions.
namespace portlex {
namespace {

using test::TRNVApp;
using test::TRNVDoc;
using test::TRNVUser;

class BizObjectTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::RegisterSampleClasses();
        // LoggedIn is global, so each test starts logged out whatever the previous test left.
        LoggedIn = false;
    }
};

TEST_F(BizObjectTest, CloneCopiesPropertiesAndListsWhenDeep) {
    TRNVUser user;
    user.UserId = QStringLiteral("u");
    user.DeptId = 3;
    user.Score = 0.25;
    user.AppOfSys = std::make_unique<TBizList>();
    // Add returns the item it now holds, which is cast back to set its name.
    static_cast<TRNVApp*>(user.AppOfSys->Add(std::make_unique<TRNVApp>()))->AppName =
        QStringLiteral("Word");
    // ServiceWord is changed from what the constructor sets, so the clone must copy the current
    // value rather than rebuild it.
    user.ServiceWord = QStringLiteral("changed");

    const std::unique_ptr<TBizObject> deep = user.Clone(true);
    auto& copy = static_cast<TRNVUser&>(*deep);
    EXPECT_EQ(copy.UserId, QStringLiteral("u"));
    EXPECT_EQ(copy.DeptId, 3);
    EXPECT_EQ(copy.Score, 0.25);
    EXPECT_EQ(copy.ServiceWord, QStringLiteral("changed"));
    ASSERT_EQ(copy.AppOfSys->Count(), 1);
    // A deep clone makes new list items, so the pointers differ while the contents match.
    EXPECT_NE(copy.AppOfSys->At(0), user.AppOfSys->At(0));
    EXPECT_EQ(static_cast<TRNVApp*>(copy.AppOfSys->At(0))->AppName, QStringLiteral("Word"));

    const std::unique_ptr<TBizObject> shallow = user.Clone(false);
    // A shallow clone leaves the owned list out instead of sharing the original's.
    EXPECT_EQ(static_cast<TRNVUser&>(*shallow).AppOfSys, nullptr);
}

TEST_F(BizObjectTest, ContextIsCopiedOnlyWhileLoggedIn) {
    TRNVDoc from;
    from.SetServerBase(QStringLiteral("http://s/"));
    from.SetLoginGuid(QStringLiteral("{g}"));
    from.VaultId = 4;
    from.SetBranch(QStringLiteral("b"));
    TRNVDoc to;
    // While logged out CopyContextTo copies nothing, so the login guid stays empty.
    from.CopyContextTo(to);
    EXPECT_TRUE(to.LoginGuid().isEmpty());
    LoggedIn = true;
    from.CopyContextTo(to);
    LoggedIn = false;
    EXPECT_EQ(to.ServerBase(), QStringLiteral("http://s/"));
    EXPECT_EQ(to.LoginGuid(), QStringLiteral("{g}"));
    EXPECT_EQ(to.VaultId, 4);
    EXPECT_EQ(to.Branch(), QStringLiteral("b"));

    // The copy is shared until one side changes it.
    to.SetServerBase(QStringLiteral("http://t/"));
    to.SetBranch(QStringLiteral("c"));
    from.SetLoginGuid(QStringLiteral("{h}"));
    // Each side changed a different field after the copy, and none of those changes reached the
    // other side.
    EXPECT_EQ(from.ServerBase(), QStringLiteral("http://s/"));
    EXPECT_EQ(from.Branch(), QStringLiteral("b"));
    EXPECT_EQ(to.LoginGuid(), QStringLiteral("{g}"));
}

TEST_F(BizObjectTest, ObjectsMadeWhileLoggedInTakeTheCurrentLogin) {
    // The new entry is appended and made current by pointing CurSysVarIndex at the last index.
    auto* vars = new TSysVarObj;
    vars->SysLoginGUID = QStringLiteral("{one}");
    vars->SysServerUrl = QStringLiteral("http://one/");
    vars->SysLoginVaultId = 7;
    SysVarList.append(vars);
    CurSysVarIndex = int(SysVarList.size()) - 1;
    LoggedIn = true;
    TRNVDoc first;
    TRNVDoc second;
    // Changing first afterwards leaves second with the values it took when it was constructed.
    first.SetLoginGuid(QStringLiteral("{changed}"));
    // The entry changes only after second exists, so only third sees "{two}".
    vars->SysLoginGUID = QStringLiteral("{two}");
    TRNVDoc third;
    LoggedIn = false;
    // Cleanup runs before the checks so no failed expectation can leave the entry or the flag
    // behind.
    SysVarList.removeAll(vars);
    CurSysVarIndex = 0;
    delete vars;

    EXPECT_EQ(first.LoginGuid(), QStringLiteral("{changed}"));
    EXPECT_EQ(second.LoginGuid(), QStringLiteral("{one}"));
    EXPECT_EQ(second.ServerBase(), QStringLiteral("http://one/"));
    EXPECT_EQ(second.VaultId, 7);
    EXPECT_EQ(third.LoginGuid(), QStringLiteral("{two}"));
    // An object made while logged out takes no login guid.
    EXPECT_TRUE(TRNVDoc().LoginGuid().isEmpty());
}

TEST_F(BizObjectTest, VaultCacheFolderIsMadeOrRaises) {
    QTemporaryDir dir;
    TRNVDoc doc;
    doc.VaultId = 3;
    // VaultCacheRoot returns a reference, so assigning to it sets this document's root.
    doc.VaultCacheRoot() = dir.filePath(QStringLiteral("root/"));
    // The folder is the root, then vault_ with VaultId, then a fixed suffix and a slash, and it is
    // created on disk.
    const QString folder = doc.GetVaultCacheFolder();
    EXPECT_EQ(folder,
              dir.filePath(QStringLiteral("root/vault_3.{BDEADF00-C265-11d0-BCED-00A0C90AB50F}/")));
    EXPECT_TRUE(QFileInfo(folder).isDir());

    test::WriteAll(dir.filePath(QStringLiteral("file")), "x");
    doc.VaultCacheRoot() = dir.filePath(QStringLiteral("file/"));  // a file stands in the way
    // The folder cannot be created beneath a file, so the call raises Error instead of returning a
    // path.
    EXPECT_THROW(doc.GetVaultCacheFolder(), Error);
}

TEST_F(BizObjectTest, FailureTextsByKind) {
    // No transfer component: every action fails with this message.
    const QString m = QStringLiteral("No transfer component to post with");
    TRNVDoc doc;
    doc.TransferForm = nullptr;
    doc.DocName = QStringLiteral("abc");
    // Calls an action through a member pointer with argument 0 and returns the Error text, or an
    // empty string when nothing is thrown.
    auto raised = [&](auto action) {
        try {
            (doc.*action)(0);
        } catch (const Error& error) {
            return error.text();
        }
        return QString();
    };
    const QString s100 = BizText(100);
    // Without a display name: the first form.
    EXPECT_EQ(raised(&TBizObject::Select), BizText(105) + s100 + u'\r' + m);
    // ClassId reads rnvdoc, the class name TRNVDoc lower-cased without its leading T.
    EXPECT_EQ(doc.ClassId, QStringLiteral("rnvdoc"));

    // With caption 160, the display name is the caption, two dashes and DocName, quoted between
    // spaces.
    SetBizText(160, QStringLiteral("Doc"));
    doc.CaptionId = 160;
    EXPECT_EQ(raised(&TBizObject::Select),
              BizText(105) + QStringLiteral(" \"Doc--abc\" ") + s100 + u'\r' + m);
    EXPECT_EQ(raised(&TBizObject::SelectRef),
              BizText(105) + QStringLiteral(" \"Doc--abc\" ") + BizText(106) + s100 + u'\r' + m);
    // SelectAll names only the caption, and text 107 replaces 105.
    EXPECT_EQ(raised(&TBizObject::SelectAll),
              BizText(107) + QStringLiteral(" \"Doc\" ") + s100 + u'\r' + m);

    // The list is dropped first, so the check below proves that Insert makes a new one.
    doc.ResultList().reset();
    EXPECT_FALSE(raised(&TBizObject::Insert).isEmpty());
    ASSERT_NE(doc.ResultList(), nullptr);  // an insert leaves a fresh result list, also on failure
    EXPECT_EQ(doc.ResultList()->Count(), 0);

    doc.ServiceWord = QStringLiteral("docman");
    EXPECT_FALSE(raised(&TBizObject::WebPrint).isEmpty());
    EXPECT_EQ(doc.ServiceWord, QStringLiteral("docman"));  // put back after a failure
}

}  // namespace
}  // namespace portlex
