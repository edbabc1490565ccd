/*
 * Tests the priority texts and the form model behind the file-in-use dialog, with no window.
 * PriorityClassTest maps scheduling facts (policy and nice) to Chinese and English texts,
 * switching UseChinese for each case. The fixture starts a FileHolder on a fresh file. The form
 * tests call Refresh, check the holder's row and the caption, then end the holder through
 * TerminateRow while a fake message box answers No and then Yes. PopupFor is checked for the menu
 * items that a row index gives.
 */
#include <gtest/gtest.h>

#include <sched.h>

#include <QFileInfo>
#include <QStandardPaths>

#include "tests/common/fake_message_box_ui.h"
#include "tests/common/qt_printers.h"
#include "tests/update/update_fixtures.h"
#include "update/lang_strings.h"
#include "update/priority_class.h"
#include "update/use_app_form.h"

namespace portlex {
namespace {

using platform::DialogButton;
using platform::MessageDialogOutcome;

TEST(PriorityClassTest, TextsFromTheScheduler) {
    // Each case gives the scheduler's facts, or none, with the text expected in each language.
    const struct Case {
        std::optional<platform::SchedulingFacts> facts;
        const char16_t* chinese;
        const char16_t* english;
    } cases[] = {
        {platform::SchedulingFacts{SCHED_FIFO, 0}, u"实时", u"RealTime"},
        {platform::SchedulingFacts{SCHED_RR, 5}, u"实时", u"RealTime"},
        {platform::SchedulingFacts{SCHED_OTHER, -10}, u"高", u"High"},
        {platform::SchedulingFacts{SCHED_OTHER, -20}, u"高", u"High"},
        {platform::SchedulingFacts{SCHED_OTHER, 0}, u"标准", u"Normal"},
        {platform::SchedulingFacts{SCHED_IDLE, 0}, u"低", u"Idle"},
        {platform::SchedulingFacts{SCHED_OTHER, 19}, u"低", u"Idle"},
        // Below or above normal has no text of its own.
        {platform::SchedulingFacts{SCHED_OTHER, -9}, u"暂缺", u"No present"},
        {platform::SchedulingFacts{SCHED_OTHER, 10}, u"暂缺", u"No present"},
        {std::nullopt, u"暂缺", u"No present"},
    };
    for (const Case& c : cases) {
        // Labels failures with policy*100+nice: SCHED_FIFO (1 on Linux) with nice 0 gives 100,
        // SCHED_OTHER (0) with -10 gives -10, and -1 marks no facts.
        SCOPED_TRACE(c.facts ? c.facts->policy * 100 + c.facts->nice : -1);
        UseChinese = true;
        EXPECT_EQ(PriorityClassText(c.facts), QString::fromUtf16(c.chinese));
        UseChinese = false;
        EXPECT_EQ(PriorityClassText(c.facts), QString::fromUtf16(c.english));
    }
    // Leaves the Chinese texts on for the pid check below.
    UseChinese = true;
    // The pid overload gives the same text as missing facts.
    EXPECT_EQ(PriorityClassText(pid_t(0)), QStringLiteral("暂缺"));  // no such process
}

class UseAppFormTest : public ::testing::Test {
  protected:
    void SetUp() override {
        UseChinese = true;
        file_ = folder_.Write(QStringLiteral("held.txt"), "held\n");
        holder_ = std::make_unique<test::FileHolder>(file_);
        ASSERT_TRUE(holder_->ok());
    }

    test::UpdateFolder folder_;
    QString file_;
    std::unique_ptr<test::FileHolder> holder_;
    test::FakeMessageBoxUi boxes_;
};

TEST_F(UseAppFormTest, RowsOfTheProcessesHoldingTheFile) {
    UseAppForm form(file_);
    // The form has no rows until Refresh looks up the processes.
    form.Refresh();
    ASSERT_EQ(form.rows().size(), 1);
    const UseAppRow& row = form.rows()[0];
    const QFileInfo tail(QStandardPaths::findExecutable(QStringLiteral("tail")));
    EXPECT_EQ(row.programName, QStringLiteral("tail"));
    EXPECT_EQ(row.processId, holder_->pid());
    EXPECT_EQ(row.priorityText, QStringLiteral("低"));
    // The folder is programPath's directory with a trailing slash.
    EXPECT_EQ(row.folder, QFileInfo(row.programPath).path() + u'/');
    // Canonical paths are compared because tail may be reached through links.
    EXPECT_EQ(QFileInfo(row.programPath).canonicalFilePath(), tail.canonicalFilePath());
    EXPECT_EQ(form.Caption(), QStringLiteral("'%1'文件正被以下应用程序使用").arg(file_));
}

TEST_F(UseAppFormTest, EndingAProcessAsksFirstWithNoAsTheDefault) {
    UseAppForm form(file_);
    form.Refresh();
    boxes_.Answer({MessageDialogOutcome::Kind::Button, DialogButton::No});
    // On No, TerminateRow returns false, and both the row and the process stay.
    EXPECT_FALSE(form.TerminateRow(0));
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(boxes_.shown[0].text, QStringLiteral("结束进程'tail'，是否确定？"));
    EXPECT_EQ(boxes_.shown[0].icon, platform::DialogIcon::Question);
    EXPECT_EQ(boxes_.shown[0].buttons, (std::vector{DialogButton::Yes, DialogButton::No}));
    EXPECT_EQ(boxes_.shown[0].defaultButton, DialogButton::No);
    EXPECT_EQ(form.rows().size(), 1);
    EXPECT_FALSE(holder_->Ended(0));

    boxes_.Answer({MessageDialogOutcome::Kind::Button, DialogButton::Yes});
    // On Yes the row goes at once, without a Refresh.
    EXPECT_TRUE(form.TerminateRow(0));
    EXPECT_TRUE(form.rows().isEmpty());
    EXPECT_TRUE(holder_->Ended());
    form.Refresh();
    EXPECT_TRUE(form.rows().isEmpty());
    // With no row at index 0 no question is asked, so the count of boxes stays at two.
    EXPECT_FALSE(form.TerminateRow(0));  // no row: nothing asked
    EXPECT_EQ(boxes_.shown.size(), 2u);
}

TEST(UseAppFormPopupTest, ItemsFollowTheSelection) {
    // -1 stands for no selection: only Refresh is offered, and any row adds Terminate and
    // Properties.
    EXPECT_TRUE(UseAppForm::PopupFor(-1).refresh);
    EXPECT_FALSE(UseAppForm::PopupFor(-1).terminate);
    EXPECT_FALSE(UseAppForm::PopupFor(-1).properties);
    EXPECT_TRUE(UseAppForm::PopupFor(0).terminate);
    EXPECT_TRUE(UseAppForm::PopupFor(0).properties);
}

}  // namespace
}  // namespace portlex
