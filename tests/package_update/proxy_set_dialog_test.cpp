#include <gtest/gtest.h>

#include "foundation/short_string_cipher.h"
#include "shell/package_update/proxy_set_dialog.h"
#include "tests/common/fake_proxy_set_ui.h"
#include "tests/common/qt_printers.h"
#include "tests/package_update/proxy_store.h"
#include "update/lang_strings.h"

namespace portlex {
namespace {

using Step = test::FakeProxySetUi::Step;

class ProxySetDialogTest : public test::ProxyTestBase {
  protected:
    ProxySetDialogTest() { UseChinese = true; }

    bool Run(QList<Step> steps, QString user = {}) {
        *dialog.script = std::move(steps);
        password.clear();
        shownUser = user;
        const bool ok = ShowProxySetDialog(shownUser, password, dialog.Factory());
        return ok;
    }

    test::ScriptedProxyDialog dialog;
    QString shownUser, password;
};

TEST_F(ProxySetDialogTest, ChoosingAnotherUserMarksItAndStoresThePasswordEnciphered) {
    test::WriteProxyStore(test::ProxyStore().UserList(QStringLiteral("alice;~bob;carol")));
    ASSERT_TRUE(Run({Step::Ok(QStringLiteral("alice"), QStringLiteral("pw"))}));
    EXPECT_EQ(dialog.record->users, (QStringList{"alice", "bob", "carol"}));
    EXPECT_EQ(dialog.record->userTextShown, "bob");  // the marked user is preselected
    EXPECT_TRUE(dialog.record->passwordFocused);
    EXPECT_EQ(dialog.record->texts.caption, "代理设置");
    EXPECT_EQ(dialog.record->texts.ok, "确定(&O)");
    EXPECT_EQ(shownUser, "alice");
    EXPECT_EQ(password, "pw");
    EXPECT_EQ(test::StoredProxyValue("ProxyUserName"), "~alice;bob;carol;");
    const QString stored = test::StoredProxyValue("ProxyPassword");
    EXPECT_EQ(stored.size(), 32);
    EXPECT_EQ(DecryptShortString(stored), "pw");
}

TEST_F(ProxySetDialogTest, KeepingTheMarkedUserLeavesTheListAsItWas) {
    test::WriteProxyStore(
        test::ProxyStore().UserList(QStringLiteral("alice;~bob")).Password(QStringLiteral("x")));
    ASSERT_TRUE(Run({Step::OkPassword(QString())}));
    EXPECT_EQ(shownUser, "bob");
    EXPECT_EQ(test::StoredProxyValue("ProxyUserName"), "alice;~bob");
    EXPECT_EQ(DecryptShortString(test::StoredProxyValue("ProxyPassword")), "");  // empty too
}

TEST_F(ProxySetDialogTest, TheUserPassedInKeepsItsOwnCase) {
    test::WriteProxyStore(test::ProxyStore().UserList(QStringLiteral("~bob")));
    ASSERT_TRUE(Run({Step::OkPassword(QStringLiteral("p"))}, QStringLiteral("BOB")));
    EXPECT_EQ(dialog.record->userTextShown, "BOB");
    // "BOB" differs from the marked "bob" with letter case: it becomes the marked one.
    EXPECT_EQ(test::StoredProxyValue("ProxyUserName"), "~BOB;bob;");
}

TEST_F(ProxySetDialogTest, APasswordTooLongForTheCipherIsRefusedAndTheDialogStaysOpen) {
    test::WriteProxyStore(
        test::ProxyStore().UserList(QStringLiteral("~bob")).Password(QStringLiteral("old")));
    ASSERT_TRUE(Run({Step::Ok(QStringLiteral("carol"), QStringLiteral("密码密码密码密码")),
                     Step::Ok(QStringLiteral("carol"), QStringLiteral("short"))}));
    ASSERT_EQ(dialog.record->refusals.size(), 1);
    EXPECT_EQ(dialog.record->refusals[0], ProxyPasswordTooLongText());
    EXPECT_EQ(dialog.record->shows, 1);
    EXPECT_EQ(password, "short");
    EXPECT_EQ(DecryptShortString(test::StoredProxyValue("ProxyPassword")), "short");
}

TEST_F(ProxySetDialogTest, CancelStoresNothing) {
    test::WriteProxyStore(
        test::ProxyStore().UserList(QStringLiteral("~bob")).Password(QStringLiteral("old")));
    // A refused password then Cancel: still nothing stored.
    EXPECT_FALSE(Run({Step::Ok(QStringLiteral("carol"), QString(16, u'x')), Step::Cancel()}));
    EXPECT_EQ(test::StoredProxyValue("ProxyUserName"), "~bob");
    EXPECT_EQ(test::StoredProxyValue("ProxyPassword"), "old");
    EXPECT_TRUE(password.isEmpty());
}

TEST_F(ProxySetDialogTest, EnglishTexts) {
    UseChinese = false;
    const ProxySetTexts texts = ProxySetFormTexts();
    EXPECT_EQ(texts.caption, "Proxy Config");
    EXPECT_EQ(texts.cancel, "&Cancel");
    UseChinese = true;
}

}  // namespace
}  // namespace portlex
