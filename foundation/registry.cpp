/*
 * Maps the two per-user roots onto paths in the per-user store and reads or changes string values
 * there. Reads use a snapshot from Read(). Changes go through Update with a callback that inspects
 * the current tree and returns false when it leaves the tree unchanged, and callers combine that
 * result with flags the callback sets.
 */
#include "foundation/registry.h"

#include <optional>

#include "platform/registry_store.h"

namespace portlex {
namespace {

using platform::RegistryStore;
using platform::RegistryTree;

// The key's path in the user store; nullopt for the machine's roots.
std::optional<QString> StorePath(quint32 root, const QString& key) {
    if (root == kHKeyCurrentUser) return key;
    if (root == kHKeyClassesRoot) return QStringLiteral("Software\\Classes\\") + key;
    return std::nullopt;
}

}  // namespace

QString ReadRegistryString(quint32 root, const QString& key, const QString& name, bool createKey) {
    const auto path = StorePath(root, key);
    if (!path) return {};
    RegistryTree tree = RegistryStore::User().Read();
    if (!tree.HasKey(*path)) {
        if (!createKey) return {};
        // HasKey is checked again inside Update because the tree may have changed since the
        // snapshot; the new key holds no value, so the answer is still empty.
        RegistryStore::User().Update([&](RegistryTree& current) {
            if (current.HasKey(*path)) return false;
            current.CreateKey(*path);
            return true;
        });
        return {};
    }
    const platform::RegistryValue* value = tree.Value(*path, name);
    const QString* text = value != nullptr ? std::get_if<QString>(value) : nullptr;
    return text != nullptr ? *text : QString();
}

bool WriteRegistryString(quint32 root, const QString& key, const QString& name,
                         const QString& text) {
    const auto path = StorePath(root, key);
    if (!path) return false;
    bool unchanged = false;
    const bool written = RegistryStore::User().Update([&](RegistryTree& tree) {
        const platform::RegistryValue* value = tree.Value(*path, name);
        const QString* current = value != nullptr ? std::get_if<QString>(value) : nullptr;
        unchanged = current != nullptr && *current == text;
        if (unchanged) return false;
        tree.SetValue(*path, name, text);
        return true;
    });
    // An equal value counts as success without a write.
    return written || unchanged;
}

bool DeleteRegistryKey(quint32 root, const QString& key) {
    const auto path = StorePath(root, key);
    // Rejects an empty key or one made only of backslashes, such as "\\"; a missing key counts as
    // success.
    if (!path || key.isEmpty() || QString(key).remove(u'\\').isEmpty()) return false;
    bool missing = false;
    const bool deleted = RegistryStore::User().Update([&](RegistryTree& tree) {
        missing = !tree.HasKey(*path);
        return !missing && tree.DeleteKey(*path);
    });
    return deleted || missing;
}

bool DeleteRegistryValue(quint32 root, const QString& key, const QString& name) {
    const auto path = StorePath(root, key);
    if (!path) return false;
    bool deleted = false;
    const bool written = RegistryStore::User().Update([&](RegistryTree& tree) {
        // A newly created key is written even when no value was deleted, but the result is true
        // only for an actual deletion.
        const bool created = !tree.HasKey(*path);
        tree.CreateKey(*path);
        deleted = tree.DeleteValue(*path, name);
        return deleted || created;
    });
    return written && deleted;
}

}  // namespace portlex
