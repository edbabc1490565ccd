#pragma once

#include <QString>

// The enciphering policy of downloaded document files and the enciphering plug-in.
//
// The plug-in is a shared library named by the login setting "EncryptionDLLName"
// ("<where>|<file name>": 1 = the system library folder, 2 = the program folder) with two
// exports named by "EncryptionDLLFun1" and "EncryptionDLLFun2":
//   extern "C" int32_t check(void);                             // 0: not installed
//   extern "C" int32_t encipher(const char16_t* path, int32_t); // 0: failure; in place
// It is loaded for each call and unloaded right after it.
namespace portlex {

enum EncryptDecision { kEncryptUndecided = 0, kEncryptNo = 1, kEncryptYes = 2 };

// The decision for a file extension (with its dot) and a document class. Every step is
// written to the policy log.
int NeedEncryptFile(const QString& extension, qint32 docClass);
// The setting "EncryptionFlag": 1 = the plug-in must be installed, 2 = files are enciphered.
int GetEncryptionFlag();

// The plug-in's check result; -1 when no plug-in is configured. Raises Error when the
// plug-in cannot be loaded or lacks the export.
int CheckFileByPlugin();
// Enciphers the file in place; nothing (but a log line) when no plug-in is configured.
// Raises Error when the plug-in cannot be loaded, lacks the export or fails.
void EncryptFileByPlugin(const QString& path);

// The policy log, in the diagnostics folder.
QString EncryptionLogPath();

}  // namespace portlex
