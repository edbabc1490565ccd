#pragma once

#include <QList>
#include <QString>

namespace portlex {

// One file of an update list, as the server or the update job names it.
struct TUpgradeFile {
    QString DocName;  // relative to the target folder; may hold a sub-folder ("\")
    QString DocRev;   // server revision; not read
    qint64 FileSize = 0;
    QString FileTime;    // server file time; the resume key of the registry bookkeeping
    bool IsZip = false;  // a ZIP package to unpack after the download (server value "2")
    QString RegName;     // file (in the target folder) of a COM server to register; trimmed
    QString Guid;        // class id of that server; trimmed
    // Below 10 the target is the program (package) folder, from 10 the system folder;
    // 2, 3, 12, 13 register `RegName`; 4 marks the application program, 5 the package DLL.
    qint32 RegType = 0;
    qint32 Crc = 0;     // expected CRC-32 of the installed file, signed
    QString SrcUrl;     // server URL + DocName (package list only)
    QString LocalPath;  // installed path (package list and updater entries)
    QString DownUrl;    // only logged: downloads always use the chunk page
    qint32 Spare1 = 0;
    QString TempPath;  // the download's temporary file
    qint32 Spare2 = 0;
};

using TUpgradeFileList = QList<TUpgradeFile>;

}  // namespace portlex
