/*
 * Stands in for Word document editing: Word files are refused with Error, and other files are left
 * untouched.
 */
#include "foundation/word_document.h"

#include <QFileInfo>

#include "foundation/error.h"

namespace portlex {

void PrepareWordDocument(const QString& path, const QStringList& /*texts*/, int /*mode*/) {
    // The suffix is compared ignoring case, so "a.DOCX" throws while "a.doc.bak" does not.
    const QString suffix = QFileInfo(path).suffix();
    if (suffix.compare(QLatin1String("doc"), Qt::CaseInsensitive) == 0 ||
        suffix.compare(QLatin1String("docx"), Qt::CaseInsensitive) == 0)
        throw Error(QStringLiteral("不能创建Word对象，请确认是否已经正常安装Word！"));
}

}  // namespace portlex
