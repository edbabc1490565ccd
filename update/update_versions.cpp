/*
 * Formats version texts with commas and compares them as zero-padded, dot-joined strings.
 */
#include "update/update_versions.h"

#include <QStringList>

#include "foundation/version_info.h"
#include "update/update_text_helpers.h"

namespace portlex {

QString GetFileVersionStr(const QString& path) {
    return GetFileVersionText(path).replace(u'.', u',');
}

QString PadVersionStr(const QString& version) {
    QString rest = version;
    QStringList parts;
    while (!rest.isEmpty()) {
        QString part;
        CutToken(rest, u'\t', u',', part);
        if (!part.isEmpty() && part.size() < 4) part = part.rightJustified(4, u'0');
        parts << part;
    }
    return parts.join(u'.');
}

int CompareVersionStr(const QString& a, const QString& b) {
    if (a.compare(b, Qt::CaseInsensitive) == 0) return 0;
    // Padding makes the text comparison numeric for parts of up to four digits: "3,0,0,10" gives
    // "0010", which sorts above "0009" from "3,0,0,9".
    return PadVersionStr(a).compare(PadVersionStr(b), Qt::CaseInsensitive);
}

}  // namespace portlex
