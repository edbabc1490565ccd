/*
 * Tests how a document request is rendered, framed and posted, and how its answer is unframed:
 * first through the free functions, then end to end against a LocalCloud on loopback. RenderedData
 * and TTestPosted drive FillRequestNode over every property kind, and the answer tests feed
 * UnframeDocumentAnswer byte strings built by hand. The DocumentPosterTest fixture starts the
 * cloud, records each request and service post body under a mutex, points a TDocRequestPoster at
 * it and captures what OnAnswer receives. Answer writes the file the cloud returns for the
 * undocheckout action, and each poster test then checks the posted query and body, the diagnostic
 * dumps, or the failure raised.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zip.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <stdexcept>

#include "business/documents/doc_request_answer.h"
#include "business/documents/doc_request_poster.h"
#include "business/documents/rnv_doc.h"
#include "business/xml_dom.h"
#include "cloud/cloud_framing.h"
#include "cloud/local_cloud.h"
#include "foundation/diagnostic_dump.h"
#include "foundation/error.h"
#include "foundation/http_errors.h"
#include "tests/common/long_answer.h"
#include "tests/common/loopback_port.h"
#include "tests/common/qt_printers.h"
#include "tests/common/test_environment.h"
#include "tests/common/test_files.h"

// The document request poster: the request it renders, the bytes it posts, how it reads the
// answer, and the whole road against the local cloud with the real HTTP client.
namespace portlex {
namespace {

using test::ReadAll;
using test::WriteAll;

// A class with one property of every kind the request renders, and a list of its own kind.
#define PORTLEX_TEST_POSTED_PROPS(P, A) \
    P(Id, Integer)                      \
    P(Big, Int64)                       \
    P(Ratio, Float)                     \
    P(Price, Currency)                  \
    P(Label, AnsiString)                \
    P(Title, WideString)                \
    P(Mark, Char)                       \
    P(Done, Boolean)                    \
    P(Node, List)

class TTestPosted : public TBizObject {
    PORTLEX_BIZ_CLASS(TTestPosted, TBizObject, PORTLEX_TEST_POSTED_PROPS)
};
PORTLEX_BIZ_DEFINE_CLASS(TTestPosted, TBizObject, PORTLEX_TEST_POSTED_PROPS)

// The Data element's content as the request renders it at level 1.
QString RenderedData(TBizObject& object) {
    // The request renders into an existing Data element of a minimal document, as it would inside
    // a full request.
    const TXmlDocPtr doc = ParseXmlDocument("<Request><Data></Data></Request>");
    FillRequestNode(object, ChildElement(RootElement(doc), QStringLiteral("Data")), 1);
    QString text = XmlDocumentText(doc);
    const qsizetype start = text.indexOf(QLatin1String("<Data>")) + 6;
    const qsizetype end = text.indexOf(QLatin1String("</Data>"));
    // The content between the tags is cut from the serialised text, and +6 skips "<Data>". If that
    // tag is missing, indexOf gives -1 and start becomes 5, below 6. An empty element serialised
    // as "<Data/>" therefore yields an empty string.
    return start >= 6 && end >= start ? text.mid(start, end - start) : QString();
}

// Only the non-zero DocId and the non-empty DocName appear, under lower-case names, in that order.
TEST(DocumentRequestTest, DocumentWithIdAndNameSendsJustThose) {
    TRNVDoc doc;
    doc.DocId = 5;
    doc.DocName = QStringLiteral("a.dwg");
    EXPECT_EQ(RenderedData(doc), QStringLiteral("<docid>5</docid><docname>a.dwg</docname>"));
}

TEST(DocumentRequestTest, ValuesByKindAndZerosLeftOut) {
    TTestPosted object;
    EXPECT_EQ(RenderedData(object), QString()) << "zero, empty and Boolean values send nothing";

    object.Id = -3;
    object.Big = 5000000000;
    object.Ratio = 0.1;
    object.Price = TCurrency::FromDouble(-2.25);
    object.Label = QStringLiteral("a<b&c");
    object.Title = QStringLiteral("图纸");
    object.Mark = QChar(u'x');
    object.Done = true;
    // Text is escaped ('<' and '&' become entities), element names are the lower-cased property
    // names, and Done is missing although it is set.
    EXPECT_EQ(RenderedData(object),
              QStringLiteral("<id>-3</id><big>5000000000</big><ratio>0.1</ratio>"
                             "<price>-2.25</price><label>a&lt;b&amp;c</label>"
                             "<title>图纸</title><mark>x</mark>"));
}

// Root is level 1, so ids 2 to 4 appear and id 5 does not. The list under id 4 that holds id 5 is
// left out entirely, without even an empty nodes element. The property Node renders as a nodes
// element whose items are node elements.
TEST(DocumentRequestTest, ListsRenderedDownToTheThirdLevel) {
    // A chain of five objects, each the single item of the one above's list.
    TTestPosted root;
    root.Id = 1;
    TBizObject* parent = &root;
    for (int id = 2; id <= 5; ++id) {
        auto item = std::make_unique<TTestPosted>();
        item->Id = id;
        // Every object in the chain is a TTestPosted, so the cast that reaches its Node list
        // holds.
        auto& list = static_cast<TTestPosted*>(parent)->Node;
        list = std::make_unique<TBizList>();
        // Add returns the stored item, which becomes the parent of the next link.
        parent = list->Add(std::move(item));
    }
    // An empty list next to the chain sends nothing.
    static_cast<TTestPosted*>(parent)->Node = std::make_unique<TBizList>();
    EXPECT_EQ(
        RenderedData(root),
        QStringLiteral("<id>1</id><nodes><node><id>2</id><nodes><node><id>3</id>"
                       "<nodes><node><id>4</id></node></nodes></node></nodes></node></nodes>"));
}

// --- the answer ---

QByteArray Zipped(const QByteArray& content) { return cloud::ZipOneEntry(content).value(); }

// A frame is a 0x03 start marker, a flag byte, the payload and a closing 0x03. Flag 2 marks a ZIP
// to unpack, while 0 and 1 mean plain text. Bytes around the frame are ignored, and the payload
// runs to the last 0x03, so it may itself hold the marker. When no 0x03 follows the flag, the
// payload is empty.
TEST(DocumentAnswerTest, Unframing) {
    const QByteArray zipped = Zipped("zipped text");
    const struct {
        const char* what;
        QByteArray answer;
        QByteArray payload;
    } cases[] = {
        {"plain", QByteArray("\x03\x01hello\x03", 8), "hello"},
        {"flag 0 is plain", QByteArray("\x03\x00hello\x03", 8), "hello"},
        {"zipped", "\x03\x02" + zipped + "\x03", "zipped text"},
        {"bytes before and after", "<html>\x03\x01hi\x03</html>", "hi"},
        {"up to the last marker",
         "\x03\x01"
         "a\x03"
         "b\x03"
         "c",
         "a\x03"
         "b"},
        {"no closing marker", "\x03\x01hello", ""},
        {"marker alone", "\x03", ""},
        {"marker and flag", "\x03\x02", ""},
        {"flag then the closing marker", "\x03\x02\x03", ""},
    };
    // The explicit length of 8 in the first two cases keeps the zero flag byte, which a C string
    // would end at.
    for (const auto& c : cases) {
        EXPECT_EQ(UnframeDocumentAnswer(c.answer), c.payload) << c.what;
        // None of these is headless, since each holds the start marker.
        EXPECT_FALSE(IsHeadlessDocumentAnswer(c.answer)) << c.what;
    }
}

// An empty answer and one with no 0x03 at all raise Errors with different texts. Only the second
// is headless, the kind the poster test below saves as a dump.
TEST(DocumentAnswerTest, FailuresCarryTheirTexts) {
    const struct {
        const char* what;
        QByteArray answer;
        QString text;
        bool headless;
    } cases[] = {
        {"empty", QByteArray(), QStringLiteral("返回的数据字节数为0！\r"), false},
        {"no start marker", "<html>busy</html>",
         QStringLiteral("返回的数据没有起始标志符") + QChar(0x03) + QStringLiteral("!\r"), true},
    };
    for (const auto& c : cases) {
        try {
            UnframeDocumentAnswer(c.answer);
            ADD_FAILURE() << c.what << ": no failure";
        } catch (const Error& e) {
            EXPECT_EQ(e.text(), c.text) << c.what;
        }
        EXPECT_EQ(IsHeadlessDocumentAnswer(c.answer), c.headless) << c.what;
    }
    // A flag-2 payload that is not a ZIP raises rather than being returned as it is.
    EXPECT_THROW(UnframeDocumentAnswer("\x03\x02not a zip\x03"), Error);
    // A ZIP holds 0x03 bytes of its own ("PK\x03\x04"): without the closing marker the
    // payload ends inside the archive and does not unpack.
    EXPECT_THROW(UnframeDocumentAnswer("\x03\x02" + Zipped("text")), Error);
}

// --- against the local cloud ---

// Names of the archive's entries.
QList<QByteArray> EntryNames(const QByteArray& archive) {
    QList<QByteArray> names;
    zip_error_t error;
    zip_error_init(&error);
    // The buffer source borrows the bytes (freep 0); on success zip_close frees the source along
    // with the archive, so it is freed by hand only when opening fails.
    zip_source_t* source =
        zip_source_buffer_create(archive.constData(), zip_uint64_t(archive.size()), 0, &error);
    zip_t* zip = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    // A buffer that is not a ZIP gives an empty list rather than a failure.
    if (zip == nullptr) {
        if (source) zip_source_free(source);
        return names;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        // ZIP_FL_ENC_RAW returns each name's bytes as stored, without conversion.
        names.append(zip_get_name(zip, zip_uint64_t(i), ZIP_FL_ENC_RAW));
    }
    zip_close(zip);
    return names;
}

mode_t ModeOf(const QString& path) {
    struct stat info {};
    // Only the permission bits are kept; 0 when stat fails, so a missing dump never compares equal
    // to 0600.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 0777 : 0;
}

// Its middle, GUID-77, is searched for in every cloud log line to check the GUID never reaches a
// log.
constexpr const char* kGuid = "{6F2A-GUID-77}";

class DocumentPosterTest : public ::testing::Test {
  protected:
    // dir is declared before cloud and so is built first, which the cloud's data path inside it
    // needs.
    DocumentPosterTest() : cloud(dir.filePath(QStringLiteral("cloud"))) {
        // The log callbacks may run on the cloud's server threads, so appends take logMutex, and
        // the test reads logLines under the same lock.
        cloud.SetRequestLog([this](const cloud::CloudRequest& request) {
            std::lock_guard lock(logMutex);
            logLines.append(cloud::RequestLogLine(request));
        });
        cloud.SetServicePostLog([this](const cloud::ServicePost& post) {
            std::lock_guard lock(logMutex);
            logLines.append(post.body);
        });
        cloud.Start();
        poster.ServerBase = cloud.BaseUrl();
        poster.ServicePath = QStringLiteral("docman.jsp");
        poster.LoginGuid = QLatin1String(kGuid);
        // Records the text, document and kind handed on, so tests can check what
        // PostDocumentRequest passed to the handler.
        poster.OnAnswer = [this](const QString& text, TRNVDoc& document, quint8 kind) {
            answers.append(text);
            answeredDoc = &document;
            answeredKind = kind;
        };
        doc.DocId = 5;
        doc.DocName = QStringLiteral("a.dwg");
        // Dumps left from an earlier test would spoil the existence and content checks, so they
        // are removed first.
        for (const char* name : {"postcad.xml", "rnvdoc-undocheckout-get.xml", "NoHead.data"}) {
            QFile::remove(DiagnosticDumpPath(QLatin1String(name)));
        }
    }

    // The cloud answers the rnvdoc undocheckout service call with this file's contents.
    void Answer(const QByteArray& text) {
        WriteAll(dir.filePath(QStringLiteral("cloud/services/docman/rnvdoc.undocheckout.xml")),
                 text);
    }

    QTemporaryDir dir;
    cloud::LocalCloud cloud;
    std::mutex logMutex;
    QStringList logLines;
    TDocRequestPoster poster;
    TRNVDoc doc;
    QStringList answers;
    TRNVDoc* answeredDoc = nullptr;
    int answeredKind = -1;
};

TEST_F(DocumentPosterTest, PostsTheRequestAndHandsOnTheAnswer) {
    Answer("<Response>已撤销</Response>");
    // The last argument reaches OnAnswer unchanged as its kind.
    PostDocumentRequest(poster, doc, QStringLiteral("undocheckout"), 17);

    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0], QStringLiteral("<Response>已撤销</Response>"));
    EXPECT_EQ(answeredDoc, &doc);
    EXPECT_EQ(answeredKind, 17);

    const QList<cloud::CloudRequest> requests = cloud.Requests();
    ASSERT_EQ(requests.size(), 1);
    const cloud::CloudRequest& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    // The request goes to ServicePath under /jsp/ on the server base, with the GUID, class id and
    // action as query parameters.
    EXPECT_EQ(request.path, "/jsp/docman.jsp");
    EXPECT_EQ(request.Param("loginguid"), kGuid);
    EXPECT_EQ(request.Param("classid"), "rnvdoc");
    EXPECT_EQ(request.Param("action"), "undocheckout");

    // Flag byte 2, then a ZIP whose one entry "0" holds FF FE and the UTF-16LE text.
    ASSERT_FALSE(request.body.isEmpty());
    EXPECT_EQ(request.body.at(0), '\x02');
    const QByteArray archive = request.body.mid(1);
    EXPECT_EQ(EntryNames(archive), QList<QByteArray>{"0"});
    // Unpacking is bounded at 1 MiB.
    const QByteArray content = cloud::UnzipFirstEntry(archive, 1 << 20).value_or(QByteArray());
    ASSERT_TRUE(content.startsWith("\xFF\xFE"));
    // An even size after the two-byte mark means the text is whole UTF-16 units.
    ASSERT_EQ(content.size() % 2, 0);
    QString text;
    for (qsizetype i = 2; i < content.size(); i += 2) {
        // Each pair of bytes is one little-endian unit: low byte first, high byte shifted left by
        // 8.
        text += QChar(char16_t(quint8(content[i]) | quint8(content[i + 1]) << 8));
    }
    EXPECT_EQ(text, QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n"
                                   "<Request><Data><docid>5</docid><docname>a.dwg</docname></Data>"
                                   "</Request>\r\n"));

    // The login GUID reaches no log line of the cloud, neither plain nor encoded.
    std::lock_guard lock(logMutex);
    // Checked as non-empty so that the loop below inspects at least one line.
    ASSERT_FALSE(logLines.isEmpty());
    for (const QString& line : logLines) {
        EXPECT_FALSE(line.contains(QLatin1String("GUID-77"))) << line.toStdString();
    }
}

TEST_F(DocumentPosterTest, DebugDumpsSaveRequestAndAnswer) {
    Answer("<Response>ok</Response>");
    PostDocumentRequest(poster, doc, QStringLiteral("undocheckout"), 17);
    EXPECT_FALSE(QFileInfo::exists(DiagnosticDumpPath(QStringLiteral("postcad.xml"))))
        << "no dumps while they are off";

    poster.DebugDumps = true;
    PostDocumentRequest(poster, doc, QStringLiteral("undocheckout"), 17);
    const QString request = DiagnosticDumpPath(QStringLiteral("postcad.xml"));
    const QString answer = DiagnosticDumpPath(QStringLiteral("rnvdoc-undocheckout-get.xml"));
    // The request document as built, before its encoding name is swapped.
    EXPECT_TRUE(ReadAll(request).startsWith("<?xml version=\"1.0\" encoding=\"GBK\"?>"));
    EXPECT_TRUE(ReadAll(request).contains("<docid>5</docid><docname>a.dwg</docname>"));
    EXPECT_EQ(ReadAll(answer), "<Response>ok</Response>") << "unframed and unpacked";
    // Both dumps are readable and writable by their owner only.
    EXPECT_EQ(ModeOf(request), 0600u);
    EXPECT_EQ(ModeOf(answer), 0600u);
}

TEST_F(DocumentPosterTest, AnswerWithoutStartMarkerIsSavedAndFails) {
    Answer("<Response>ok</Response>");
    // The fault makes the cloud answer docman.jsp without the 0x03 start marker.
    cloud.AddFault({cloud::CloudFault::Kind::NoStartMarker, QStringLiteral("docman.jsp")});
    try {
        PostDocumentRequest(poster, doc, QStringLiteral("undocheckout"), 17);
        FAIL() << "no failure";
    } catch (const Error& e) {
        EXPECT_EQ(e.text(),
                  QStringLiteral("返回的数据没有起始标志符") + QChar(0x03) + QStringLiteral("!\r"));
    }
    const QString dump = DiagnosticDumpPath(QStringLiteral("NoHead.data"));
    EXPECT_FALSE(ReadAll(dump).isEmpty());
    // The answer saved as NoHead.data has no 0x03 byte, since no frame marker was sent.
    EXPECT_FALSE(ReadAll(dump).contains('\x03'));
    EXPECT_EQ(ModeOf(dump), 0600u);
    // OnAnswer is never called for an answer that fails.
    EXPECT_TRUE(answers.isEmpty());
}

TEST_F(DocumentPosterTest, ZippedAnswerWithoutEndMarkerFails) {
    Answer("<Response>ok</Response>");
    // Without the closing marker the payload ends at a 0x03 inside the ZIP, so the archive does
    // not unpack.
    cloud.AddFault({cloud::CloudFault::Kind::NoEndMarker, QStringLiteral("docman.jsp")});
    EXPECT_THROW(PostDocumentRequest(poster, doc, QStringLiteral("undocheckout"), 17), Error);
    EXPECT_TRUE(answers.isEmpty());
}

TEST_F(DocumentPosterTest, TransportFailuresPassOn) {
    cloud.AddFault({cloud::CloudFault::Kind::Status, QStringLiteral("docman.jsp"), 500});
    try {
        PostDocumentRequest(poster, doc, QStringLiteral("undocheckout"), 17);
        FAIL() << "no failure";
    } catch (const HttpProtocolError& e) {
        // A 500 status reaches the caller as HttpProtocolError carrying that code.
        EXPECT_EQ(e.replyCode(), 500);
    }

    // Nothing listens on an unused loopback port, so the connection is refused and Error is
    // raised.
    poster.ServerBase = QStringLiteral("http://127.0.0.1:%1/").arg(test::UnusedLoopbackPort());
    EXPECT_THROW(PostDocumentRequest(poster, doc, QStringLiteral("undocheckout"), 17), Error)
        << "a closed port";

    // A host with user information is refused before anything goes out.
    cloud.ClearRequests();
    poster.ServerBase = QStringLiteral("http://allowed:1@127.0.0.1:%1/").arg(cloud.port());
    EXPECT_THROW(PostDocumentRequest(poster, doc, QStringLiteral("undocheckout"), 17), Error);
    EXPECT_TRUE(cloud.Requests().isEmpty());
    EXPECT_TRUE(answers.isEmpty());
}

// An answer far longer than any service answer may be is read only up to the bound.
TEST_F(DocumentPosterTest, OversizedAnswerStopsAtTheBound) {
    constexpr std::int64_t kBound = 1 << 20;
    // The bound is set to 1 MiB through the settings while the page streams 256 MiB in chunks.
    // sent counts the bytes the page wrote, and StopsAtTheBound judges from it whether reading
    // stopped near the bound.
    test::WriteSettings({QStringLiteral("http/max_service_answer_bytes=%1").arg(kBound)});
    const auto sent = std::make_shared<std::atomic<std::int64_t>>(0);
    cloud.AddPage(QStringLiteral("docman.jsp"), [sent](const httplib::Request&,
                                                       httplib::Response& response) {
        test::AnswerLong(response, test::LongAnswerForm::Chunked, std::int64_t(256) << 20, sent);
    });
    EXPECT_TRUE(test::StopsAtTheBound(
        [&] { PostDocumentRequest(poster, doc, QStringLiteral("undocheckout"), 17); },
        test::LongAnswerForm::Chunked, *sent, kBound));
    EXPECT_TRUE(answers.isEmpty());
    // The settings are reset so the bound does not reach later tests.
    test::WriteSettings({});
}

TEST_F(DocumentPosterTest, HostileActionStaysOneQueryValueAndOneDumpName) {
    poster.DebugDumps = true;
    // The action holds a parent reference, a CRLF with a header line, and a query separator with a
    // second parameter.
    const QString action = QStringLiteral("../x\r\nX-Evil: 1&classid=other");
    PostDocumentRequest(poster, doc, action, 17);

    const cloud::CloudRequest request = cloud.Requests().last();
    // The whole action arrives as one query value, so classid stays rnvdoc and no X-Evil header is
    // received.
    EXPECT_EQ(request.Param("action"), action.toUtf8());
    EXPECT_EQ(request.Param("classid"), "rnvdoc");
    EXPECT_TRUE(request.Header("X-Evil").isEmpty());
    // The dump keeps to the diagnostics folder: "/" becomes "$".
    const QString dump =
        DiagnosticDumpPath(QStringLiteral("rnvdoc-..$x\r\nX-Evil: 1&classid=other-get.xml"));
    EXPECT_TRUE(ReadAll(dump).startsWith("<?xml")) << "the cloud's empty answer";
    // Removed here because the fixture clears only its three fixed dump names.
    QFile::remove(dump);
}

TEST_F(DocumentPosterTest, FailingAnswerHandlerPassesOn) {
    Answer("<Response>ok</Response>");
    // The exception from OnAnswer reaches the caller with its own type, not wrapped in Error.
    poster.OnAnswer = [](const QString&, TRNVDoc&, quint8) {
        throw std::logic_error("handler failed");
    };
    EXPECT_THROW(PostDocumentRequest(poster, doc, QStringLiteral("undocheckout"), 17),
                 std::logic_error);
}

}  // namespace
}  // namespace portlex
