#pragma once

#include <QString>

#include <initializer_list>
#include <memory>

#include "business/biz_object.h"

// Small helpers shared by the class catalogue's definitions.
namespace portlex::catalogue {

inline bool KindIn(quint8 kind, std::initializer_list<int> kinds) {
    for (int k : kinds) {
        if (k == kind) return true;
    }
    return false;
}

inline bool IsClassName(const QString& name, const TBizClassInfo& info) {
    return name.compare(info.Name(), Qt::CaseInsensitive) == 0;
}

// The child factory of a class that makes only its own objects: an empty name or the class's
// name (letter case ignored) gives a new object, any other name none.
template <class Class>
std::unique_ptr<TBizObject> OwnClassChild(const QString& elementName) {
    if (elementName.isEmpty() || IsClassName(elementName, Class::StaticClassInfo())) {
        return std::make_unique<Class>();
    }
    return nullptr;
}

}  // namespace portlex::catalogue
