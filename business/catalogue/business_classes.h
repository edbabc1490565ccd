#pragma once

// Makes every business class known by name (biz_class_registry.h), so the answer loaders,
// the client cache reader and TBizObject::CreateByClassName find them. Runs once at program
// start, before any business object is used; a second run changes nothing.
namespace portlex {

void RegisterBusinessClasses();

}  // namespace portlex
