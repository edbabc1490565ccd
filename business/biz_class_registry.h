#pragma once

#include <QString>

#include <memory>

#include "business/biz_property.h"

// The registry of business classes, where the answer loaders, the cache reader and
// TBizObject::CreateByClassName find classes by name. Names are compared without regard to
// letter case; registering a class a second time changes nothing. TBizObject is always
// registered. Used on the GUI thread.
namespace portlex {

class TBizList;

void RegisterBizClass(const TBizClassInfo& info);
// The registered class of that name; null when none.
const TBizClassInfo* FindBizClass(const QString& name);
// A new object of the class, charged to the load's memory budget when one is open
// (object_budget.h), which raises Error when it cannot pay for it.
std::unique_ptr<TBizObject> MakeBizObject(const TBizClassInfo& info);
// Appends `count` new objects of the class to the list, charged all at once before any is
// made.
void AppendBizObjects(TBizList& list, const TBizClassInfo& info, qint64 count);

}  // namespace portlex
