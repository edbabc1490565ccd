#pragma once

#include <QString>

#include <optional>

// COM server registration over the per-user class registry of the store: HKEY_CLASSES_ROOT
// "CLSID\{class id}" with "InprocServer32" (the library's path) and "ProgID", and
// "<ProgID>\CLSID". A library declares its classes as data in its version record: the text
// "ComClasses" of a string table, items "{class id}=ProgID" separated by ",". Registering
// reads that declaration; nothing of the library is loaded or run.
namespace portlex {

inline constexpr char kComClassesText[] = "ComClasses";

// Registers every class the library declares. Raises Error 'Failed to load "<path>"' when
// the file is no readable ELF file, 'DllRegisterServer procedure not found in "<path>"'
// when it declares no class, and 'Call to DllRegisterServer failed in "<path>"' when a
// declaration is malformed or the store cannot be written.
void RegisterComServer(const QString& dllPath);

// The ProgID registered for the class id; nullopt when the text is no class id or the
// class is not registered.
std::optional<QString> RegisteredProgId(const QString& classId);

}  // namespace portlex
