/*
 * Tests the registry tree and its on-disk store. Key paths are backslash-separated names that
 * compare without case but keep the spelling first used. Values are texts or unsigned 32-bit
 * numbers. ToJson and FromJson round-trip the tree, and FromJson rejects any other shape.
 * RegistryStore keeps the tree in one JSON file with a lock file beside it. Update hands the tree
 * it read to a callback and writes only when the callback returns true. A file that does not parse
 * is kept aside under another name and replaced.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/registry_store.h"

namespace portlex::platform {
namespace {

TEST(RegistryTreeTest, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
    RegistryTree tree;
    tree.SetValue(QStringLiteral("Software\\Tavrel\\Vault"), QStringLiteral("Path"),
                  QStringLiteral("a"));
    // Leading and trailing backslashes are dropped, so this call names the same key as the first.
    // The value is overwritten, but the names keep their first spelling: "Software", "Tavrel",
    // "Path".
    tree.SetValue(QStringLiteral("\\SOFTWARE\\tavrel\\vault\\"), QStringLiteral("PATH"),
                  QStringLiteral("b"));
    EXPECT_TRUE(tree.HasKey(QStringLiteral("software")));
    EXPECT_EQ(tree.SubKeyNames(QStringLiteral("software")), QStringList{QStringLiteral("Tavrel")});
    EXPECT_EQ(tree.ValueNames(QStringLiteral("software\\tavrel\\vault")),
              QStringList{QStringLiteral("Path")});
    const RegistryValue* value =
        tree.Value(QStringLiteral("Software\\Tavrel\\Vault"), QStringLiteral("path"));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(std::get<QString>(*value), QStringLiteral("b"));
}

TEST(RegistryTreeTest, DeletingAKeyTakesItsSubKeysOnly) {
    RegistryTree tree;
    tree.CreateKey(QStringLiteral("A\\B\\C"));
    tree.CreateKey(QStringLiteral("A\\BC"));
    // Deleting A\B removes A\B and A\B\C but leaves A\BC. A\BC shares the text prefix but is
    // another key, so deletion must go by whole names.
    EXPECT_TRUE(tree.DeleteKey(QStringLiteral("a\\b")));
    EXPECT_FALSE(tree.HasKey(QStringLiteral("A\\B\\C")));
    EXPECT_TRUE(tree.HasKey(QStringLiteral("A\\BC")));
    // A second delete answers false because the key no longer exists.
    EXPECT_FALSE(tree.DeleteKey(QStringLiteral("A\\B")));
    EXPECT_FALSE(tree.DeleteKey(QString()));  // the root stays
}

TEST(RegistryTreeTest, JsonKeepsTextsAndNumbersAndRefusesOtherContent) {
    RegistryTree tree;
    tree.SetValue(QStringLiteral("Software\\代理"), QStringLiteral("ProxyServer"),
                  QStringLiteral("10.0.0.1:8080"));
    tree.SetValue(QStringLiteral("Software\\代理"), QStringLiteral("ProxyEnable"), quint32{1});
    // 0xFFFFFFFF, the largest quint32, must survive the round trip. An empty key path puts the
    // value on the root.
    tree.SetValue(QString(), QStringLiteral("AtRoot"), quint32{0xFFFFFFFF});
    tree.CreateKey(QStringLiteral("Empty\\Key"));
    const auto back = RegistryTree::FromJson(tree.ToJson());
    ASSERT_TRUE(back);
    // Comparing the JSON of the copy with the original checks every key and value at once,
    // including the empty key.
    EXPECT_EQ(back->ToJson(), tree.ToJson());
    EXPECT_EQ(std::get<quint32>(
                  *back->Value(QStringLiteral("software\\代理"), QStringLiteral("proxyenable"))),
              1u);
    EXPECT_TRUE(back->HasKey(QStringLiteral("Empty\\Key")));

    // Each input must be rejected. They are broken JSON, a top level that is not an object, keys
    // that are not an object, and values that are a boolean, negative or fractional. None of these
    // values fits a text or an unsigned 32-bit number.
    for (const char* bad :
         {"{", "[]", "{\"keys\": 1}", "{\"keys\": {\"k\": {\"v\": true}}}",
          "{\"keys\": {\"k\": {\"v\": -1}}}", "{\"keys\": {\"k\": {\"v\": 1.5}}}"})
        EXPECT_FALSE(RegistryTree::FromJson(bad)) << bad;
}

class RegistryStoreTest : public ::testing::Test {
  protected:
    QTemporaryDir dir_;
    QString path_ = dir_.filePath(QStringLiteral("registry.json"));
};

TEST_F(RegistryStoreTest, KeyPathsAreTextNeverFiles) {
    RegistryStore store(path_);
    // The key path holds ".." and slashes, but it is stored only as text. The check below shows
    // that no folder or file comes from it.
    const QString key = QStringLiteral("..\\..\\..\\tmp/escape/..");
    ASSERT_TRUE(store.Update([&](RegistryTree& tree) {
        tree.SetValue(key, QStringLiteral("v"), QStringLiteral("x"));
        return true;
    }));
    EXPECT_EQ(std::get<QString>(*store.Read().Value(key, QStringLiteral("v"))),
              QStringLiteral("x"));
    QDir folder(dir_.path());
    // Only the store and its lock file are in the folder after the update.
    EXPECT_EQ(folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{QStringLiteral("registry.json"), QStringLiteral("registry.json.lock")}));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path_).constData(), &info), 0);
    // The store file is readable and writable by its owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(RegistryStoreTest, AStoreThatDoesNotReadIsKeptAsideAndReplaced) {
    {
        QFile file(path_);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{ not json");
    }
    RegistryStore store(path_);
    // The unreadable file reads as an empty tree instead of failing.
    EXPECT_FALSE(store.Read().HasKey(QStringLiteral("k")));
    ASSERT_TRUE(store.Update([](RegistryTree& tree) {
        tree.CreateKey(QStringLiteral("k"));
        return true;
    }));
    EXPECT_TRUE(store.Read().HasKey(QStringLiteral("k")));
    const QStringList aside =
        QDir(dir_.path()).entryList({QStringLiteral("registry.json.bad-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile kept(dir_.filePath(aside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("{ not json"));
}

TEST_F(RegistryStoreTest, AChangeThatDeclinesWritesNothing) {
    RegistryStore store(path_);
    EXPECT_FALSE(store.Update([](RegistryTree& tree) {
        tree.CreateKey(QStringLiteral("k"));
        return false;
    }));
    // A declined change leaves no file at all, not even an empty store.
    EXPECT_FALSE(QFile::exists(path_));
}

}  // namespace
}  // namespace portlex::platform
