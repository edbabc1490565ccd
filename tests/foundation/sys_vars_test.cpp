/*
 * Tests for the global system variables and TSysVarObj. The globals are checked for their start
 * values. The GetCur... accessors read the TSysVarObj at CurSysVarIndex in SysVarList and fall
 * back to empty, zero or null when the list is empty or the index is past its end. ServerTime is
 * written on one thread and polled on another to show each write is seen whole. TSysVarObj is
 * checked through Qt's meta-object system: its published properties, their default templates and
 * the copying of its navigation Items. Tests that change the globals put them back, as every test
 * in the process shares them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include <QMetaProperty>

#include <thread>

#include "foundation/error.h"
#include "foundation/sys_vars.h"

namespace portlex {
namespace {

TEST(SysVarsTest, InitialValues) {
    EXPECT_EQ(ClientKind, QStringLiteral("EXE"));
    // With the kind EXE the caption comes back unchanged.
    EXPECT_EQ(MakeBrowserCaption(ClientKind, QStringLiteral("t")), QStringLiteral("t"));
    EXPECT_EQ(ServiceFolderWord, QStringLiteral("jsp"));
    EXPECT_EQ(UiFontName, QStringLiteral("微软雅黑"));
    EXPECT_EQ(ConnectionMode, 2);
    EXPECT_EQ(LanguageId, 1);
    EXPECT_EQ(UiFontSize, 8);
    EXPECT_TRUE(LowerCasePropNames);
    EXPECT_EQ(TransPackageBytes, 102400);
    EXPECT_EQ(MaxTransRetries, 5);
    EXPECT_EQ(UseSaxParser, 0);
    // ServerTime is read with load(), as it is shared between threads.
    EXPECT_EQ(ServerTime.load(), 0.0);
    EXPECT_FALSE(LoggedIn);
    EXPECT_EQ(CurSysVarIndex, 0);
    EXPECT_TRUE(ServerUrl.isEmpty() && AppDir.isEmpty() && MsgServerUrl.isEmpty());
}

TEST(SysVarsTest, AccessorsFollowTheCurrentObject) {
    // The checks below depend on the list being empty at the start, so this test must leave it
    // empty too.
    ASSERT_TRUE(SysVarList.isEmpty());
    EXPECT_EQ(GetCurSysServerUrl(), QString());
    EXPECT_EQ(GetCurUpRegisterKey(), QString());
    EXPECT_EQ(GetCurSysLoginVaultId(), 0);
    EXPECT_EQ(GetLoginUser(), nullptr);

    auto* first = new TSysVarObj;
    first->SysServerUrl = QStringLiteral("http://127.0.0.1:18080/rnv");
    first->SysLoginVaultId = 7;
    // The pointer is only compared, never followed, so any distinct value serves.
    first->LoginUser = reinterpret_cast<TLoginUser*>(first);  // any distinct pointer
    SysVarList.append(first);
    SysVarList.append(new TSysVarObj);
    EXPECT_EQ(GetCurSysServerUrl(), QStringLiteral("http://127.0.0.1:18080/rnv"));
    EXPECT_EQ(GetCurSysLoginVaultId(), 7);
    // The key comes back as the object's unformatted template, placeholders and all.
    EXPECT_EQ(GetCurUpRegisterKey(),
              QStringLiteral("Software\\Tavrel\\%s\\Vault_%d\\%s\\UploadFiles"));
    EXPECT_EQ(GetLoginUser(), reinterpret_cast<TLoginUser*>(first));
    // Index 2 is past the last entry of a two-item list, and the accessors return their empty
    // values rather than reading out of range.
    CurSysVarIndex = 2;
    EXPECT_EQ(GetCurSysServerUrl(), QString());
    EXPECT_EQ(GetCurSysLoginVaultId(), 0);
    EXPECT_EQ(GetLoginUser(), nullptr);
    CurSysVarIndex = 0;
    // The objects are deleted by hand and the index reset above, so later tests start from an
    // empty list at index 0.
    qDeleteAll(SysVarList);
    SysVarList.clear();
}

TEST(SysVarsTest, AnotherThreadSeesEachNewServerTimeWhole) {
    // Values whose halves differ, so a torn read shows as a value never written.
    const DateTimeValue written[] = {45000.5, -1.0e300, 3.25e-300, 46000.125};
    ServerTime = 0;
    std::atomic<bool> stop{false};
    std::atomic<int> changesSeen{0};
    std::atomic<bool> tornValue{false};
    // The reader counts every change it sees and flags any value not in written, which a read
    // split between two writes would produce.
    std::thread reader([&] {
        DateTimeValue last = 0;
        while (!stop.load(std::memory_order_relaxed)) {
            const DateTimeValue now = ServerTime;  // read in a tight loop, as a watcher polls
            if (now == last) continue;
            if (std::find(std::begin(written), std::end(written), now) == std::end(written))
                tornValue = true;
            last = now;
            ++changesSeen;
        }
    });
    // Each write waits until the reader has counted it, for up to 10 seconds, so a count of 4
    // means every value was observed in turn.
    for (int i = 0; i < 4; ++i) {
        ServerTime = written[i];
        // The reader must notice this value before the next one is written.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (changesSeen < i + 1 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    }
    stop = true;
    reader.join();
    // A write missed before its deadline leaves fewer than 4 changes counted.
    EXPECT_EQ(changesSeen, 4) << "a reader thread that keeps a stale value never sees the change";
    EXPECT_FALSE(tornValue);
    // ServerTime is put back to the start value that InitialValues expects.
    ServerTime = 0;
}

TEST(SysVarObjTest, PublishedPropertiesAndTemplates) {
    TSysVarObj object;
    const QMetaObject* meta = object.metaObject();
    QStringList names;
    // propertyOffset skips properties inherited from QObject, so only the 24 declared by
    // TSysVarObj are listed, in declaration order, which the joined text compares exactly.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
        names << QString::fromLatin1(meta->property(i).name());
    EXPECT_EQ(names.join(u','),
              QStringLiteral("SysServerUrl,SysLoginGUID,SysLoginUserId,SysLoginVaultId,"
                             "sysWorkingFdr,CurrentVersionKey,UpRegisterKey,DownRegisterKey,"
                             "AddrRegisterKey,EMailRegisterKey,DocCacheFolder,DwgWorkingFolder,"
                             "TransPackageSize,MaxTransErrors,SysDbType,ADOConnectString,"
                             "AccessConnectString,SysSobId,SysSobName,WorkEntId,WorkInvOrgId,"
                             "WorkModId,NavItemIndex,Items"));
    // Key properties default to templates with %s and %d placeholders, read here unformatted.
    EXPECT_EQ(object.property("CurrentVersionKey").toString(),
              QStringLiteral("Software\\Tavrel\\%s\\Vault_%d\\%s"));
    EXPECT_EQ(object.property("EMailRegisterKey").toString(),
              QStringLiteral("Software\\Tavrel\\%s\\Vault_%d\\%s\\EMail"));
    EXPECT_EQ(object.DocCacheFolder, QStringLiteral("%sVault_%d_Cache/"));
    EXPECT_EQ(object.ADOConnectString,
              QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%sclient.mdb;"
                             "Persist Security Info=False"));
    EXPECT_EQ(object.TransPackageSize, 0);
    EXPECT_EQ(object.Items()->Count(), 0);
    // The Items collection exists from construction and has the object as its owner.
    EXPECT_EQ(object.Items()->Owner(), &object);
}

TEST(SysVarObjTest, NavigationItemsCopy) {
    TSysVarObj from, to;
    TNavWindowItem* item = from.Items()->Add();
    item->ImageIndex = 3;
    item->StrModName = QStringLiteral("模块");
    item->FormHandle = 0x1234;
    item->Data = -9;
    to.Items()->Add();
    to.Items()->Add();
    // Setting Items through the property system copies the source items instead of sharing them:
    // the two items already in to are replaced by one new item belonging to to's collection.
    ASSERT_TRUE(to.setProperty("Items", QVariant::fromValue(from.Items())));
    ASSERT_EQ(to.Items()->Count(), 1);
    const TNavWindowItem* copied = to.Items()->Item(0);
    EXPECT_NE(copied, item);
    EXPECT_EQ(copied->Collection(), to.Items());
    EXPECT_EQ(copied->ImageIndex, 3);
    EXPECT_EQ(copied->StrModName, QStringLiteral("模块"));
    EXPECT_EQ(copied->FormHandle, 0x1234u);
    EXPECT_EQ(copied->Data, -9);
    // An update count of 0 shows the copy ended every update it began.
    EXPECT_EQ(to.Items()->UpdateCount(), 0);

    try {
        // Assigning from an object of another class raises an Error naming both classes.
        to.Items()->Item(0)->Assign(&from);
        ADD_FAILURE() << "no error raised";
    } catch (const Error& error) {
        EXPECT_EQ(error.text(), QStringLiteral("Cannot assign a TSysVarObj to a TNavWindowItem"));
    }
}

}  // namespace
}  // namespace portlex
