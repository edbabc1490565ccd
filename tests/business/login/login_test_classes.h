#pragma once

#include <QString>

#include "business/biz_object.h"

// Stand-ins for the application and document classes that the login lists name, with
// properties of every kind the cache keeps (they take the place of the library's classes in
// this test program); and a dump of an object's cached kinds for comparisons.
namespace portlex::test {

#define PORTLEX_TEST_LOGIN_APP_PROPS(P, A) \
    P(AppId, Integer)                      \
    P(AppName, WideString)                 \
    P(Suffix, WideString)                  \
    P(ViewDocExt, WideString)              \
    P(StartWay, Integer)                   \
    P(SpecialFdr, Integer)                 \
    P(SpecialOpen, Integer)                \
    P(DrawClas, Integer)                   \
    P(ExcludeComps, WideString)

class TRNVApp : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVApp, TBizObject, PORTLEX_TEST_LOGIN_APP_PROPS)
};

#define PORTLEX_TEST_LOGIN_DOC_PROPS(P, A) \
    P(DocId, Integer)                      \
    P(DocName, WideString)                 \
    P(Weight, Float)                       \
    P(Price, Currency)                     \
    P(Size, Int64)                         \
    P(Memo, AnsiString)                    \
    P(Locked, Boolean)                     \
    P(DocAttachOfDoc, List)

class TRNVDoc : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVDoc, TBizObject, PORTLEX_TEST_LOGIN_DOC_PROPS)
};

#define PORTLEX_TEST_LOGIN_ATTACH_PROPS(P, A) \
    P(AttachId, Integer)                      \
    P(FileName, WideString)

class TRNVDocAttach : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVDocAttach, TBizObject, PORTLEX_TEST_LOGIN_ATTACH_PROPS)
};

// Registers the business classes and the stand-ins (once).
void RegisterLoginTestClasses();

// "name=value;" for every property of a kind the cache keeps, lists as "[item|item]", in
// property order; empty values left out.
QString CacheDump(TBizObject& object);

}  // namespace portlex::test
