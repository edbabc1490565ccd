/*
 * Derives the names and paths of the main program, its downloaded copy, its backup and the updater
 * from settings, and picks where a main-program list entry is installed.
 */
#include "update/self_update_files.h"

#include "foundation/system_info.h"

namespace portlex {
namespace {

constexpr int kSystemFolderRegType = 10;

// The name with `mark` put before its extension.
QString MarkedName(const QString& name, const QString& mark) {
    const int dot = name.lastIndexOf(u'.');
    // No dot, or only a leading one, means no extension: "portlex" becomes "portlex~", while
    // "a.b.exe" becomes "a.b~.exe".
    if (dot <= 0) return name + mark;
    return name.left(dot) + mark + name.mid(dot);
}

}  // namespace

QString ProgramFileName() { return platform::SettingText(kProgramFileName); }

QString DownloadedProgramName() { return MarkedName(ProgramFileName(), QStringLiteral("~")); }

QString BackupProgramName() { return MarkedName(ProgramFileName(), QStringLiteral("_Bak")); }

QString UpdaterProgramPath(const QString& programFolder) {
    const QString program = platform::SettingText(kUpdaterProgram);
    return program.contains(u'/') ? program : programFolder + program;
}

bool IsProgramListName(const QString& docName) {
    return docName.compare(platform::SettingText(kProgramListName), Qt::CaseInsensitive) == 0;
}

QString ProgramEntryTarget(const QString& docName, int regType, const QString& programFolder) {
    // Below type 10 the listed name is ignored and the configured program file name is used
    // instead.
    if (regType < kSystemFolderRegType) return programFolder + ProgramFileName();
    return GetSystemDllFolder() + docName;
}

}  // namespace portlex
