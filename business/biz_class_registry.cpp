#include "business/biz_class_registry.h"

#include <QHash>

#include "business/biz_object.h"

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

}  // namespace portlex
