/*
 * Tests the sample classes' published property tables, the text conversion of property values, and
 * the registry that creates objects by class name. GetPropertyNames lists ancestors' properties
 * first and lower-cases the names while the global LowerCasePropNames is set; TearDown sets it
 * back. SetPropText and PropText convert between text and each property kind, using the point as
 * decimal separator under any locale. Text that does not convert makes them raise Error.
 */
#include <gtest/gtest.h>

#include <QLocale>

#include <clocale>

#include "business/biz_class_registry.h"
#include "foundation/error.h"
#include "foundation/sys_vars.h"
#include "tests/business/sample_classes.h"
#include "tests/common/qt_printers.h"

// Property tables, the property list and the class registry.
namespace portlex {
namespace {

using test::TRNVUser;
using test::TRptKinds;
using test::TTestLoginUser;

// Collects the names in list order so whole lists can be compared at once.
QStringList Names(TBizObject& object) {
    QStringList names;
    for (const TPropEntry& entry : object.GetPropertyNames()) names.append(entry.name);
    return names;
}

class BizPropertyTest : public ::testing::Test {
  protected:
    void SetUp() override { test::RegisterSampleClasses(); }
    // A test may turn LowerCasePropNames off; setting it back keeps later tests on lower-case
    // names.
    void TearDown() override { LowerCasePropNames = true; }
};

TEST_F(BizPropertyTest, PropertyListIsAncestorsFirstInDeclarationOrderLowerCased) {
    TTestLoginUser user;
    // USERNAME is redeclared: it keeps the ancestor's place; Dept_Id is a second name.
    EXPECT_EQ(Names(user), (QStringList{"userid", "username", "userpass", "deptid", "dept_id",
                                        "appofsys", "score", "loginguid", "vaultid"}));
    LowerCasePropNames = false;
    TTestLoginUser declared;
    // With the flag off, names keep their declared spelling, the redeclared USERNAME included.
    EXPECT_EQ(Names(declared).mid(0, 3), (QStringList{"UserId", "USERNAME", "UserPass"}));
}

TEST_F(BizPropertyTest, RedeclaredAndAliasedPropertiesHoldTheRightValues) {
    TTestLoginUser user;
    user.UserName = QStringLiteral("ancestor");
    // The name "username" reaches the redeclared USERNAME field, while the ancestor's UserName
    // keeps its own value.
    SetPropText(user, *user.FindProperty(QStringLiteral("username")), QStringLiteral("own"));
    EXPECT_EQ(user.USERNAME, QStringLiteral("own"));
    EXPECT_EQ(user.TRNVUser::UserName, QStringLiteral("ancestor"));

    // Lookup ignores case, and the second name Dept_Id writes the same DeptId field.
    SetPropText(user, *user.FindProperty(QStringLiteral("DEPT_ID")), QStringLiteral("42"));
    EXPECT_EQ(user.DeptId, 42);
    // The published VaultId is the class's own; the context vault id stays apart.
    SetPropText(user, *user.FindProperty(QStringLiteral("vaultid")), QStringLiteral("7"));
    EXPECT_EQ(user.VaultId, 7);
    EXPECT_EQ(user.TBizObject::VaultId, 0);
}

TEST_F(BizPropertyTest, ValuesAsTextUseThePointWhateverTheLocale) {
    // The default locale is saved for restoring at the end. Both Qt's and the C library's numeric
    // locale become German, which writes a comma for the decimal separator.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    TRptKinds kinds;
    // Each case pairs the text written with the text PropText gives back, which may be normalised.
    struct Case {
        const char* property;
        const char* text;
        const char* readBack;
    };
    // Leading spaces are dropped, enum names match in any case and read back in their declared
    // case, and a letter keeps only its first character.
    const Case cases[] = {
        {"id", " 42", "42"},
        {"big", "-9000000000", "-9000000000"},
        {"colour", "CLBLUE", "clBlue"},
        {"active", "true", "True"},
        {"colours", "[clRed,clBlue]", "[clRed,clBlue]"},
        {"letter", "xyz", "x"},
        {"any", "free text", "free text"},
    };
    for (const Case& c : cases) {
        const TPropInfo* prop = kinds.FindProperty(QLatin1String(c.property));
        ASSERT_NE(prop, nullptr) << c.property;
        SetPropText(kinds, *prop, QLatin1String(c.text));
        EXPECT_EQ(PropText(kinds, *prop), QLatin1String(c.readBack)) << c.property;
    }
    test::TRNVDoc doc;
    SetPropText(doc, *doc.FindProperty(QStringLiteral("weight")), QStringLiteral("2.5"));
    SetPropText(doc, *doc.FindProperty(QStringLiteral("price")), QStringLiteral("-1234.5678"));
    EXPECT_EQ(doc.Weight, 2.5);
    EXPECT_EQ(PropText(doc, *doc.FindProperty(QStringLiteral("weight"))), QStringLiteral("2.5"));
    EXPECT_EQ(PropText(doc, *doc.FindProperty(QStringLiteral("price"))),
              QStringLiteral("-1234.5678"));
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(previous);
}

TEST_F(BizPropertyTest, TextsThatDoNotConvertRaise) {
    TRptKinds kinds;
    // id rejects a value that big accepts in size, and unknown enum names and "yes" for a boolean
    // are rejected too.
    const std::pair<const char*, const char*> bad[] = {
        {"id", "12a"},        {"id", "99999999999"}, {"big", "x"},
        {"colour", "clPink"}, {"active", "yes"},     {"colours", "[clRed,clPink]"},
    };
    for (const auto& [property, text] : bad) {
        EXPECT_THROW(
            SetPropText(kinds, *kinds.FindProperty(QLatin1String(property)), QLatin1String(text)),
            Error)
            << property << " " << text;
    }
    test::TRNVDoc doc;
    // A comma as decimal separator is rejected.
    EXPECT_THROW(
        SetPropText(doc, *doc.FindProperty(QStringLiteral("weight")), QStringLiteral("2,5")),
        Error);
}

TEST_F(BizPropertyTest, RegistryCreatesByNameIgnoringCase) {
    // Lookup ignores case and returns the class's own info object.
    EXPECT_EQ(FindBizClass(QStringLiteral("tbizobject")), &TBizObject::StaticClassInfo());
    const TBizClassInfo* user = FindBizClass(QStringLiteral("trnvUSER"));
    ASSERT_NE(user, nullptr);
    RegisterBizClass(TRNVUser::StaticClassInfo());  // a second registration changes nothing
    EXPECT_EQ(FindBizClass(QStringLiteral("TRNVUser")), user);

    TBizObject base;
    // The object made has the named class, not the class of the object that made it.
    const std::unique_ptr<TBizObject> made = base.CreateByClassName(QStringLiteral("TRNVUSER"));
    EXPECT_EQ(made->ClassName(), QStringLiteral("TRNVUser"));
    EXPECT_EQ(made->ServiceWord, QStringLiteral("authman"));  // its own constructor ran
    // An unregistered name raises Error, and its text includes the missing name.
    try {
        base.CreateByClassName(QStringLiteral("TNoSuch"));
        FAIL() << "no error";
    } catch (const Error& error) {
        EXPECT_EQ(error.text(), QStringLiteral("未注册TNoSuch类"));
    }
    // An empty name gives null instead of raising.
    EXPECT_EQ(base.CreateChildByName(QString()), nullptr);
    EXPECT_EQ(base.CreateChildByName(QStringLiteral("trnvapp"))->ClassName(),
              QStringLiteral("TRNVApp"));
}

}  // namespace
}  // namespace portlex
