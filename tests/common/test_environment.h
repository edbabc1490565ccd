#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <memory>

#include "tests/common/xvfb_server.h"

namespace portlex::test {

// The per-run temporary home: HOME and the XDG folders point below it, so nothing lands in
// the real home. Set up by the test main before any test runs.
const QString& TestHome();

// Writes "section/name=value" lines into the settings file and reloads the settings.
void WriteSettings(const QStringList& lines);

}  // namespace portlex::test
