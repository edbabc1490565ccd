/*
 * Checks the request XML that business objects produce and the service URLs they build.
 * BeforeRequest(kind) prepares an object for a request kind, GetRequestXml returns the body with a
 * UTF-16 declaration, and RequestStream turns that body into bytes. Fill builds a folder with
 * documents and an attachment from the sample classes. SetUp makes German the default locale, so
 * numbers written with a decimal comma would fail the golden strings. ServiceUrlForms sets the
 * ServerUrl, FileServerUrl and MsgServerUrl globals, checks each service letter against them, and
 * clears them at the end.
 */
#include <gtest/gtest.h>

#include <QLocale>

#include "business/biz_object.h"
#include "foundation/error.h"
#include "foundation/sys_vars.h"
#include "tests/business/sample_classes.h"
#include "tests/common/qt_printers.h"

// Request bodies and service URLs.
namespace portlex {
namespace {

using test::TRNVDoc;
using test::TRNVDocAttach;
using test::TRNVFdr;

// UTF-16 little-endian, spelled out byte by byte.
QByteArray Utf16Le(const QString& text) {
    // Writes the low byte first, e.g. '<' (0x003C) becomes 3C 00, matching the bytes checked after
    // the BOM.
    QByteArray bytes;
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

// Every expected body starts with this declaration and its CRLF.
const QString kHead = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n");

class RequestTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::RegisterSampleClasses();
        // Numbers must not follow the comma-decimal locale.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    // Restores the C locale so later tests are unaffected.
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    // A folder holding two documents, the first with one attachment.
    static void Fill(TRNVFdr& fdr) {
        fdr.FdrId = 7;
        // Holds each character that must be escaped; the expected body shows &lt;, &amp;, &quot;,
        // &apos; and &gt;.
        fdr.FdrName = QStringLiteral("A<B & \"C\" 'd' >");
        // The backslash is expected to pass through unescaped.
        fdr.ParentId = QStringLiteral("1\\5");
        fdr.ParentType = QStringLiteral("1");
        fdr.WsRight = QStringLiteral("11111");
        fdr.Note = QStringLiteral("x<y&z");
        fdr.Doc = std::make_unique<TBizList>();
        auto* first = static_cast<TRNVDoc*>(fdr.Doc->Add(std::make_unique<TRNVDoc>()));
        first->DocId = 1;
        first->DocName = QStringLiteral("文档");
        first->Rev = 2;
        first->Weight = 0.5;
        first->Price = TCurrency::FromDouble(3.25);
        first->Memo = QStringLiteral("m");
        // The attachment list is then sent with every column; NestedListOfOneColumnFailsTheRequest
        // clears this flag and expects a throw.
        first->SendAllItemProps = true;
        first->DocAttachOfDoc = std::make_unique<TBizList>();
        auto* attach = static_cast<TRNVDocAttach*>(
            first->DocAttachOfDoc->Add(std::make_unique<TRNVDocAttach>()));
        attach->AttachId = 9;
        attach->FileName = QStringLiteral("f&.txt");
        auto* second = static_cast<TRNVDoc*>(fdr.Doc->Add(std::make_unique<TRNVDoc>()));
        second->DocId = 3;
        // A negative, fractional value shows the point separator under the German locale:
        // -1234.75, not -1234,75.
        second->Weight = -1234.75;
    }
};

TEST_F(RequestTest, GoldenBodyWithListsEscapingAndNumbers) {
    TRNVFdr fdr;
    Fill(fdr);
    // The folder's constructor sets SendAllItemProps, so each document is sent with all its
    // properties; the second document has no attachment list and yields an empty docattachofdocs
    // element.
    fdr.BeforeRequest(kKindSelect);
    const QString expected =
        kHead +
        "<Request><Data><fdrid>7</fdrid>"
        "<fdrname>A&lt;B &amp; &quot;C&quot; &apos;d&apos; &gt;</fdrname>"
        "<parentid>1\\5</parentid><parenttype>1</parenttype><wsright>11111</wsright>"
        "<docs>"
        "<doc><docid>1</docid><docname>文档</docname><rev>2</rev><weight>0.5</weight>"
        "<price>3.25</price><memo>m</memo><parentid></parentid><parenttype></parenttype>"
        "<docattachofdocs><docattachofdoc><attachid>9</attachid><filename>f&amp;.txt</filename>"
        "</docattachofdoc></docattachofdocs></doc>"
        "<doc><docid>3</docid><docname></docname><rev>0</rev><weight>-1234.75</weight>"
        "<price>0</price><memo></memo><parentid></parentid><parenttype></parenttype>"
        "<docattachofdocs></docattachofdocs></doc>"
        "</docs>"
        // A value after a list is escaped like every other.
        "<note>x&lt;y&amp;z</note></Data></Request>";
    EXPECT_EQ(fdr.GetRequestXml(), expected);

    const QByteArray bytes = RequestStream(fdr.GetRequestXml());
    // FF FE then the little-endian text; mid(2) skips these two BOM bytes to compare the rest.
    EXPECT_EQ(bytes.left(8), QByteArray("\xFF\xFE<\0?\0x\0", 8));
    EXPECT_EQ(bytes.mid(2), Utf16Le(expected));
    EXPECT_TRUE(bytes.contains(QByteArray("\x87\x65\x63\x68", 4)));  // 文档, low byte first
    // An empty body gives no bytes at all, not even a BOM.
    EXPECT_TRUE(RequestStream(QString()).isEmpty());
}

TEST_F(RequestTest, ListFormsByKind) {
    struct Case {
        const char* name;
        quint8 kind;
        bool sendAll;
        int keyIndex;
        bool withDocs;
        const char* body;
    };
    // KeyIndex 1 limits list items to their first column (docid); with kKindKeysOnly and KeyIndex
    // 2 the folder itself sends only its first two properties; kKindSelectAll sends lists empty.
    const Case cases[] = {
        // Items send their key columns only: one column.
        {"one column", kKindSelect, false, 1, true,
         "<fdrid>7</fdrid><fdrname>n</fdrname><parentid></parentid><parenttype></parenttype>"
         "<wsright></wsright><docs><doc><docid>1</docid></doc><doc><docid>3</docid></doc></docs>"
         "<note></note>"},
        {"empty list", kKindSelect, false, 1, false,
         "<fdrid>7</fdrid><fdrname>n</fdrname><parentid></parentid><parenttype></parenttype>"
         "<wsright></wsright><docs></docs><note></note>"},
        {"select all sends lists empty", kKindSelectAll, true, 1, true,
         "<fdrid>7</fdrid><fdrname>n</fdrname><parentid></parentid><parenttype></parenttype>"
         "<wsright></wsright><docs></docs><note></note>"},
        {"keys only", kKindKeysOnly, true, 2, true, "<fdrid>7</fdrid><fdrname>n</fdrname>"},
    };
    for (const Case& c : cases) {
        TRNVFdr fdr;
        fdr.FdrId = 7;
        fdr.FdrName = QStringLiteral("n");
        fdr.SendAllItemProps = c.sendAll;
        fdr.KeyIndex = c.keyIndex;
        if (c.withDocs) {
            fdr.Doc = std::make_unique<TBizList>();
            fdr.Doc->Add(std::make_unique<TRNVDoc>());
            // The indexes below are taken before packing, so the null sits at 1 and the second
            // document at 2, yet the body holds only two doc elements.
            fdr.Doc->Add(nullptr);  // an empty slot is packed away
            fdr.Doc->Add(std::make_unique<TRNVDoc>());
            static_cast<TRNVDoc*>(fdr.Doc->At(0))->DocId = 1;
            static_cast<TRNVDoc*>(fdr.Doc->At(2))->DocId = 3;
        }
        fdr.BeforeRequest(c.kind);
        EXPECT_EQ(fdr.GetRequestXml(), kHead + QStringLiteral("<Request><Data>") +
                                           QString::fromUtf8(c.body) +
                                           QStringLiteral("</Data></Request>"))
            << c.name;
    }
}

TEST_F(RequestTest, NestedListOfOneColumnFailsTheRequest) {
    TRNVFdr fdr;
    Fill(fdr);
    static_cast<TRNVDoc*>(fdr.Doc->At(0))->SendAllItemProps = false;  // attachments: key only
    // kKindInsert with attachments limited to key columns under a document throws Error.
    EXPECT_THROW(fdr.BeforeRequest(kKindInsert), Error);
}

TEST_F(RequestTest, ServiceUrlForms) {
    ServerUrl = QStringLiteral("http://server/app");
    FileServerUrl = QStringLiteral("http://files/");
    MsgServerUrl = QStringLiteral("http://msg/");
    struct Case {
        const char* name;
        QChar letter;
        std::function<void(TRNVDoc&)> setUp;
        const char* url;
    };
    const Case cases[] = {
        {"command", u'C', [](TRNVDoc& d) { d.SetServerBase(QStringLiteral("http://base")); },
         "http://base/jsp/docman.jsp?loginguid=%7BG%7D&classid=rnvdoc&action=select"},
        {"server url", u'C', [](TRNVDoc&) {},
         "http://server/app/jsp/docman.jsp?loginguid=%7BG%7D&classid=rnvdoc&action=select"},
        {"message command", u'C',
         [](TRNVDoc& d) {
             // Each of these adds a parameter (quorinobjid, objtype, ctrluser, shtid); the
             // expected URL percent-encodes "bob&x=1", so & and = cannot start new parameters.
             d.MsgObjectId() = 5;
             d.ObjType = 13;
             d.CtrlUser() = QStringLiteral("bob&x=1");
             d.SheetId() = 2;
         },
         "http://server/app/jsp/docman.jsp?loginguid=%7BG%7D&classid=rnvdoc&action=select"
         "&quorinobjid=5&objtype=13&ctrluser=bob%26x%3D1&shtid=2"},
        {"offline", u'C', [](TRNVDoc& d) { d.Online = false; },
         "http://server/app/jsp/readmessage.jsp?loginguid=%7BG%7D&classid=rnvdoc&action=select"},
        {"hostile values", u'C',
         [](TRNVDoc& d) {
             d.ClassId = QStringLiteral("doc&action=delete");
             // The expected URL shows the guid trimmed of spaces and CRLF, with the inner space as
             // %20, and the class id's & and = encoded.
             d.SetLoginGuid(QStringLiteral(" a b\r\n "));
         },
         "http://server/app/jsp/docman.jsp?loginguid=a%20b&classid=doc%26action%3Ddelete"
         "&action=select"},
        {"upload status", u'F', [](TRNVDoc&) {},
         "http://server/app/jsp/fileman.jsp?loginguid=%7BG%7D&classid=file&action=getupstatus"},
        {"download status", u'T', [](TRNVDoc&) {},
         "http://server/app/jsp/fileman.jsp?loginguid=%7BG%7D&classid=file&action=getdownstatus"},
        {"upload", u'U', [](TRNVDoc&) {},
         "http://files/jsp/fileman.jsp?loginguid=%7BG%7D&classid=file&action=upload"
         "&tmpfilename=a%20b%2F..%2Fc&packagesize=4096&filepos=100&crc32=-5"},
        {"download", u'D', [](TRNVDoc&) {},
         "http://files/jsp/fileman.jsp?loginguid=%7BG%7D&classid=file&action=download"
         "&tmpfilename=a%20b%2F..%2Fc&filepos=100&packagesize=65536"},
        {"update download", u'G', [](TRNVDoc& d) { d.SetBaseUrl(QStringLiteral("http://up/")); },
         "http://up/jsp/fileupgrade.jsp?loginguid=%7BG%7D&classid=file&action=download"
         "&tmpfilename=a%20b%2F..%2Fc&filepos=100&packagesize=65536"},
    };
    // Download URLs take their packagesize from this global, while 'U' uses the 4096 passed to
    // BuildUrl and adds crc32.
    TransPackageBytes = 65536;
    for (const Case& c : cases) {
        TRNVDoc doc;
        doc.SetLoginGuid(QStringLiteral("{G}"));
        doc.ClassId = QStringLiteral("rnvdoc");
        doc.ActionWord() = QStringLiteral("select");
        c.setUp(doc);
        // Preset so the unknown-letter case can show the URL left untouched.
        QString url = QStringLiteral("unchanged");
        // The file name "a b/../c" is expected encoded as a%20b%2F..%2Fc, with position 100, size
        // 4096 and crc -5.
        doc.BuildUrl(c.letter, QStringLiteral("a b/../c"), 100, 4096, -5, url);
        EXPECT_EQ(url, QString::fromUtf8(c.url)) << c.name;
    }
    // An unknown letter leaves the URL alone; BaseUrl is set on the first URL built.
    TRNVDoc doc;
    QString url = QStringLiteral("unchanged");
    doc.BuildUrl(u'X', QString(), 0, 0, 0, url);
    EXPECT_EQ(url, QStringLiteral("unchanged"));
    EXPECT_EQ(doc.BaseUrl(), QStringLiteral("http://server/app/"));  // set on first use
    // Cleared so the globals do not leak into other tests.
    ServerUrl.clear();
    FileServerUrl.clear();
    MsgServerUrl.clear();
}

}  // namespace
}  // namespace portlex
