#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include "platform/settings.h"

// The road of an action start: opens a folder in the file manager, or keeps the document
// tool of the company up to date and starts it for a document.
namespace portlex {

// The program that may run the road, and the tool's files in its folder.
inline constexpr char kActionProgramName[] = "portlex";
inline constexpr char kToolProgram64[] = "portlex2";
inline constexpr char kToolProgram32[] = "portlex2_32";
inline constexpr char kToolPackage[] = "portlex2.zip";
// The largest tool package the road downloads.
inline constexpr platform::SettingKey kToolPackageMaxBytes{"document_tool/max_package_bytes",
                                                           "536870912"};

// Programs that may hold the tool's files, ended in this order before the package is unpacked.
const QStringList& ToolHolders();

// What the road needs from the main window and the system.
class DocumentToolHost {
  public:
    virtual ~DocumentToolHost() = default;
    // The file name of the running program.
    virtual QString ProgramFileName() = 0;
    // The program's folder, with a trailing "/".
    virtual QString ProgramFolder() = 0;
    // The process arguments without the program name.
    virtual QStringList ProcessArguments() = 0;
    // True when the updater was started and the program is ending.
    virtual bool CheckSelfUpgrade(const QString& callParameter) = 0;
    virtual void SetServerUrl(const QString& serverUrl) = 0;
    // GET of a short answer (a page) as bytes; raises Error when the request fails or the
    // answer is longer than a page answer may be.
    virtual QByteArray HttpGet(const QString& address) = 0;
    // GET of a file into `sink`, written as it arrives; raises Error when the request fails
    // or the answer is longer than `maxBytes` (the download then stops there).
    virtual void HttpDownload(const QString& address, QIODevice& sink, qint64 maxBytes) = 0;
    virtual bool Is64BitSystem() = 0;
    // Shows the folder in the desktop's file manager; false when that could not be started.
    virtual bool OpenFolder(const QString& folder) = 0;
    // Ends every running process of that program file name and waits for each to end; false
    // when one still runs.
    virtual bool EndProcesses(const QString& programName) = 0;
    // Starts the program with the arguments; the process id, 0 when it could not start.
    virtual pid_t StartProgram(const QString& program, const QStringList& arguments) = 0;
    // The main window's handle, passed on to the tool.
    virtual quint64 WindowHandle() = 0;
    // Puts the window on screen with the progress text (called again to change the text),
    // and takes both away again.
    virtual void ShowProgress(const QString& caption) = 0;
    virtual void HideProgress() = 0;
    // A stamped line in the daily log.
    virtual void Log(const QString& line) = 0;
};

// The CRC-32 that a checksum answer (a JSON array whose element 0 holds `member`) gives,
// 0 when it gives none. `errors` receives the texts to show for a malformed answer.
qint32 ReadRemoteCrc(const QString& answer, const QString& member, QStringList& errors);

// True for a name that is one plain path component: no "/" or "\", not "." or "..".
bool IsPlainPathComponent(const QString& name);

class DocumentToolRoad {
  public:
    explicit DocumentToolRoad(DocumentToolHost& host) : host_(host) {}

    // Runs the road for the whole action argument ("portlex://action/?" and its payload).
    // True when something was started: the tool, the file manager, or the updater. Request
    // errors pass on as Error.
    bool Run(const QString& argument);

    // The CRC-32 the checksum page gives for `member`, 0 when none; a malformed answer is
    // shown to the person. Raises Error when the request fails.
    qint32 GetRemoteCrc(const QString& address, const QString& member);

    // Brings the package at `packagePath` to the expected CRC and unpacks it into its folder.
    // With `localCheck` a package that already has that CRC is not downloaded again, and
    // nothing is done at all while `requiredFile` (a file the package puts in place; empty:
    // none) exists. Before unpacking, every running program of ToolHolders() is ended; when
    // one cannot be, false. A download with another CRC is refused and replaces nothing: the
    // files already there stay in use (true). `caption` is the progress text (empty: the
    // standard one). Request and file errors pass on as Error.
    bool DownloadAndUnzip(const QString& caption, const QString& address,
                          const QString& packagePath, bool localCheck, bool unpack,
                          qint32 expectedCrc, const QString& requiredFile = {});

  private:
    bool OpenDirect(const QString& folder);
    // True for an address on the allow-list; a refusal is shown and traced.
    bool CheckHost(const QString& address);
    bool EndToolHolders(const QString& packageName);
    void Unpack(const QString& packagePath, const QString& targetFolder);

    DocumentToolHost& host_;
};

}  // namespace portlex
