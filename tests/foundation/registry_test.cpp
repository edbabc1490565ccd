/*
 * Exercises the registry functions against the user store, each test under a fresh key made unique
 * by a random UUID. It covers string round trips with value names matched regardless of case,
 * number values, creating and deleting keys and values, roots that refuse changes or redirect, and
 * two forked processes writing into one key at once with no value lost.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <QUuid>

#include "foundation/registry.h"
#include "platform/registry_store.h"

namespace portlex {
namespace {

// Each test works below a key of its own.
class RegistryTest : public ::testing::Test {
  protected:
    // Joins a subkey with a backslash; an empty argument gives the test's own key.
    QString Key(const QString& below = {}) const {
        return base_ + (below.isEmpty() ? QString() : u'\\' + below);
    }
    const QString base_ = QStringLiteral("Software\\Tavrel\\Test\\") +
                          QUuid::createUuid().toString(QUuid::WithoutBraces);
};

TEST_F(RegistryTest, WriteAndReadStrings) {
    // With the last argument false a missing key is only read and gives an empty string; with
    // true, as in CreatingAndDeletingKeysAndValues, the read also creates the key.
    EXPECT_EQ(ReadRegistryString(kHKeyCurrentUser, Key(), QStringLiteral("Name"), false),
              QString());
    EXPECT_TRUE(WriteRegistryString(kHKeyCurrentUser, Key(), QStringLiteral("Name"),
                                    QStringLiteral("值 1")));
    // The value was written as Name and is read back as name, so value names match regardless of
    // case.
    EXPECT_EQ(ReadRegistryString(kHKeyCurrentUser, Key(), QStringLiteral("name"), false),
              QStringLiteral("值 1"));
    // A change of letter case alone is written too.
    EXPECT_TRUE(WriteRegistryString(kHKeyCurrentUser, Key(), QStringLiteral("Name"),
                                    QStringLiteral("ABC")));
    EXPECT_TRUE(WriteRegistryString(kHKeyCurrentUser, Key(), QStringLiteral("Name"),
                                    QStringLiteral("abc")));
    EXPECT_EQ(ReadRegistryString(kHKeyCurrentUser, Key(), QStringLiteral("Name"), false),
              QStringLiteral("abc"));
    EXPECT_TRUE(WriteRegistryString(kHKeyCurrentUser, Key(), QStringLiteral("Name"),
                                    QStringLiteral("abc")));  // unchanged
}

TEST_F(RegistryTest, NumberValuesReadAsEmptyText) {
    // A 32-bit number is put straight into the store to get a value that is not text; the string
    // reader gives empty for it, and a string write then replaces it.
    platform::RegistryStore::User().Update([&](platform::RegistryTree& tree) {
        tree.SetValue(Key(), QStringLiteral("ProxyEnable"), quint32{1});
        return true;
    });
    EXPECT_EQ(ReadRegistryString(kHKeyCurrentUser, Key(), QStringLiteral("ProxyEnable"), false),
              QString());
    EXPECT_TRUE(WriteRegistryString(kHKeyCurrentUser, Key(), QStringLiteral("ProxyEnable"),
                                    QStringLiteral("1")));
    EXPECT_EQ(ReadRegistryString(kHKeyCurrentUser, Key(), QStringLiteral("ProxyEnable"), false),
              QStringLiteral("1"));
}

TEST_F(RegistryTest, CreatingAndDeletingKeysAndValues) {
    const auto hasKey = [](const QString& key) {
        return platform::RegistryStore::User().Read().HasKey(key);
    };
    EXPECT_EQ(ReadRegistryString(kHKeyCurrentUser, Key(QStringLiteral("made")), QStringLiteral("x"),
                                 true),
              QString());
    EXPECT_TRUE(hasKey(Key(QStringLiteral("made"))));

    // Deleting a value that is not there returns false, yet the key it was looked for under exists
    // afterwards.
    EXPECT_FALSE(
        DeleteRegistryValue(kHKeyCurrentUser, Key(QStringLiteral("values")), QStringLiteral("x")));
    EXPECT_TRUE(hasKey(Key(QStringLiteral("values"))));
    WriteRegistryString(kHKeyCurrentUser, Key(QStringLiteral("values")), QStringLiteral("x"),
                        QStringLiteral("1"));
    EXPECT_TRUE(
        DeleteRegistryValue(kHKeyCurrentUser, Key(QStringLiteral("values")), QStringLiteral("X")));
    EXPECT_FALSE(
        DeleteRegistryValue(kHKeyCurrentUser, Key(QStringLiteral("values")), QStringLiteral("x")));

    WriteRegistryString(kHKeyCurrentUser, Key(QStringLiteral("a\\b\\c")), QStringLiteral("v"),
                        QStringLiteral("1"));
    WriteRegistryString(kHKeyCurrentUser, Key(QStringLiteral("ab")), QStringLiteral("v"),
                        QStringLiteral("2"));
    // Deleting "a" removes its whole subtree down to a\b\c but leaves the sibling ab, so keys
    // match by whole name, not by prefix.
    EXPECT_TRUE(DeleteRegistryKey(kHKeyCurrentUser, Key(QStringLiteral("a"))));
    EXPECT_FALSE(hasKey(Key(QStringLiteral("a\\b\\c"))));
    EXPECT_EQ(
        ReadRegistryString(kHKeyCurrentUser, Key(QStringLiteral("ab")), QStringLiteral("v"), false),
        QStringLiteral("2"));
    // Deleting a key that is already gone returns true, while an empty path or one of only
    // separators returns false and leaves the test key in place.
    EXPECT_TRUE(DeleteRegistryKey(kHKeyCurrentUser, Key(QStringLiteral("a"))));  // already gone
    EXPECT_FALSE(DeleteRegistryKey(kHKeyCurrentUser, QString()));
    EXPECT_FALSE(DeleteRegistryKey(kHKeyCurrentUser, QStringLiteral("\\\\")));
    EXPECT_TRUE(hasKey(Key()));
}

TEST_F(RegistryTest, RootsOfTheMachineCannotChange) {
    // The local machine root refuses every write and delete, and a read that asks to create the
    // key creates nothing in the user store.
    EXPECT_FALSE(
        WriteRegistryString(kHKeyLocalMachine, Key(), QStringLiteral("v"), QStringLiteral("1")));
    EXPECT_EQ(ReadRegistryString(kHKeyLocalMachine, Key(), QStringLiteral("v"), true), QString());
    EXPECT_FALSE(DeleteRegistryKey(kHKeyLocalMachine, Key()));
    EXPECT_FALSE(DeleteRegistryValue(kHKeyLocalMachine, Key(), QStringLiteral("v")));
    EXPECT_FALSE(platform::RegistryStore::User().Read().HasKey(Key()));

    EXPECT_TRUE(
        WriteRegistryString(kHKeyClassesRoot, Key(), QStringLiteral("v"), QStringLiteral("c")));
    EXPECT_EQ(ReadRegistryString(kHKeyCurrentUser, QStringLiteral("Software\\Classes\\") + Key(),
                                 QStringLiteral("v"), false),
              QStringLiteral("c"));
}

TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothing) {
    constexpr int kWritesEach = 100;
    int start[2];
    // The pipe is a starting gate: each child blocks in read until every write end is closed,
    // which the parent does only once both children exist, so their writes overlap.
    ASSERT_EQ(::pipe(start), 0);
    pid_t writers[2];
    for (int w = 0; w < 2; ++w) {
        writers[w] = ::fork();
        if (writers[w] == 0) {
            ::close(start[1]);
            char go;
            [[maybe_unused]] auto n = ::read(start[0], &go, 1);
            bool ok = true;
            // The write comes before && so it runs even after an earlier failure, and ok stays
            // true only if every write succeeded.
            for (int i = 0; i < kWritesEach; ++i)
                ok = WriteRegistryString(kHKeyCurrentUser, Key(),
                                         QStringLiteral("w%1_%2").arg(w).arg(i),
                                         QString::number(i)) &&
                     ok;
            ::_exit(ok ? 0 : 1);
        }
        ASSERT_GT(writers[w], 0);
    }
    ::close(start[0]);
    ::close(start[1]);  // both writers start now
    for (const pid_t writer : writers) {
        int status = 0;
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const platform::RegistryTree tree = platform::RegistryStore::User().Read();
    // 2 × 100 = 200 distinct names, so any write lost to the other process shows up as a missing
    // name.
    EXPECT_EQ(tree.ValueNames(Key()).size(), 2 * kWritesEach);
    for (int w = 0; w < 2; ++w)
        for (int i = 0; i < kWritesEach; ++i)
            EXPECT_EQ(ReadRegistryString(kHKeyCurrentUser, Key(),
                                         QStringLiteral("w%1_%2").arg(w).arg(i), false),
                      QString::number(i));
}

}  // namespace
}  // namespace portlex
