#include <gtest/gtest.h>

#include <limits>

#include "business/catalogue/business_classes.h"
#include "business/catalogue/rights_org_classes.h"
#include "business/documents/rnv_doc.h"
#include "business/login/login_user.h"
#include "business/sax_loader.h"
#include "foundation/error.h"
#include "tests/business/documents/test_login.h"
#include "tests/common/qt_printers.h"

// An answer names the class of every object it builds: a list item of a foreign class never
// reaches code that reads the list as documents.
namespace portlex {
namespace {

enum class Road { Dom, Sax, SaxThreaded };

// A template document whose sub-drawing list holds a user in place of a document.
const QByteArray kForeignSubDrawing =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Response><Data><userid>ann</userid>"
    "<docoftemplates><doc><docid>5</docid><docname>t.dwg</docname><docofsubdraws>"
    "<user><userid>mallory</userid><username>x</username></user>"
    "</docofsubdraws></doc></docoftemplates></Data></Response>";

QString LoadOn(TBizObject& object, Road road, const QByteArray& answer) {
    object.UseSax = road != Road::Dom;
    object.RequestKind = kKindSelect;
    const qsizetype threadedFrom = SaxThreadedFromBytes();
    SetSaxThreadedFromBytes(road == Road::SaxThreaded ? 0 : std::numeric_limits<qsizetype>::max());
    QString raised;
    try {
        object.ParseAnswer(answer);
        object.LoadResponse(kKindSelect);
    } catch (const Error& error) {
        raised = error.text();
    }
    SetSaxThreadedFromBytes(threadedFrom);
    return raised;
}

class ForeignListItemTest : public ::testing::TestWithParam<Road> {
  protected:
    void SetUp() override { RegisterBusinessClasses(); }
    test::TestLogin login;
};

TEST_P(ForeignListItemTest, ForeignSubDrawingNeverReachesTheDocumentCode) {
    TLoginUser user;
    const QString raised = LoadOn(user, GetParam(), kForeignSubDrawing);
    if (GetParam() == Road::Dom) {
        // The DOM road makes the list's own class from the property name.
        EXPECT_EQ(raised, QString());
    } else {
        EXPECT_TRUE(raised.endsWith(
            QStringLiteral("The list \"DocOfSubDraw\" holds TRNVDoc objects; the answer put a "
                           "\"user\" item (TRNVUser) in it")))
            << raised.toStdString();
    }
    ASSERT_NE(user.DocOfTemplate, nullptr);
    ASSERT_EQ(user.DocOfTemplate->Count(), 1);
    for (int i = 0; i < user.DocOfTemplate->Count(); ++i) {
        auto* doc = dynamic_cast<TRNVDoc*>(user.DocOfTemplate->At(i));
        ASSERT_NE(doc, nullptr);
        if (!doc->DocOfSubDraw) continue;
        for (int j = 0; j < doc->DocOfSubDraw->Count(); ++j) {
            EXPECT_EQ(doc->DocOfSubDraw->At(j)->ClassName(), QStringLiteral("TRNVDoc"));
        }
        doc->Locked = 2;
        doc->UserId = login.userId;
        ASSERT_NO_THROW(doc->SetOpenTypes());
        EXPECT_EQ(doc->OpenType, 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, ForeignListItemTest,
                         ::testing::Values(Road::Dom, Road::Sax, Road::SaxThreaded),
                         [](const ::testing::TestParamInfo<Road>& info) {
                             return info.param == Road::Dom   ? std::string("Dom")
                                    : info.param == Road::Sax ? std::string("Sax")
                                                              : std::string("SaxThreaded");
                         });

// Whatever put it there, a foreign item in the sub-drawing list is refused where the list is
// read as documents, never written through as one.
TEST(ForeignListItemReadTest, DocumentCodeRefusesAForeignSubDrawing) {
    RegisterBusinessClasses();
    test::TestLogin login;
    TRNVDoc doc(false, false, true);
    doc.DocOfSubDraw->Add(std::make_unique<TRNVDoc>());
    doc.DocOfSubDraw->Add(std::make_unique<TRNVUser>());
    try {
        doc.SetOpenTypes();
        ADD_FAILURE() << "no failure";
    } catch (const Error& error) {
        EXPECT_EQ(error.text(),
                  QStringLiteral("A list of TRNVDoc objects holds an object of class TRNVUser."));
    }
    EXPECT_EQ(ListItemAs<TRNVDoc>(*doc.DocOfSubDraw, 0), doc.DocOfSubDraw->At(0));
}

}  // namespace
}  // namespace portlex
