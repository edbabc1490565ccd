#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Local files of the document code: the CAD working folder, the document and load logs and
// the family instance index.
namespace portlex {

// A document's file name from the server as one component of `folder` (which ends in "/"),
// through SafeFileName. Raises Error for an empty name, "." or "..", or a name holding a
// folder separator or NUL, so the path never leaves the folder.
QString PlainNamePath(const QString& folder, const QString& name);

// The text followed by spaces up to `width`; a longer text is returned whole.
QString PadRight(const QString& text, int width);

// The CAD working folder for a setting, as text with drive and "\" (the suffix is appended
// straight to a setting that already holds a backslash: "D:\Work" gives
// "D:\Workcad.{...}\").
QString CadWorkingFolderText(const QString& setting);
// A folder text with a drive ("D:\a\") as a local folder: the drive is a folder of the
// data folder's "drives" folder, "\" becomes "/"; the result ends in "/".
QString LocalFolderFromDriveText(const QString& text);
// Computes the CAD working folder from the login setting "CadWorkingFolder", keeps it in
// CadWorkingFolderPath and returns it (a local folder ending in "/").
QString GetCadWorkingFolder();

// Appends "yyyy-MM-dd hh:mm:ss:zzz<TAB>text" to the day's file of the "log" folder under
// CadWorkingFolderPath, when that folder exists. Never raises.
void AppendDocumentLog(const QString& text);
// The same line form in the load log of the diagnostics folder.
void AppendLoadLog(const QString& text);
QString LoadLogPath();
// The draw-share log of the diagnostics folder (time-stamped lines).
void AppendDrawShareLog(const QString& text);

// The family instance index "proeidxfile.idx" of a work folder.
inline constexpr const char* kInstanceIndexName = "proeidxfile.idx";
// Writes the new file ("INST_IDX" twice) when the folder has none, creating the folder.
void EnsureInstanceIndex(const QString& workFolder);
// The entry line of an instance drawing of a generic drawing.
QString InstanceIndexEntry(const QString& instanceDrawId, const QString& genericDrawId);
// Adds the entry (in the legacy code page) unless the file already has it, then rewrites the
// header lines with the entry count; the other lines stay byte for byte. Raises Error when the
// entry holds a line break (the file is left as it is) or the file cannot be written.
void AddInstanceIndexEntry(const QString& workFolder, const QString& entry);
// The lines after adding and renumbering (the file's logic without the file): every line
// holding "INST_IDX" is a header line, every other line an entry.
QList<QByteArray> UpdatedInstanceIndex(const QList<QByteArray>& lines, const QByteArray& entry);

}  // namespace portlex
