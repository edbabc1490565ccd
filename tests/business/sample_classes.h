/*
 * Declares small business classes for the tests through property lists in X-macro form. Each
 * PORTLEX_TEST_*_PROPS(P, A) list names properties with their kinds, and PORTLEX_BIZ_CLASS in the
 * class with PORTLEX_BIZ_DEFINE_CLASS in the source file expand it into the class. Entry order is
 * the order in which properties appear in request XML, as the golden body in request_test shows. P
 * entries declare a property; A entries take a name, a kind and an existing property.
 */
#pragma once

#include "business/biz_object.h"

// Small business classes for the tests: a folder with documents, documents with attachments,
// a user with applications, and a class of the rarer property kinds.
namespace portlex::test {

// A List property such as Doc is written as a plural wrapper element (docs) around one element per
// item.
#define PORTLEX_TEST_FDR_PROPS(P, A) \
    P(FdrId, Integer)                \
    P(FdrName, WideString)           \
    P(ParentId, AnsiString)          \
    P(ParentType, AnsiString)        \
    P(WsRight, WideString)           \
    P(Doc, List)                     \
    P(Note, WideString)

class TRNVFdr : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVFdr, TBizObject, PORTLEX_TEST_FDR_PROPS)
  public:
    TRNVFdr();
};

// DocAttachOfDoc nests a list within a list, which the one-column request case rejects.
#define PORTLEX_TEST_DOC_PROPS(P, A) \
    P(DocId, Integer)                \
    P(DocName, WideString)           \
    P(Rev, Integer)                  \
    P(Weight, Float)                 \
    P(Price, Currency)               \
    P(Memo, AnsiString)              \
    P(ParentId, AnsiString)          \
    P(ParentType, AnsiString)        \
    P(DocAttachOfDoc, List)

class TRNVDoc : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVDoc, TBizObject, PORTLEX_TEST_DOC_PROPS)
  public:
    TRNVDoc();
};

#define PORTLEX_TEST_ATTACH_PROPS(P, A) \
    P(AttachId, Integer)                \
    P(FileName, WideString)

class TRNVDocAttach : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVDocAttach, TBizObject, PORTLEX_TEST_ATTACH_PROPS)
};

#define PORTLEX_TEST_APP_PROPS(P, A) \
    P(AppId, Integer)                \
    P(AppName, WideString)           \
    P(Suffix, WideString)

class TRNVApp : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVApp, TBizObject, PORTLEX_TEST_APP_PROPS)
};

#define PORTLEX_TEST_USER_PROPS(P, A) \
    P(UserId, WideString)             \
    P(UserName, WideString)           \
    P(UserPass, WideString)           \
    P(DeptId, Integer)                \
    A(Dept_Id, Integer, DeptId)       \
    P(AppOfSys, List)                 \
    P(Score, Float)

class TRNVUser : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVUser, TBizObject, PORTLEX_TEST_USER_PROPS)
  public:
    TRNVUser();
};

// A descendant that redeclares UserName (it keeps its place) and adds properties.
#define PORTLEX_TEST_LOGIN_PROPS(P, A) \
    P(USERNAME, WideString)            \
    P(LoginGUID, WideString)           \
    P(VaultId, Integer)

class TTestLoginUser : public TRNVUser {
    PORTLEX_BIZ_CLASS(TTestLoginUser, TRNVUser, PORTLEX_TEST_LOGIN_PROPS)
  public:
    TTestLoginUser();
};

extern const TEnumInfo kColourNames;
// Enumeration and Set take the name table as a third argument; kColourNames is defined in the
// source file.
#define PORTLEX_TEST_KINDS_PROPS(P, A)   \
    P(Id, Integer)                       \
    P(Big, Int64)                        \
    P(Colour, Enumeration, kColourNames) \
    P(Active, Boolean)                   \
    P(Colours, Set, kColourNames)        \
    P(Letter, Char)                      \
    P(Any, Variant)

class TRptKinds : public TBizObject {
    PORTLEX_BIZ_CLASS(TRptKinds, TBizObject, PORTLEX_TEST_KINDS_PROPS)
};

// Registers the classes above (once).
void RegisterSampleClasses();

}  // namespace portlex::test
