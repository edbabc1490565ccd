#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>

#include "business/biz_class_registry.h"
#include "business/biz_object.h"
#include "business/catalogue/business_classes.h"
#include "business/xml_dom.h"
#include "foundation/sys_vars.h"
#include "tests/common/qt_printers.h"

// Every catalogue class publishes the element names of its requests and answers in one
// order. The expected names come from a table typed apart from the class declarations:
// one line per class, "<class> <count> <name> <name> ...".
namespace portlex {
namespace {

struct ExpectedClass {
    QString name;
    int count = 0;
    QStringList props;
};

QList<ExpectedClass> ReadTable() {
    QFile file(QStringLiteral(PUBLISHED_PROPERTIES));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << PUBLISHED_PROPERTIES;
    QList<ExpectedClass> table;
    for (const QByteArray& line : file.readAll().split('\n')) {
        QStringList words = QString::fromUtf8(line).split(u' ', Qt::SkipEmptyParts);
        if (words.size() < 2) continue;
        ExpectedClass row;
        row.name = words.takeFirst();
        row.count = words.takeFirst().toInt();
        row.props = words;
        table.append(row);
    }
    return table;
}

// The names of the property list, as declared or in lower case.
QStringList ListedNames(TBizObject& object) {
    QStringList names;
    for (const TPropEntry& entry : object.GetPropertyNames()) names << entry.name;
    return names;
}

// The element names of a rendered select request: a list property goes out as its plural.
QStringList RenderedNames(TBizObject& object) {
    object.BeforeRequest(kKindSelect);
    const QString xml = object.GetRequestXml();
    const TXmlDocPtr doc = ParseXmlDocument(RequestStream(xml));
    QStringList names;
    _xmlNode* data = FirstChildNode(RootElement(doc));
    for (_xmlNode* node = FirstChildNode(data); node != nullptr; node = NextSiblingNode(node)) {
        if (IsElementNode(node)) names << NodeName(node);
    }
    return names;
}

class PublishedPropertiesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RegisterBusinessClasses();
        saved_ = LowerCasePropNames;
    }
    void TearDown() override { LowerCasePropNames = saved_; }
    bool saved_ = true;
};

TEST_F(PublishedPropertiesTest, EveryClassListsAndRendersItsPropertiesInOrder) {
    const QList<ExpectedClass> table = ReadTable();
    ASSERT_FALSE(table.isEmpty());
    for (const ExpectedClass& row : table) {
        SCOPED_TRACE(row.name.toStdString());
        ASSERT_EQ(row.props.size(), row.count) << "the table's own count";
        const TBizClassInfo* info = FindBizClass(row.name);
        ASSERT_NE(info, nullptr) << "not registered";
        EXPECT_EQ(info->Name(), row.name);

        LowerCasePropNames = false;
        std::unique_ptr<TBizObject> declared(info->create());
        EXPECT_EQ(ListedNames(*declared), row.props);

        LowerCasePropNames = true;
        std::unique_ptr<TBizObject> lower(info->create());
        QStringList expected;
        for (const QString& name : row.props) {
            const TPropInfo* prop = lower->FindProperty(name);
            ASSERT_NE(prop, nullptr) << name.toStdString();
            expected << (prop->kind == PropKind::List ? name.toLower() + u's' : name.toLower());
        }
        // A new object holds no list items, so every list goes out as its empty plural.
        EXPECT_EQ(RenderedNames(*lower), expected);
    }
}

}  // namespace
}  // namespace portlex
