#pragma once

#include <QString>
#include <QStringList>

namespace portlex {

// A string list for collecting the pieces of one text: its text is the items joined with
// nothing between them, and setting the text does nothing.
class TStringBuffer : public QStringList {
  public:
    QString Text() const { return join(QString()); }
    void SetText(const QString&) {}
};

}  // namespace portlex
