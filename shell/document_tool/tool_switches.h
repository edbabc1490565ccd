#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include "shell/start/start_text.h"

// The switches the document tool is started with, built from an action text.
namespace portlex {

// The four switches, one argument each: the action ("-E=" for "Export", "-F=" otherwise),
// "-S=" with the login, "-H=" with the window handle and "-U=" with the server address.
// nullopt when an action other than "Export" and "compare" names a document id that is not
// a non-zero number: there is nothing to open.
std::optional<QStringList> BuildToolSwitches(const StartParams& params, quint64 windowHandle);

// The switches as one line, the login GUID masked, for the log.
QString SwitchesLogText(const QStringList& switches);

}  // namespace portlex
