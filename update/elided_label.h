#pragma once

#include <QString>

class QLabel;

namespace portlex {

// Shows `text` in the label; a text wider than the label keeps both its ends, with "…" for
// what is left out.
void SetElidedText(QLabel& label, const QString& text);

}  // namespace portlex
