#pragma once

#include <QString>

#include <optional>

// Version information of program files, from the version record our build writes into them.
namespace portlex {

struct TFileVersionInfo {
    // The fixed version record, as it stands.
    quint32 Signature = 0;
    quint32 StrucVersion = 0;
    quint32 FileVersionMS = 0;
    quint32 FileVersionLS = 0;
    quint32 ProductVersionMS = 0;
    quint32 ProductVersionLS = 0;
    quint32 FileFlagsMask = 0;
    quint32 FileFlags = 0;
    quint32 FileOS = 0;
    quint32 FileType = 0;
    quint32 FileSubtype = 0;
    quint32 FileDateMS = 0;
    quint32 FileDateLS = 0;
    // The texts of the record's string table.
    QString CompanyName;
    QString FileDescription;
    QString FileVersion;
    QString InternalName;
    QString LegalCopyright;
    QString LegalTrademarks;
    QString OriginalFilename;
    QString ProductName;
    QString ProductVersion;
    QString Comments;
    QString LocalPort;
};

// Fills `info` from the file's version record: the fixed record always, then the texts of
// the Chinese (080403A8) or else the English (040904E4) string table, whichever has a
// CompanyName. A text the table lacks keeps its value, except LocalPort, which becomes
// "66500". False when the file has no record or neither table has a CompanyName.
bool ReadFileVersionInfo(const QString& path, TFileVersionInfo& info);

// The file version as "%d.%d.%d.%d"; empty when the file has no version record.
QString GetFileVersionText(const QString& path);

// The running program's file ("/proc/self/exe").
QString ProgramFilePath();

// The product-version text of the running program's version record; nothing when the
// program carries none.
std::optional<QString> ProgramProductVersion();

}  // namespace portlex
