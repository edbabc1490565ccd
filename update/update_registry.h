#pragma once

#include <QString>

#include "foundation/registry.h"

// Registry helpers of the update component, over the per-user store. None of them raises.
namespace portlex {

// The string value, or an empty text when the key (unless `createKey` creates it) or the
// value is missing.
inline void ReadRegStr(quint32 root, const QString& key, const QString& name, QString& value,
                       bool createKey) {
    value = ReadRegistryString(root, key, name, createKey);
}

// Writes the value unless it already holds the text; true when it then holds it.
inline bool WriteRegStr(quint32 root, const QString& key, const QString& name,
                        const QString& value) {
    return WriteRegistryString(root, key, name, value);
}

// True when the value existed and was deleted.
inline bool DeleteRegVal(quint32 root, const QString& key, const QString& name) {
    return DeleteRegistryValue(root, key, name);
}

}  // namespace portlex
