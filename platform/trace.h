#pragma once

#include <functional>

#include <QString>

// Debugger trace output: lines go to standard error when the "diagnostics/trace" setting
// is on; tests may install a sink that receives every line regardless of the setting.
namespace portlex::platform {

void Trace(const QString& line);

using TraceSink = std::function<void(const QString&)>;
// Replaces the sink; an empty function restores the default.
void SetTraceSink(TraceSink sink);

}  // namespace portlex::platform
