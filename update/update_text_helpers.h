#pragma once

#include <QString>
#include <QStringList>

#include "foundation/folder_helpers.h"
#include "foundation/text_helpers.h"

// Text helpers of the update component; the token and list helpers are the foundation's.
namespace portlex {

// Cuts the count-th token off `text` at `first` or, when the text has none, at `second`
// ('\0' = none); without a delimiter the token is the whole text and the text empties.
inline void CutToken(QString& text, QChar first, QChar second, QString& token, int count = 1) {
    FetchToken(text, first, second, token, count);
}

// Splits at every delimiter (empty items only with `keepEmpty`); a blank text leaves the
// list as it was.
inline void SplitWideString(const QString& text, const QString& delimiter, QStringList& list,
                            bool keepEmpty) {
    SplitToList(text, delimiter, list, keepEmpty);
}

inline bool IsHttpsUrl(const QString& url) {
    return url.contains(QLatin1String("https://"), Qt::CaseInsensitive);
}

// The URL with "/" appended unless it is empty or already ends with one.
inline QString IncludeUrlSlash(const QString& url) { return IncludeBackslash(url); }

// Control characters become "?", so an outside text stays on one line of a log or message.
inline QString OneLine(QString text) {
    for (QChar& c : text) {
        if (c.category() == QChar::Other_Control) c = u'?';
    }
    return text;
}

}  // namespace portlex
