#pragma once

#include <QStringList>

namespace portlex {

// The program entry after the application object exists: decides whether this process is
// the running instance, hands over to the running one otherwise, and runs the event loop.
// Returns the process exit code.
int RunPortlex(const QStringList& arguments);

// The message that the exported CallQuorin shows.
void ShowCallQuorinMessage();

}  // namespace portlex
