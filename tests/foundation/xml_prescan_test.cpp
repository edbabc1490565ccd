/*
 * Feeds PrescanXml documents that sit exactly at, or one past, each bound: kMaxXmlNames,
 * kMaxXmlAttributes and the depth limit. It checks that the refusal text names the bound that was
 * broken. The cases vary where the counted things appear, so that markup hidden in comments, CDATA
 * or instructions neither adds to a count nor lowers one.
 */
#include <gtest/gtest.h>

#include <QByteArray>

#include "foundation/error.h"
#include "foundation/xml_prescan.h"

// The scan before any parse: what it counts cannot be hidden in, nor faked by, comments,
// CDATA sections, processing instructions or values, and names come in by every door libxml2's
// dictionary has (element, attribute and prefix names, namespace URIs).
namespace portlex {
namespace {

// Repeats pattern count times and replaces each "#" with the copy's index. Repeat("<e#/>", 2)
// gives "<e0/><e1/>", so every copy brings a distinct name.
QByteArray Repeat(const char* pattern, int count) {
    QByteArray out;
    for (int i = 0; i < count; ++i) out += QByteArray(pattern).replace("#", QByteArray::number(i));
    return out;
}

TEST(XmlPrescanTest, BoundsHoldWhateverTheDocumentWrapsThemIn) {
    const int names = int(kMaxXmlNames);
    const int attributes = int(kMaxXmlAttributes);
    struct Case {
        const char* name;
        QByteArray xml;
        QString refusal;  // empty: passes
    };
    const QString tooDeep = XmlTooDeepMessage();
    const QString tooManyNames = QStringLiteral("more than %1 distinct names").arg(names);
    const QString tooManyAttributes = QStringLiteral("more than %1 attributes").arg(attributes);
    // The root "r" counts as a name, so names - 1 distinct e# elements fill the limit exactly and
    // names of them go one past. Depth counts the empty element too: 256 open e elements plus <e/>
    // make 257 levels and are refused, while 255 plus <e/> make 256 and pass. In the CDATA case
    // the end tags inside the sections do not close anything, so the nesting is still 257 deep.
    const Case cases[] = {
        {"element names", "<r>" + Repeat("<e#/>", names - 1) + "</r>", {}},
        {"one element name more", "<r>" + Repeat("<e#/>", names) + "</r>", tooManyNames},
        {"prefixes", "<r>" + Repeat("<p#:e xmlns:p#=\"u\"/>", names) + "</r>", tooManyNames},
        {"instruction targets", "<r>" + Repeat("<?t# x?>", names) + "</r>", tooManyNames},
        {"entity references", "<r a=\"&v#;\">" + Repeat("&e#;", names) + "</r>", tooManyNames},
        {"namespace URIs", "<r>" + Repeat("<e xmlns=\"urn:x#\"/>", names) + "</r>", tooManyNames},
        {"entity references in values", "<r>" + Repeat("<e a=\"&v#;\"/>", names) + "</r>",
         tooManyNames},
        {"names in comments, CDATA and instructions do not count",
         "<r>" + Repeat("<!-- <e#/> --><![CDATA[<f#/>]]><?g <h#/> ?>", names) + "</r>",
         {}},
        {"widest element", "<r" + Repeat(" a#=\"1\"", attributes) + "/>", {}},
        {"one attribute more", "<r" + Repeat(" a#=\"1\"", attributes + 1) + "/>",
         tooManyAttributes},
        {"attributes after a comment holding > then <",
         "<r><!-- > <x --><e" + Repeat(" a#='1'", attributes + 1) + "/></r>", tooManyAttributes},
        {"= inside values does not count", "<r" + Repeat(" a#=\"==\"", attributes) + "/>", {}},
        {"256 levels", Repeat("<e>", 256) + "<e/>" + Repeat("</e>", 256), tooDeep},
        {"256 levels, the last one empty", Repeat("<e>", 255) + "<e/>" + Repeat("</e>", 255), {}},
        {"end tags in CDATA do not climb",
         "<r>" + Repeat("<e><![CDATA[</e></e>]]>", 255) + "<e/>" + Repeat("</e>", 255) + "</r>",
         tooDeep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only Error is caught, so any other exception fails the whole test. A case that should be
        // refused but passes fails on the EXPECT after the call. A refusal must contain the
        // expected text, not merely be an error.
        try {
            PrescanXml(c.xml);
            EXPECT_TRUE(c.refusal.isEmpty()) << "passed";
        } catch (const Error& error) {
            EXPECT_TRUE(!c.refusal.isEmpty() && error.text().contains(c.refusal))
                << error.text().toStdString();
        }
    }
}

}  // namespace
}  // namespace portlex
