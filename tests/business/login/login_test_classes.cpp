#include "tests/business/login/login_test_classes.h"

#include "business/biz_class_registry.h"
#include "business/catalogue/business_classes.h"

namespace portlex::test {

PORTLEX_BIZ_DEFINE_CLASS(TRNVApp, TBizObject, PORTLEX_TEST_LOGIN_APP_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVDoc, TBizObject, PORTLEX_TEST_LOGIN_DOC_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVDocAttach, TBizObject, PORTLEX_TEST_LOGIN_ATTACH_PROPS)

void RegisterLoginTestClasses() {
    // The stand-ins first: the first class registered under a name is the one found, and
    // the library now registers real classes of these names.
    RegisterBizClass(TRNVApp::StaticClassInfo());
    RegisterBizClass(TRNVDoc::StaticClassInfo());
    RegisterBizClass(TRNVDocAttach::StaticClassInfo());
    RegisterBusinessClasses();
}

QString CacheDump(TBizObject& object) {
    QString dump;
    for (const TPropEntry& entry : PropertyTableOf(object.ClassInfo(), false).list) {
        const PropKind kind = entry.info->kind;
        if (kind == PropKind::Boolean || kind == PropKind::Enumeration || kind == PropKind::Set ||
            kind == PropKind::Variant) {
            continue;
        }
        if (kind == PropKind::List) {
            TBizList* list = PropList(object, *entry.info).get();
            if (list == nullptr || list->Count() == 0) continue;
            QStringList items;
            // Each item is dumped with the same rules, so nested lists recurse; a missing or empty
            // list leaves no entry at all.
            for (int i = 0; i < list->Count(); ++i) items << CacheDump(*list->At(i));
            dump += entry.name + QStringLiteral("=[") + items.join(u'|') + QStringLiteral("];");
            continue;
        }
        const QString text = PropText(object, *entry.info);
        // A text of "0" counts as empty, so DocId 0 is left out while DocId 5 gives "DocId=5;".
        if (text.isEmpty() || text == QLatin1String("0")) continue;
        dump += entry.name + u'=' + text + u';';
    }
    return dump;
}

}  // namespace portlex::test
