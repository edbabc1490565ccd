#pragma once

#include <QString>

class QWidget;

namespace portlex {

// Shows a small modal sheet with the file's name, folder, size, times, owner and
// permissions. False, with nothing shown, when the file does not exist.
bool ShowFileProperties(QWidget* parent, const QString& path);

}  // namespace portlex
