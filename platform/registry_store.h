#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <variant>

// The per-user registry: keys named by opaque paths ("Software\Tavrel\..."), each holding
// named values, kept in one file that several processes share. Key paths are text only:
// they never name files. Key and value names are compared without regard to case and keep
// the case they were created with.
namespace portlex::platform {

// A string value or a 32-bit number value.
using RegistryValue = std::variant<QString, quint32>;

// The keys and values of the store, in memory.
class RegistryTree {
  public:
    // Every key exists together with its parents; the empty path is the root, which always
    // exists.
    bool HasKey(const QString& key) const;
    void CreateKey(const QString& key);
    // Removes the key with all keys below it; false when it does not exist or is the root.
    bool DeleteKey(const QString& key);

    const RegistryValue* Value(const QString& key, const QString& name) const;
    // Creates the key when missing.
    void SetValue(const QString& key, const QString& name, const RegistryValue& value);
    bool DeleteValue(const QString& key, const QString& name);

    QStringList ValueNames(const QString& key) const;
    QStringList SubKeyNames(const QString& key) const;

    QByteArray ToJson() const;
    // nullopt when the text is not a store file.
    static std::optional<RegistryTree> FromJson(const QByteArray& json);

  private:
    struct Key {
        QString path;
        std::map<QString, std::pair<QString, RegistryValue>> values;  // by folded name
    };
    const Key* Find(const QString& key) const;
    Key& Ensure(const QString& key);

    std::map<QString, Key> keys_;  // by folded path, without the root
    Key root_;
};

// The file-backed store. Every change runs under an exclusive flock on a lock file beside
// the store (where its file system refuses flock, a lock in the user's runtime folder) and is
// written to a temporary file that is renamed over the store, so readers see either the old
// or the new content and concurrent writers never lose each other's changes.
class RegistryStore {
  public:
    explicit RegistryStore(QString filePath);

    // The store of this user: ConfigFolder()/registry.json.
    static RegistryStore& User();

    const QString& FilePath() const { return path_; }

    // The current content; empty when the store does not exist or cannot be read. Takes no
    // lock.
    RegistryTree Read() const;

    // Runs `change` on the current content; when it returns true the result is written.
    // False when `change` returns false or the store cannot be locked, read or written (a
    // lock that cannot be had is warned about in the store's trace area, naming the call).
    // A store file that does not read is kept aside under a ".bad-" name and replaced.
    bool Update(const std::function<bool(RegistryTree&)>& change);

  private:
    QString path_;
};

}  // namespace portlex::platform
