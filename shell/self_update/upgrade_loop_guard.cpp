/*
 * Keeps a per-user hand-over counter tied to one entry key under kSelfUpgradeGuardKey, with the
 * key text in Entry and the count in HandOvers. Reads go through RegistryStore::User().Read(), and
 * changes through Update callbacks.
 */
#include "shell/self_update/upgrade_loop_guard.h"

#include "platform/registry_store.h"

namespace portlex {
namespace {

using platform::RegistryStore;
using platform::RegistryTree;
using platform::RegistryValue;

const QString kEntryName = QStringLiteral("Entry");
const QString kCountName = QStringLiteral("HandOvers");

QString Key() { return QString::fromLatin1(kSelfUpgradeGuardKey); }

// The count kept for the entries; 0 when the store names other entries or none.
quint32 CountFor(const RegistryTree& tree, const QString& entryKey) {
    const RegistryValue* entry = tree.Value(Key(), kEntryName);
    const QString* text = entry != nullptr ? std::get_if<QString>(entry) : nullptr;
    // A missing value, a value of the wrong type or a different stored key gives 0, so a new set
    // of entries starts counting afresh.
    if (text == nullptr || *text != entryKey) return 0;
    const RegistryValue* count = tree.Value(Key(), kCountName);
    const quint32* number = count != nullptr ? std::get_if<quint32>(count) : nullptr;
    return number != nullptr ? *number : 0;
}

}  // namespace

bool SelfUpgradeAllowed(const QString& entryKey) {
    // With kMaxSelfUpgradeHandOvers at 3, counts 0, 1 and 2 allow a start and 3 refuses.
    return CountFor(RegistryStore::User().Read(), entryKey) <
           static_cast<quint32>(kMaxSelfUpgradeHandOvers);
}

void NoteSelfUpgradeHandOver(const QString& entryKey) {
    RegistryStore::User().Update([&](RegistryTree& tree) {
        // Both values are rewritten each time, so a new key replaces the old one with a count of
        // 1.
        const quint32 count = CountFor(tree, entryKey) + 1;
        tree.SetValue(Key(), kEntryName, entryKey);
        tree.SetValue(Key(), kCountName, count);
        return true;
    });
}

void ClearSelfUpgradeGuard() {
    // DeleteKey's answer is what the lambda returns to Update.
    RegistryStore::User().Update([](RegistryTree& tree) { return tree.DeleteKey(Key()); });
}

}  // namespace portlex
