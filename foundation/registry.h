#pragma once

#include <QString>

// String values of the per-user registry store. Every failure gives the failure result.
// HKEY_CURRENT_USER is the store itself and HKEY_CLASSES_ROOT its "Software\Classes" key;
// other roots belong to the whole machine: they read empty and cannot be changed.
namespace portlex {

inline constexpr quint32 kHKeyClassesRoot = 0x80000000;
inline constexpr quint32 kHKeyCurrentUser = 0x80000001;
inline constexpr quint32 kHKeyLocalMachine = 0x80000002;

// The string value; empty when the key is missing (unless `createKey` creates it), the
// value is missing or not a string, or on any error.
QString ReadRegistryString(quint32 root, const QString& key, const QString& name, bool createKey);

// Writes the text (creating the key when missing) unless the value already holds exactly
// this text; true when the value then holds it.
bool WriteRegistryString(quint32 root, const QString& key, const QString& name,
                         const QString& text);

// Deletes the key and every key below it: false for an empty path, true when it does not
// exist.
bool DeleteRegistryKey(quint32 root, const QString& key);

// Creates the key when missing and deletes the value; true when a value was deleted.
bool DeleteRegistryValue(quint32 root, const QString& key, const QString& name);

}  // namespace portlex
