/*
 * Runs business objects over real HTTP against a local cloud that serves canned answer files from
 * a temporary folder, and checks both what the objects send and how they load the answers. The
 * fixture writes answers under services/<service>/<class>.<action>.xml, starts the cloud, and
 * points the global server URL, login state, session cookie and transfer form at it. Its
 * destructor clears those globals again. Each test drives an object (insert, select, delete,
 * login) and then reads the cloud's recorded posts and raw requests to check routing, compression,
 * escaping, masking and cookies. The later tests rewrite the report answer with large, deep, wide
 * or wrongly encoded data packets and expect the same load or refusal on the DOM road, the SAX
 * road and the direct packet road.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <sys/stat.h>

#include <functional>

#include "business/biz_texts.h"
#include "business/data_packet_answer.h"
#include "business/object_budget.h"
#include "cloud/cloud_framing.h"
#include "cloud/local_cloud.h"
#include "foundation/data_packet.h"
#include "foundation/data_transfer_form.h"
#include "foundation/diagnostic_dump.h"
#include "foundation/error.h"
#include "foundation/sys_vars.h"
#include "foundation/xml_prescan.h"
#include "tests/business/sample_classes.h"
#include "tests/common/data_packets.h"
#include "tests/common/fake_transfer_wait_ui.h"
#include "tests/common/loopback_port.h"
#include "tests/common/qt_printers.h"
#include "tests/common/test_environment.h"
#include "tests/common/test_files.h"

// Business objects over real HTTP against the local cloud.
namespace portlex {
namespace {

using test::TRNVDoc;
using test::TRNVFdr;
using test::TTestLoginUser;

// Wraps an answer body in the XML declaration and the Response element that every docman answer
// below uses. The rptman answers are written without it, because they are bare data packets.
QByteArray Answer(const QByteArray& inner) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Response>" + inner + "</Response>";
}

// A class whose answers are data packets.
#define PORTLEX_TEST_REPORT_PROPS(P, A) \
    P(ReportId, Integer)                \
    P(DataPacketFlag, Integer)

// A report object whose answers are data packets rather than Response documents. DataPacketFlag is
// the property the tests set to 2 to have the packet loaded into ClientDataSet().
class TRptReport : public TBizObject {
    PORTLEX_BIZ_CLASS(TRptReport, TBizObject, PORTLEX_TEST_REPORT_PROPS)
  public:
    // Routes this class to the rptman service, so its select is answered from
    // services/rptman/rptreport.select.xml, a file that several tests rewrite.
    TRptReport() { ServiceWord = QStringLiteral("rptman"); }
};
PORTLEX_BIZ_DEFINE_CLASS(TRptReport, TBizObject, PORTLEX_TEST_REPORT_PROPS)

class BusinessCloudTest : public ::testing::Test {
  protected:
    // The answer files must all exist before cloud.Start(). The globals are reset here so that
    // login state or a cookie left by an earlier test cannot leak into this one.
    BusinessCloudTest() : cloud(dir.path()) {
        test::RegisterSampleClasses();
        const QString services = dir.filePath(QStringLiteral("services/"));
        test::WriteAll(services + "docman/rnvdoc.insert.xml",
                       Answer("<Data><docid>41</docid><docname>stored</docname></Data>"));
        // The folder answer nests two docs, one with a non-ASCII name, and carries
        // bizobjcompbranch. SelectFillsTheListOnBothRoads reads that field back as the object's
        // Branch().
        test::WriteAll(services + "docman/rnvfdr.select.xml",
                       Answer("<Data><fdrid>7</fdrid><fdrname>Plans</fdrname><docs>"
                              "<doc><docid>1</docid><docname>a</docname></doc>"
                              "<doc><docid>2</docid><docname>文</docname></doc></docs>"
                              "<bizobjcompbranch>main</bizobjcompbranch></Data>"));
        // Delete is always answered with an error element whose id is 70031.
        // ErrorAnswerRaisesTheComposedText checks the text and the ErrorId built from it.
        test::WriteAll(services + "docman/rnvdoc.delete.xml",
                       Answer("<error><message>in use</message><id>70031</id><type>2</type>"
                              "</error>"));
        // The one user and password pair that the login test accepts. Any other password is
        // refused.
        test::WriteAll(services + "loginman/users.txt", "ann s3cret\n");
        // The ampersand is escaped in the attribute, so a correct load must yield the decoded
        // value "a&b".
        test::WriteAll(services + "rptman/rptreport.select.xml",
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><DATAPACKET Version=\"2.0\">"
                       "<METADATA><FIELDS><FIELD attrname=\"NAME\" fieldtype=\"string\" "
                       "width=\"20\"/></FIELDS></METADATA><ROWDATA><ROW NAME=\"a&amp;b\"/>"
                       "<ROW NAME=\"c\"/></ROWDATA></DATAPACKET>");
        cloud.Start();
        ServerUrl = cloud.BaseUrl();
        LoggedIn = false;
        SessionCookie.clear();
        // The transfer form gets a fake wait UI, so that actions run without showing a real
        // progress window.
        auto fake = std::make_unique<test::FakeTransferWaitUi>();
        DataTransferForm = new TDataTransferForm(&owner, std::move(fake));
    }
    // Clears the same globals the constructor set, so that no later test finds a transfer form,
    // server URL or cookie from this fixture.
    ~BusinessCloudTest() override {
        DataTransferForm = nullptr;
        ServerUrl.clear();
        SessionCookie.clear();
    }

    QTemporaryDir dir;
    cloud::LocalCloud cloud;
    QWidget owner;
};

TEST_F(BusinessCloudTest, InsertPostsTheRenderedRequestAndLoadsTheAnswer) {
    TRNVDoc doc;
    doc.DocName = QStringLiteral("new & <x>");
    doc.Weight = 1.25;
    doc.SetBranch(QStringLiteral("b-1"));
    // Fills the result list beforehand with one object. The test then checks that the insert
    // leaves an empty, non-null list rather than keeping the old entry.
    doc.ResultList() = std::make_unique<TBizList>();
    doc.ResultList()->Add(std::make_unique<TRNVDoc>());
    EXPECT_TRUE(doc.Insert().isEmpty());
    EXPECT_EQ(doc.DocId, 41);
    EXPECT_EQ(doc.DocName, QStringLiteral("stored"));
    ASSERT_NE(doc.ResultList(), nullptr);
    EXPECT_EQ(doc.ResultList()->Count(), 0);  // a fresh result list after an insert

    // Exactly one post must reach the cloud. The cloud records the service, class, action and
    // branch it read from the request, which confirms that SetBranch("b-1") travels with the
    // insert.
    const QList<cloud::ServicePost> posts = cloud.ServicePosts();
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].service, QStringLiteral("docman"));
    EXPECT_EQ(posts[0].classId, QStringLiteral("rnvdoc"));
    EXPECT_EQ(posts[0].action, QStringLiteral("insert"));
    EXPECT_EQ(posts[0].branch, QByteArray("b-1"));
    // On the wire: compressed, and the body is FF FE + UTF-16LE of the request document.
    const std::optional<cloud::ServiceRequest> wire =
        cloud::ReadServiceRequest(cloud.Requests().last().body);
    ASSERT_TRUE(wire.has_value());
    EXPECT_EQ(wire->flag, cloud::kFlagZip);
    // The decompressed content must equal the request stream built from the object's own request
    // XML, so the wire format and GetRequestXml() cannot drift apart.
    EXPECT_EQ(wire->content, RequestStream(doc.GetRequestXml()));
    // Checks three things in the request XML. The special characters in DocName must be
    // entity-escaped. The unset rev property must be sent as 0. The weight 1.25 must keep its
    // decimal form.
    EXPECT_TRUE(doc.GetRequestXml().contains(
        QStringLiteral("<docname>new &amp; &lt;x&gt;</docname><rev>0</rev><weight>1.25</weight>")));
}

TEST_F(BusinessCloudTest, SelectFillsTheListOnBothRoads) {
    // The same answer is parsed twice, once on the DOM road (false) and once on the SAX road
    // (true). Both must fill the scalar fields, the branch and the nested doc list alike.
    for (const bool sax : {false, true}) {
        TRNVFdr fdr;
        fdr.UseSax = sax;
        fdr.FdrId = 7;
        ASSERT_NO_THROW(fdr.Select()) << sax;
        EXPECT_EQ(fdr.FdrName, QStringLiteral("Plans"));
        EXPECT_EQ(fdr.Branch(), QStringLiteral("main"));
        ASSERT_NE(fdr.Doc, nullptr);
        ASSERT_EQ(fdr.Doc->Count(), 2);
        // Index 1 is the doc whose name is not ASCII. This checks that UTF-8 text survives both
        // parsers.
        EXPECT_EQ(static_cast<TRNVDoc*>(fdr.Doc->At(1))->DocName, QStringLiteral("文"));
        EXPECT_EQ(static_cast<TRNVDoc*>(fdr.Doc->At(1))->DocId, 2);
    }
    // The second post carries the session cookie the first answer set.
    EXPECT_EQ(cloud.ServicePosts().last().cookie, cloud.SessionCookie());
}

TEST_F(BusinessCloudTest, ErrorAnswerRaisesTheComposedText) {
    // Gives caption id 161 the text "Document", so the composed error shows "Document--plan.dwg"
    // built from the caption and DocName.
    SetBizText(161, QStringLiteral("Document"));
    TRNVDoc doc;
    doc.CaptionId = 161;
    doc.DocName = QStringLiteral("plan.dwg");
    try {
        doc.Delete();
        FAIL() << "no error";
    } catch (const Error& error) {
        // The expected text is built in order: BizText(103), the quoted caption and name,
        // BizText(100), a carriage return, the server message, the text for id 70031, and a final
        // "\r<&>".
        EXPECT_EQ(error.text(), BizText(103) + QStringLiteral(" \"Document--plan.dwg\" ") +
                                    BizText(100) + QStringLiteral("\rin use") +
                                    BizText(kTextError70031) + QStringLiteral("\r<&>"));
    }
    // The numeric id from the error element is kept on the object after the throw. ErrorMessage()
    // repeats the text without the leading action and caption part.
    EXPECT_EQ(doc.ErrorId, 70031);
    EXPECT_EQ(doc.ErrorMessage(),
              QStringLiteral("in use") + BizText(kTextError70031) + QStringLiteral("\r<&>"));
}

TEST_F(BusinessCloudTest, LoginIsCheckedAndLoggedWithoutSecrets) {
    TTestLoginUser wrong;
    wrong.UserId = QStringLiteral("ann");
    wrong.UserPass = QStringLiteral("guess");
    wrong.LoginGUID = QStringLiteral("{11111111-2222-3333-4444-555555555555}");
    // The wrong password must throw and leave ErrorId at 20001. The same GUID is reused for the
    // good login so that only the password differs between the two attempts.
    EXPECT_THROW(wrong.ExecuteAction(QStringLiteral("login"), kKindSelect, 113, 1), Error);
    EXPECT_EQ(wrong.ErrorId, 20001);

    TTestLoginUser user;
    user.UserId = QStringLiteral("ann");
    user.UserPass = QStringLiteral("s3cret");
    user.LoginGUID = QStringLiteral("{11111111-2222-3333-4444-555555555555}");
    ASSERT_NO_THROW(user.ExecuteAction(QStringLiteral("login"), kKindSelect, 113, 1));
    // A successful login keeps the LoginGUID the caller set.
    EXPECT_EQ(user.LoginGUID, QStringLiteral("{11111111-2222-3333-4444-555555555555}"));

    // Checks every recorded post, including the failed one. The user id is in clear, the password
    // is replaced by asterisks, and neither the real password nor any part of the login GUID
    // appears.
    for (const cloud::ServicePost& post : cloud.ServicePosts()) {
        EXPECT_EQ(post.service, QStringLiteral("loginman"));
        EXPECT_TRUE(post.body.contains(QStringLiteral("<userid>ann</userid>")));
        EXPECT_TRUE(post.body.contains(QStringLiteral("<userpass>***</userpass>")));
        EXPECT_FALSE(post.body.contains(QStringLiteral("s3cret")));
        EXPECT_FALSE(post.body.contains(QStringLiteral("11111111-2222")));
    }
}

TEST_F(BusinessCloudTest, DataPacketAnswersFillTheClientDataset) {
    TRptReport report;
    // With flag 2 the select's packet is loaded into a client dataset of two rows. Row 0's NAME
    // must come back entity-decoded.
    report.DataPacketFlag = 2;
    ASSERT_NO_THROW(report.Select());
    ASSERT_NE(report.ClientDataSet(), nullptr);
    ASSERT_EQ(report.ClientDataSet()->RowCount(), 2);
    EXPECT_EQ(report.ClientDataSet()->Value(0, QStringLiteral("NAME")), QStringLiteral("a&b"));

    TRptReport plain;  // without the flag the answer is only parsed
    ASSERT_NO_THROW(plain.Select());
    EXPECT_EQ(plain.ClientDataSet(), nullptr);
}

// A data packet's rewritten text, document and rows count against the object budget of the
// select on either road of the answer's own parse, with the document the answer leaves: with a
// budget of 32 MiB, 8.5 MB of Chinese text (in one value or over many rows) and 40,000 rows of
// two numbers are refused with the budget's error, while a packet of usual size loads.
TEST_F(BusinessCloudTest, DataPacketPastTheObjectBudgetIsRefused) {
    test::WriteSettings({QStringLiteral("business/max_answer_object_bytes=33554432")});
    // Builds a packet of two i4 columns with `rows` identical rows. For 40,000 rows this is small
    // on the wire but costly to hold as rows.
    const auto numbers = [](int rows) {
        return "<?xml version=\"1.0\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
               "<FIELD attrname=\"A\" fieldtype=\"i4\"/><FIELD attrname=\"B\" "
               "fieldtype=\"i4\"/></FIELDS></METADATA><ROWDATA>" +
               QByteArray("<ROW A=\"1\" B=\"2\"/>").repeated(rows) + "</ROWDATA></DATAPACKET>";
    };
    // 85 × 1048576 / 10 = 8912896 bytes, about 8.5 MiB of text. The object built from it must
    // exceed the 32 MiB budget on both roads.
    const qint64 large = qint64(85) * (1 << 20) / 10;
    struct Case {
        const char* name;
        QByteArray packet;
        qsizetype rows;  // 0: refused
    };
    // The last two cases are the controls. 1,000 numeric rows and 100 kB of text must still load,
    // with their exact row counts.
    const Case cases[] = {
        {"8.5 MB of Chinese text in one value", test::ChineseTextPacket(large, false), 0},
        {"8.5 MB of Chinese text over many rows", test::ChineseTextPacket(large, true), 0},
        {"40,000 rows of two numbers", numbers(40000), 0},
        {"1,000 rows of two numbers", numbers(1000), 1000},
        {"100 kB of Chinese text over many rows", test::ChineseTextPacket(100 * 1024, true),
         test::ChineseTextPacketRows(100 * 1024)},
    };
    const QString answer = dir.filePath(QStringLiteral("services/rptman/rptreport.select.xml"));
    for (const Case& c : cases) {
        test::WriteAll(answer, c.packet);
        for (const bool sax : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (sax ? ", SAX" : ", DOM"));
            TRptReport report;
            report.UseSax = sax;
            report.DataPacketFlag = 2;
            // A case that should load must do so with its expected row count. Any throw fails it.
            if (c.rows > 0) {
                ASSERT_NO_THROW(report.Select());
                EXPECT_EQ(report.ClientDataSet()->RowCount(), c.rows);
                continue;
            }
            try {
                report.Select();
                // Reaching this line means the oversized packet loaded. The row count is printed
                // to show how far it got.
                ADD_FAILURE() << "loaded " << report.ClientDataSet()->RowCount() << " rows";
            } catch (const Error& error) {
                // The refusal must name the settings key of the object budget, so the user can see
                // which limit was hit.
                EXPECT_TRUE(error.text().contains(QLatin1String(kMaxAnswerObjectBytes.key)))
                    << error.text().left(300).toStdString();
            }
            // A refused select may leave a dataset behind, but only an empty one.
            if (report.ClientDataSet()) {
                EXPECT_EQ(report.ClientDataSet()->RowCount(), 0);
            }
        }
    }
    test::WriteSettings({});
}

// A packet in UTF-16 without a byte-order mark, which the DOM road's own parse reads as such,
// is loaded as the UTF-8 its rewritten text is: refused, on either road, with no rows built.
TEST_F(BusinessCloudTest, Utf16DataPacketIsRefused) {
    const QString answer = dir.filePath(QStringLiteral("services/rptman/rptreport.select.xml"));
    // Writes a 1,000-row packet in UTF-16 without a byte-order mark, once little-endian and once
    // big-endian. Each is expected to throw on both roads.
    for (const bool bigEndian : {false, true}) {
        test::WriteAll(answer, test::Utf16Packet(1000, bigEndian));
        for (const bool sax : {false, true}) {
            SCOPED_TRACE(std::string(bigEndian ? "UTF-16BE" : "UTF-16LE") +
                         (sax ? ", SAX" : ", DOM"));
            TRptReport report;
            report.UseSax = sax;
            report.DataPacketFlag = 2;
            EXPECT_THROW(report.Select(), Error);
            if (report.ClientDataSet()) {
                EXPECT_EQ(report.ClientDataSet()->RowCount(), 0);
            }
        }
    }
}

// A packet with an element of more attributes than a dataset has columns is refused before
// the answer's own parse reads it, on either road.
TEST_F(BusinessCloudTest, DataPacketOfTooManyAttributesIsRefused) {
    QByteArray row = "<ROW";
    // One ROW element with 40,000 distinct attributes, far past kMaxXmlAttributes. The error must
    // name that limit whether the select parses on DOM or SAX.
    for (int i = 0; i < 40000; ++i) row += " F" + QByteArray::number(i) + "=\"1\"";
    test::WriteAll(dir.filePath(QStringLiteral("services/rptman/rptreport.select.xml")),
                   "<DATAPACKET><ROWDATA>" + row + "/></ROWDATA></DATAPACKET>");
    for (const bool sax : {false, true}) {
        SCOPED_TRACE(sax ? "SAX" : "DOM");
        TRptReport report;
        report.UseSax = sax;
        report.DataPacketFlag = 2;
        try {
            report.Select();
            ADD_FAILURE() << "loaded";
        } catch (const Error& error) {
            EXPECT_TRUE(error.text().contains(
                QStringLiteral("more than %1 attributes").arg(kMaxXmlAttributes)))
                << error.text().left(300).toStdString();
        }
    }
}

// What a packet loads to, or why it is refused, on the packet road and on the Select road
// (whose answer is read on the DOM or the SAX road first): the same on every road.
TEST_F(BusinessCloudTest, EveryRoadGivesAPacketTheSameAnswer) {
    const QByteArray small =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><DATAPACKET Version=\"2.0\"><METADATA>"
        "<FIELDS><FIELD attrname=\"NOTE\" fieldtype=\"string\" width=\"20\"/></FIELDS>"
        "</METADATA><ROWDATA><ROW NOTE=\"a\"/><ROW NOTE=\"b\"/></ROWDATA></DATAPACKET>";
    // 12 << 20 = 12582912 bytes. One NOTE value this long must load with its full size intact.
    const qint64 longValue = qint64(12) << 20;
    // The name limit left after the names the columns packet needs for itself. With this value,
    // "most distinct names" sits exactly at kMaxXmlNames and "one name more" is one past it.
    const int names = int(kMaxXmlNames) - test::kColumnsPacketOwnNames;
    const int widest = int(kMaxXmlAttributes);
    // Enough rows of the widest width to hold names + 1 distinct names. For example, if names were
    // 1000 and widest 100, then 1001 / 100 + 1 gives 11 rows, which is 1100 attribute slots.
    const int rowsOfAllNames = (names + 1) / widest + 1;
    struct Case {
        const char* name;
        QByteArray packet;
        qsizetype rows;           // when loaded
        QString refusal;          // what the error says, when refused
        // -1 means the case has no NOTE column to measure.
        qsizetype noteSize = -1;  // the first row's NOTE, where it has one
    };
    // Each limit is paired with a case just inside it and one just past it. The cases are the
    // nesting depth of 256 and 257, attributes per element, and distinct names, so an off-by-one
    // on any road shows up.
    const Case cases[] = {
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF" + small, 2, {}, 1},
        {"12 MB value", test::LongValuePacket(longValue), 1, {}, longValue},
        {"256 levels", test::NestedPacket(256), 1, {}},
        {"257 levels", test::NestedPacket(257), 0, XmlTooDeepMessage()},
        {"widest row", test::ColumnsPacket(2, widest, widest), 2, {}},
        {"one attribute more", test::ColumnsPacket(2, widest + 1, widest + 1), 0,
         QStringLiteral("more than %1 attributes").arg(widest)},
        // Rows of the widest that use every name.
        {"most distinct names",
         test::ColumnsPacket(rowsOfAllNames, widest, names),
         rowsOfAllNames,
         {}},
        {"one name more", test::ColumnsPacket(rowsOfAllNames, widest, names + 1), 0,
         QStringLiteral("more than %1 distinct names").arg(kMaxXmlNames)},
    };
    const QString answer = dir.filePath(QStringLiteral("services/rptman/rptreport.select.xml"));
    for (const Case& c : cases) {
        test::WriteAll(answer, c.packet);
        // Both outcomes are checked. A load must be expected and give the right row count and NOTE
        // size. A throw must be expected and contain the refusal text. The ASSERT inside returns
        // only from this lambda.
        const auto check = [&c](const std::function<const TDataPacketTable*()>& load) {
            try {
                const TDataPacketTable* table = load();
                ASSERT_NE(table, nullptr);
                EXPECT_TRUE(c.refusal.isEmpty()) << "loaded";
                EXPECT_EQ(table->RowCount(), c.rows);
                if (c.noteSize >= 0) {
                    EXPECT_EQ(table->Value(0, QStringLiteral("NOTE")).size(), c.noteSize);
                }
            } catch (const Error& error) {
                EXPECT_FALSE(c.refusal.isEmpty()) << error.text().left(300).toStdString();
                EXPECT_TRUE(error.text().contains(c.refusal))
                    << error.text().left(300).toStdString();
            }
        };
        {
            SCOPED_TRACE(std::string(c.name) + ", packet road");
            // The packet road loads the bytes directly into a fresh table, without any HTTP
            // request or Response parse.
            TDataPacketTable table;
            check([&] {
                LoadDataPacketAnswer(c.packet, table);
                return &table;
            });
        }
        for (const bool sax : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (sax ? ", Select on SAX" : ", Select on DOM"));
            TRptReport report;
            report.UseSax = sax;
            report.DataPacketFlag = 2;
            check([&] {
                report.Select();
                // On the Select road the table is the dataset the report keeps. It is null when
                // nothing was loaded, which the ASSERT in check catches.
                return report.ClientDataSet().get();
            });
        }
    }
}

TEST_F(BusinessCloudTest, DebugDumpsOnlyInDebugModeAndPrivate) {
    // The dump folder for an empty name. Old get.xml and post.xml are removed first so that the
    // existence checks see only this test's files.
    const QString folder = DiagnosticDumpPath(QString());
    for (const char* name : {"get.xml", "post.xml"}) QFile::remove(folder + QLatin1String(name));
    TRNVDoc doc;
    doc.SetLoginGuid(QStringLiteral("{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}"));
    ASSERT_NO_THROW(doc.Insert());
    // With DebugMode at its default, an insert must not write a dump.
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("post.xml")));

    DebugMode = 2;
    ASSERT_NO_THROW(doc.Insert());
    // DebugMode is reset before the asserts below. A failing ASSERT returns early and would
    // otherwise leave debug mode on for later tests.
    DebugMode = 0;
    for (const char* name : {"get.xml", "post.xml"}) {
        const QString path = folder + QLatin1String(name);
        ASSERT_TRUE(QFile::exists(path)) << name;
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        // Only the owner bits rw may be set, so 0600, with nothing for group or others.
        EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
    }
    const QByteArray post = test::ReadAll(folder + QStringLiteral("post.xml"));
    // Skips the two byte-order-mark bytes and reads the rest as UTF-16 code units. For example, a
    // 102-byte file gives 50 characters.
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(post.constData() + 2),
                                            (post.size() - 2) / 2);
    EXPECT_TRUE(post.startsWith("\xFF\xFE"));
    EXPECT_TRUE(text.contains(QStringLiteral("<URL>") + cloud.BaseUrl() +
                              QStringLiteral("jsp/docman.jsp?loginguid=")));
    EXPECT_TRUE(text.contains(QStringLiteral("</Data><URL>"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("</URL></Request>"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("AAAAAAAA"))) << text.toStdString();
}

TEST_F(BusinessCloudTest, ClosedPortFailsTheAction) {
    TRNVDoc doc;
    // A loopback port with nothing listening, so the connection fails before any request reaches
    // the local cloud.
    doc.SetServerBase(QStringLiteral("http://127.0.0.1:%1").arg(test::UnusedLoopbackPort()));
    try {
        doc.Select();
        FAIL() << "no error";
    } catch (const Error& error) {
        // The failure text begins with BizText(105), BizText(100) and a carriage return, followed
        // by the transport's own message.
        EXPECT_TRUE(error.text().startsWith(BizText(105) + BizText(100) + u'\r'))
            << error.text().toStdString();
    }
    EXPECT_TRUE(cloud.ServicePosts().isEmpty());
}

}  // namespace
}  // namespace portlex
