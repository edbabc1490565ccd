/*
 * Defines the sample business classes declared in the header, whose constructors set each class's
 * service word and flags, and registers all seven with the class registry.
 */
#include "tests/business/sample_classes.h"

#include "business/biz_class_registry.h"

namespace portlex::test {

// Shared by the Colour enumeration and the Colours set.
const TEnumInfo kColourNames{
    {QStringLiteral("clRed"), QStringLiteral("clGreen"), QStringLiteral("clBlue")}};

PORTLEX_BIZ_DEFINE_CLASS(TRNVFdr, TBizObject, PORTLEX_TEST_FDR_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVDoc, TBizObject, PORTLEX_TEST_DOC_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVDocAttach, TBizObject, PORTLEX_TEST_ATTACH_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVApp, TBizObject, PORTLEX_TEST_APP_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVUser, TBizObject, PORTLEX_TEST_USER_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TTestLoginUser, TRNVUser, PORTLEX_TEST_LOGIN_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRptKinds, TBizObject, PORTLEX_TEST_KINDS_PROPS)

TRNVFdr::TRNVFdr() {
    ServiceWord = QStringLiteral("docman");
    ObjType = 2;
    // With this flag the folder's doc list is sent with every column, which the golden request
    // body relies on.
    SendAllItemProps = true;
}

TRNVDoc::TRNVDoc() { ServiceWord = QStringLiteral("docman"); }

TRNVUser::TRNVUser() {
    ServiceWord = QStringLiteral("authman");
    SendAllItemProps = true;
}

TTestLoginUser::TTestLoginUser() {
    ServiceWord = QStringLiteral("loginman");
    // Sets UseSax on this descendant only.
    UseSax = true;
}

void RegisterSampleClasses() {
    for (const TBizClassInfo* info :
         {&TRNVFdr::StaticClassInfo(), &TRNVDoc::StaticClassInfo(),
          &TRNVDocAttach::StaticClassInfo(), &TRNVApp::StaticClassInfo(),
          &TRNVUser::StaticClassInfo(), &TTestLoginUser::StaticClassInfo(),
          &TRptKinds::StaticClassInfo()}) {
        // RegisterSampleClasses is called from each RequestTest SetUp.
        RegisterBizClass(*info);
    }
}

}  // namespace portlex::test
