#pragma once

#include <QByteArray>
#include <QString>

// Diagnostic dumps: files in the per-user diagnostics folder, readable by this user only.
namespace portlex {

// The bytes with the secrets they may carry masked: the current session cookie and login
// GUID wherever they occur (as bytes or UTF-16), "loginguid=" values, "rnvcookie" header
// values and the content of "LoginGUID" elements and of elements whose name holds "pass" or
// "token".
QByteArray MaskDumpSecrets(const QByteArray& bytes);

// Writes the bytes, masked, as DiagnosticsFolder()/name, replacing an earlier dump of that
// name: a new file (created exclusively, mode 0600) takes the name in one rename, so a
// link planted under the name is replaced, never followed. `name` is one path component.
// True when written.
bool WriteDiagnosticDump(const QString& name, const QByteArray& bytes);

// DiagnosticsFolder()/name.
QString DiagnosticDumpPath(const QString& name);

}  // namespace portlex
