#pragma once

#include "platform/settings.h"
#include "shell/document_tool/document_tool_road.h"

namespace portlex {

// How long the road waits for an ended program to be gone.
inline constexpr platform::SettingKey kProcessEndTimeoutMs{"document_tool/process_end_timeout_ms",
                                                           "10000"};

// Ends every process whose program file name equals `name` (ignoring case), this one
// excepted, and waits up to `timeoutMs` for each; true when none of that name runs then.
bool EndProcessesNamed(const QString& name, int timeoutMs);

// The road's host over the running system: the program file, the HTTP client, processes, the
// desktop's file manager and the process-wide server address. What belongs to the main
// window is left to a subclass.
class SystemDocumentToolHost : public DocumentToolHost {
  public:
    QString ProgramFileName() override;
    void SetServerUrl(const QString& serverUrl) override;
    QByteArray HttpGet(const QString& address) override;
    void HttpDownload(const QString& address, QIODevice& sink, qint64 maxBytes) override;
    bool Is64BitSystem() override;
    bool OpenFolder(const QString& folder) override;
    bool EndProcesses(const QString& programName) override;
    pid_t StartProgram(const QString& program, const QStringList& arguments) override;
};

}  // namespace portlex
