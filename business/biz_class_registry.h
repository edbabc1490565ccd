#pragma once

#include <QString>

#include "business/biz_property.h"

// The registry of business classes, where the answer loaders, the cache reader and
// TBizObject::CreateByClassName find classes by name. Names are compared without regard to
// letter case; registering a class a second time changes nothing. TBizObject is always
// registered. Used on the GUI thread.
namespace portlex {

void RegisterBizClass(const TBizClassInfo& info);
// The registered class of that name; null when none.
const TBizClassInfo* FindBizClass(const QString& name);

}  // namespace portlex
