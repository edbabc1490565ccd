#pragma once

// The document class that the business answers of the fuzz targets name (item "doc", list
// "docs"): a property of every kind and a nested list. For one file of a target; register it
// with RegisterBizClass(fuzz::TRNVDoc::StaticClassInfo()).
#include "business/biz_class_registry.h"
#include "business/biz_object.h"

namespace portlex::fuzz {
namespace {

#define PORTLEX_FUZZ_ITEM_PROPS(P, A) \
    P(DocId, Integer)                 \
    P(DocName, WideString)            \
    P(Memo, AnsiString)               \
    P(Weight, Float)                  \
    P(Price, Currency)                \
    P(Big, Int64)                     \
    P(ParentId, AnsiString)           \
    P(ParentType, AnsiString)         \
    P(WsRight, WideString)            \
    P(DocOfDoc, List)

class TRNVDoc : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVDoc, TBizObject, PORTLEX_FUZZ_ITEM_PROPS)
};
PORTLEX_BIZ_DEFINE_CLASS(TRNVDoc, TBizObject, PORTLEX_FUZZ_ITEM_PROPS)

}  // namespace
}  // namespace portlex::fuzz
