/*
 * Elides to the label's width and font at the moment of the call.
 */
#include "update/elided_label.h"

#include <QLabel>

namespace portlex {

void SetElidedText(QLabel& label, const QString& text) {
    label.setText(label.fontMetrics().elidedText(text, Qt::ElideMiddle, label.width()));
}

}  // namespace portlex
