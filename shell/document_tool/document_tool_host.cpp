/*
 * Implements the system side of the document-tool host: ending and starting processes through the
 * platform layer, GET requests through a freshly configured HTTP client, and the desktop opener.
 * Each HTTP call builds its own client, so no connection or setting carries over between calls.
 */
#include "shell/document_tool/document_tool_host.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <vector>

#include "foundation/http_client.h"
#include "foundation/process_helpers.h"
#include "foundation/sys_vars.h"
#include "foundation/system_info.h"
#include "platform/desktop_opener.h"
#include "platform/process_list.h"
#include "platform/spawn.h"
#include "platform/trace.h"

namespace portlex {

// Kills every match first and waits afterwards, so the processes end in parallel. The result comes
// from a fresh check by name, which also catches processes that could not be killed.
bool EndProcessesNamed(const QString& name, int timeoutMs) {
    std::vector<pid_t> ended;
    for (const platform::ProcessInfo& process : platform::ListProcesses()) {
        // The running process is skipped even when its own program file has the same name.
        if (process.pid == ::getpid() ||
            process.programName.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (KillProcessById(process.pid)) ended.push_back(process.pid);
    }
    QElapsedTimer timer;
    timer.start();
    for (const pid_t pid : ended)
        platform::WaitForProcessEnd(pid, int(std::max<qint64>(0, timeoutMs - timer.elapsed())));
    return !IsProcessRunning(name);
}

QString SystemDocumentToolHost::ProgramFileName() {
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

void SystemDocumentToolHost::SetServerUrl(const QString& serverUrl) { ServerUrl = serverUrl; }

namespace {

// A GET as the road makes it: redirects followed, an HTML accept header, a kept connection.
void PrepareToolClient(TNewIDHttp& http, qint64 maxBytes) {
    http.HandleRedirects = true;
    http.Request.Accept = "text/html, */*";
    http.Request.Connection = "keep-alive";
    http.Request.ContentLength = 0;
    http.Request.ContentRangeStart = 0;
    http.Request.ContentRangeEnd = 0;
    // The size cap is the only setting that differs between a page answer and a package download.
    http.MaxBodySize = maxBytes;
}

}  // namespace

QByteArray SystemDocumentToolHost::HttpGet(const QString& address) {
    TNewIDHttp http;
    PrepareToolClient(http, platform::SettingBytes(kPageAnswerMaxBytes));
    return http.GetAsString(address);
}

void SystemDocumentToolHost::HttpDownload(const QString& address, QIODevice& sink,
                                          qint64 maxBytes) {
    TNewIDHttp http;
    PrepareToolClient(http, maxBytes);
    http.Get(address, &sink);
}

bool SystemDocumentToolHost::Is64BitSystem() { return IsWow64(); }

bool SystemDocumentToolHost::OpenFolder(const QString& folder) {
    // Any nonzero result from the opener counts as started.
    return platform::OpenWithDesktop(folder) != 0;
}

bool SystemDocumentToolHost::EndProcesses(const QString& programName) {
    return EndProcessesNamed(programName, platform::SettingInt(kProcessEndTimeoutMs));
}

pid_t SystemDocumentToolHost::StartProgram(const QString& program, const QStringList& arguments) {
    int error = 0;
    const pid_t pid = platform::SpawnProgram(program, arguments, QString(), &error);
    // A pid of 0 means failure; the spawn's errno goes to the trace and the 0 is passed on.
    if (pid == 0)
        platform::Trace(
            platform::TraceArea::DocumentTool,
            QStringLiteral("portlex-cannot start %1: errno %2").arg(program).arg(error));
    return pid;
}

}  // namespace portlex
