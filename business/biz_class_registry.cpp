/*
 * Keeps a process-wide map from lowercased class name to class info, seeded with TBizObject. The
 * first registration of a name wins. Objects are charged to the budget before creation.
 */
#include "business/biz_class_registry.h"

#include <QHash>

#include "business/biz_object.h"
#include "business/object_budget.h"

namespace portlex {
namespace {

QHash<QString, const TBizClassInfo*>& Registry() {
    static QHash<QString, const TBizClassInfo*> registry{
        {TBizObject::StaticClassInfo().Name().toLower(), &TBizObject::StaticClassInfo()}};
    return registry;
}

}  // namespace

void RegisterBizClass(const TBizClassInfo& info) {
    const QString key = info.Name().toLower();
    if (!Registry().contains(key)) Registry().insert(key, &info);
}

const TBizClassInfo* FindBizClass(const QString& name) {
    return Registry().value(name.toLower(), nullptr);
}

std::unique_ptr<TBizObject> MakeBizObject(const TBizClassInfo& info) {
    TObjectBudget::ChargeObjects(info, 1);
    return std::unique_ptr<TBizObject>(info.create());
}

void AppendBizObjects(TBizList& list, const TBizClassInfo& info, qint64 count) {
    TObjectBudget::ChargeObjects(info, count);
    // The whole count is charged first, so a failing charge creates no objects at all.
    for (qint64 i = 0; i < count; ++i) list.Add(std::unique_ptr<TBizObject>(info.create()));
}

}  // namespace portlex
