#pragma once

#include <QLoggingCategory>
#include <QString>

#include <functional>

// Trace lines by area. Each area is a Qt logging category ("portlex.http", ...) whose debug
// level is off until QT_LOGGING_RULES (or a Qt rules file) switches it on, e.g.
// QT_LOGGING_RULES="portlex.http.debug=true;portlex.update.debug=true". The setting
// "diagnostics/trace" switches every area on. Lines go to standard error as they are; tests
// may install a sink that receives every line regardless of the switches.
namespace portlex::platform {

enum class TraceArea {
    Http,          // portlex.http: requests of the HTTP client
    Transfer,      // portlex.transfer: the request transfer component
    Start,         // portlex.start: start routine, login page, page commands
    Launch,        // portlex.launch: business applications and started programs
    Update,        // portlex.update: self-update and update downloads
    DocumentTool,  // portlex.tool: the document-tool road
    Window,        // portlex.window: main window, browsers, window messages, errors shown
    Store,         // portlex.store: the per-user registry store
    Other,         // portlex.other
};

const QLoggingCategory& TraceCategory(TraceArea area);

// True when a line of the area would be written (a sink, the setting or the area's rule).
bool TraceEnabled(TraceArea area);

void Trace(TraceArea area, const QString& line);
// Lines without an area go to "portlex.other".
[[deprecated("name the line's area: Trace(TraceArea, line)")]] void Trace(const QString& line);

using TraceSink = std::function<void(const QString&)>;
// Replaces the sink; an empty function restores the default.
void SetTraceSink(TraceSink sink);

}  // namespace portlex::platform
