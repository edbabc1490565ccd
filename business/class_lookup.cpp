// The registered class of a list property or group element name.
#include "business/biz_class_registry.h"
#include "business/biz_object.h"
#include "foundation/error.h"

namespace portlex {

// Cuts the lower-cased name down to a word, then returns the first of several prefixed forms that
// FindBizClass finds. Throws Error naming the first candidate when none is found.
QString TBizObject::FindRegisteredClass(const QString& name, bool keepPlural) {
    QString word = name.toLower();
    const qsizetype of = word.indexOf(QLatin1String("of"));
    if (of >= 0) {
        // With a second "of", everything up to that second "of" stays: "rnvlistofpartofx" gives
        // "rnvlistofpart". With only one "of", everything before it stays: "listofitems" gives
        // "list".
        const QString rest = word.mid(of + 2, 200);
        const qsizetype second = rest.indexOf(QLatin1String("of"));
        word = second >= 0 ? word.left(of + 2 + second) : word.left(of);
    } else if (!keepPlural && word.endsWith(u's')) {
        // Without "of", a trailing s is dropped unless keepPlural is set, so "items" becomes
        // "item".
        word.chop(1);
    }
    const bool ownPrefix = word.startsWith(QLatin1String("rnv")) ||
                           word.startsWith(QLatin1String("rpt")) ||
                           word.startsWith(QLatin1String("crm"));
    // A word that already starts with its own prefix gets only "T" ("rnvdoc" gives "Trnvdoc"). Any
    // other word gets "TRNV".
    const QString candidate = (ownPrefix ? QStringLiteral("T") : QStringLiteral("TRNV")) + word;
    if (FindBizClass(candidate) != nullptr) return candidate;
    for (const char* prefix : {"TRNV", "TRpt", "TCrm", "T"}) {
        const QString name2 = QLatin1String(prefix) + word;
        if (FindBizClass(name2) != nullptr) return name2;
    }
    throw Error(QStringLiteral("No regist class \"%1\"").arg(candidate));
}

}  // namespace portlex
