#pragma once

#include <QString>
#include <QStringList>

namespace portlex {

// Writes texts into the page header (mode 1) or footer (mode 2) of a ".doc" or ".docx"
// document in Word. There is no Word here: for such a document it raises Error
// "不能创建Word对象，请确认是否已经正常安装Word！"; other files are left alone.
void PrepareWordDocument(const QString& path, const QStringList& texts, int mode);

}  // namespace portlex
