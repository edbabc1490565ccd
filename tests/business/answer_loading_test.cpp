/*
 * Runs the same answer texts through the DOM road and the streaming road, the latter also forced
 * onto its threaded parser. It compares what is raised, which ids and values land on the sample
 * business objects, and which notifications and handlers fire. Load sets the object's road and
 * request kind, overrides the threaded-parse threshold for the call, and returns the raised text.
 * Dump renders every property, lists included, so whole object trees compare as one string.
 * Further suites cover DOM-only item loading and XML checks, streaming-only behaviour, a large
 * answer loaded alike on both streaming roads, and the class lookup tables.
 */
#include <gtest/gtest.h>

#include <libxml/tree.h>

#include <limits>

#include "business/biz_class_registry.h"
#include "business/biz_texts.h"
#include "business/hash_class.h"
#include "business/sax_loader.h"
#include "foundation/data_transfer_form.h"
#include "foundation/error.h"
#include "foundation/sys_vars.h"
#include "foundation/xml_reading.h"
#include "tests/business/sample_classes.h"
#include "tests/common/qt_printers.h"
#include "tests/common/recording_notification_hub.h"
#include "tests/common/usual_documents.h"

// Answer loading on both roads: error checks, what lands where, and where the roads differ.
namespace portlex {
namespace {

using test::TRNVApp;
using test::TRNVDoc;
using test::TRNVFdr;
using test::TRNVUser;

// The streaming road parses on a thread beside the loading from a size on; `SaxThreaded`
// takes that road whatever the size.
enum class Road { Dom, Sax, SaxThreaded };

// Gives the parameterised test names their suffix. `default` covers SaxThreaded.
std::string RoadName(const ::testing::TestParamInfo<Road>& info) {
    switch (info.param) {
        case Road::Dom:
            return "Dom";
        case Road::Sax:
            return "Sax";
        default:
            return "SaxThreaded";
    }
}

// Wraps `inner` in a Response root after a UTF-8 declaration.
QByteArray Answer(const QByteArray& inner) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Response>" + inner + "</Response>";
}

QByteArray ErrorAnswer(const QByteArray& message, const QByteArray& id, const QByteArray& type) {
    return Answer("<error><message>" + message + "</message><id>" + id + "</id><type>" + type +
                  "</type></error>");
}

// Parses and loads as an action of that kind does; the raised text, or empty.
QString Load(TBizObject& object, Road road, quint8 kind, const QByteArray& answer) {
    object.UseSax = road != Road::Dom;
    object.RequestKind = kind;
    const qsizetype threadedFrom = SaxThreadedFromBytes();
    // 0 sends every answer to the threaded parser and the maximum sends none. The Dom road gets
    // the maximum too, though it does not stream.
    SetSaxThreadedFromBytes(road == Road::SaxThreaded ? 0 : std::numeric_limits<qsizetype>::max());
    QString raised;
    try {
        object.ParseAnswer(answer);
        // LoadResponse runs only when ParseAnswer raised nothing.
        object.LoadResponse(kind);
    } catch (const Error& error) {
        // Only Error is caught. Any other exception leaves Load and fails the test.
        raised = error.text();
    }
    // Restored after the catch, so a raised Error cannot leave the threshold changed for later
    // tests.
    SetSaxThreadedFromBytes(threadedFrom);
    return raised;
}

// Every property of the object and of the items of its lists, as text.
QString Dump(TBizObject& object) {
    // The format is Class{name=value;...branch=b}. A list prints its items inside brackets, and a
    // null list prints as [].
    QString text = object.ClassName() + u'{';
    for (const TPropEntry& entry : object.GetPropertyNames()) {
        text += entry.name + u'=';
        if (entry.info->kind == PropKind::List) {
            TBizList* list = PropList(object, *entry.info).get();
            text += u'[';
            for (int i = 0; list != nullptr && i < list->Count(); ++i) text += Dump(*list->At(i));
            text += u']';
        } else {
            text += PropText(object, *entry.info);
        }
        text += u';';
    }
    return text + QStringLiteral("branch=") + object.Branch() + u'}';
}

QString DumpList(TBizList* list) {
    QString text;
    for (int i = 0; list != nullptr && i < list->Count(); ++i) text += Dump(*list->At(i));
    return text;
}

class AnswerLoadingTest : public ::testing::TestWithParam<Road> {
  protected:
    void SetUp() override {
        test::RegisterSampleClasses();
        // SessionEndOnlyLogsOutOnTheDomRoad sets the global, so each test starts from logged out.
        LoggedIn = false;
    }
    // The prefix of every unreadable-answer error. The parser's own message follows the carriage
    // return.
    const QString unreadable = BizText(kTextAnswerUnreadable) + u'\r';
};

TEST_P(AnswerLoadingTest, ErrorAnswers) {
    const Road road = GetParam();
    const bool dom = road == Road::Dom;
    struct Case {
        const char* name;
        QByteArray answer;
        // For prefix cases the parser's message follows the text, so only its start can be fixed.
        QString text;  // exact text, or the start of it when `prefixOnly`
        bool prefixOnly;
        int errorId;
    };
    // Only type 2 appends the extra error text. A blank-padded id is still read as 12. Where the
    // roads differ, the DOM road raises the unreadable text with id -1, and the streaming road
    // raises the message with id 0.
    const Case cases[] = {
        {"70031 of type 2", ErrorAnswer("m", "70031", "2"),
         QStringLiteral("m") + BizText(kTextError70031) + QStringLiteral("\r<&>"), false, 70031},
        {"70031 of type 1", ErrorAnswer("m", "70031", "1"), QStringLiteral("m"), false, 70031},
        {"blanks around the id", ErrorAnswer("m", " 12 ", "1"), QStringLiteral("m"), false, 12},
        // An error without a message is raised with its id, never loaded as data.
        {"empty message", ErrorAnswer("", "5", "1"), BizText(kTextServerErrorNoMessage).arg(5),
         false, 5},
        {"id not a number", ErrorAnswer("m", "x1", "1"), dom ? unreadable : QStringLiteral("m"),
         dom, dom ? -1 : 0},
        // An error element without an id is an error on the streaming road too.
        {"no id", Answer("<error><message>m</message></error>"),
         dom ? unreadable : QStringLiteral("m"), dom, dom ? -1 : 0},
        {"not XML", "<Response><Data>", unreadable, true, -1},
        {"empty answer", "", unreadable, true, -1},
        {"document type refused",
         "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e \"boom\">]><r><Data><docname>&e;"
         "</docname></Data></r>",
         unreadable, true, -1},
        {"external entity refused",
         "<?xml version=\"1.0\"?><!DOCTYPE r SYSTEM \"file:///etc/passwd\"><r><Data/></r>",
         unreadable, true, -1},
        {"too deep", Answer("<Data>" + QByteArray("<a>").repeated(300) + "</Data>"), unreadable,
         true, -1},
    };
    for (const Case& c : cases) {
        TRNVDoc doc;
        const QString raised = Load(doc, road, kKindSelect, c.answer);
        if (c.prefixOnly) {
            EXPECT_TRUE(raised.startsWith(c.text)) << c.name << ": " << raised.toStdString();
            // A raised text longer than the prefix shows that the parser's message was appended.
            EXPECT_GT(raised.size(), c.text.size()) << c.name << ": the parser's message";
        } else {
            EXPECT_EQ(raised, c.text) << c.name;
        }
        EXPECT_EQ(doc.ErrorId, c.errorId) << c.name;
        // No case loads data from an error answer.
        EXPECT_TRUE(doc.DocName.isEmpty()) << c.name;
    }
}

TEST_P(AnswerLoadingTest, SessionEndOnlyLogsOutOnTheDomRoad) {
    LoggedIn = true;
    TRNVDoc doc;
    int stopped = 0;
    // Counts the calls and raises. Load still returns "bye", so the handler's Error does not
    // replace the message.
    TerminateMessageThread = [&] {
        ++stopped;
        throw Error(QStringLiteral("ignored"));
    };
    EXPECT_EQ(Load(doc, GetParam(), kKindSelect, ErrorAnswer("bye", "20011", "1")),
              QStringLiteral("bye"));
    // Only the DOM road logs out. The streaming roads leave LoggedIn true and never stop the
    // thread.
    EXPECT_EQ(LoggedIn, GetParam() != Road::Dom);
    EXPECT_EQ(stopped, GetParam() == Road::Dom ? 1 : 0);
    // Both globals are reset so later tests see no handler and no login.
    TerminateMessageThread = nullptr;
    LoggedIn = false;
}

TEST_P(AnswerLoadingTest, ListPropertiesLoadIntoTheObject) {
    TRNVUser user;
    user.AppOfSys = std::make_unique<TBizList>();
    // Dump shows just the two answered items, so this placeholder must have been dropped.
    user.AppOfSys->Add(std::make_unique<TRNVApp>());  // replaced by the answer's items
    const QByteArray answer = Answer(
        "<Data><userid>u1</userid><username>Ann &amp; Bob</username><deptid>12</deptid>"
        "<dept_id>12</dept_id>"
        "<score>2.5</score><appofsyss><app><appid>1</appid><appname>Word</appname>"
        "<suffix>.doc</suffix></app><app><appid>2</appid><appname>文</appname></app></appofsyss>"
        "<bizobjcompbranch>b1</bizobjcompbranch></Data>");
    ASSERT_EQ(Load(user, GetParam(), kKindSelect, answer), QString());
    // The entity in the user name is decoded. Properties the answer lacks, such as userpass and
    // the second app's suffix, are empty. The branch comes from bizobjcompbranch.
    EXPECT_EQ(Dump(user),
              QStringLiteral("TRNVUser{userid=u1;username=Ann & Bob;userpass=;deptid=12;"
                             "dept_id=12;appofsys=[TRNVApp{appid=1;appname=Word;suffix=.doc;"
                             "branch=}TRNVApp{appid=2;appname=文;suffix=;branch=}];score=2.5;"
                             "branch=b1}"));
}

// A name is a property of one class and not of another: the owner's and its items' names
// must not be mixed up, however the names alternate.
TEST_P(AnswerLoadingTest, NamesResolvePerClass) {
    // The folder-level docname and the doc-level fdrname and note are ignored. The folder takes
    // its values from the elements after its list.
    TRNVFdr fdr;
    const QByteArray answer = Answer(
        "<Data><docname>not the folder's</docname><docs><doc><docname>a</docname>"
        "<fdrname>not the doc's</fdrname><note>x</note></doc><doc><fdrname>-</fdrname>"
        "<docname>b</docname></doc></docs><fdrname>F</fdrname><note>n</note></Data>");
    ASSERT_EQ(Load(fdr, GetParam(), kKindSelect, answer), QString());
    EXPECT_EQ(fdr.FdrName, QStringLiteral("F"));
    EXPECT_EQ(fdr.Note, QStringLiteral("n"));
    // Neither doc has a note property, so the note inside the first doc appears nowhere.
    EXPECT_EQ(DumpList(fdr.Doc.get()),
              QStringLiteral("TRNVDoc{docid=0;docname=a;rev=0;weight=0;price=0;memo=;parentid=;"
                             "parenttype=;docattachofdoc=[];branch=}TRNVDoc{docid=0;docname=b;"
                             "rev=0;weight=0;price=0;memo=;parentid=;parenttype=;"
                             "docattachofdoc=[];branch=}"));
}

TEST_P(AnswerLoadingTest, ResultListsGrowAcrossAnswers) {
    TRNVUser user;
    const QByteArray answer = Answer(
        "<Data><apps><app><appid>1</appid><appname>a</appname></app><app><appid>2</appid>"
        "</app></apps></Data>");
    // kKindSelectAll appends to ResultList, so two loads of two items give four.
    ASSERT_EQ(Load(user, GetParam(), kKindSelectAll, answer), QString());
    ASSERT_EQ(Load(user, GetParam(), kKindSelectAll, answer), QString());
    ASSERT_NE(user.ResultList(), nullptr);
    const QString one = QStringLiteral(
        "TRNVApp{appid=1;appname=a;suffix=;branch=}TRNVApp{appid=2;appname=;suffix=;branch=}");
    EXPECT_EQ(DumpList(user.ResultList().get()), one + one);
}

TEST_P(AnswerLoadingTest, ParseNotificationsAndEvents) {
    test::RecordingNotificationHub hub;
    // A non-zero handle is set for the run and cleared at the end of the test.
    MainWindowHandle = 5;
    const bool sax = GetParam() != Road::Dom;
    struct Case {
        const char* name;
        QByteArray answer;
        std::vector<qint64> codes;
        QStringList events;
    };
    // Only the streaming roads fire parse end after a value fails to convert. The DOM road stops
    // at the error.
    const Case cases[] = {
        {"loaded",
         Answer("<Data><rev>2</rev></Data>"),
         {kNotifyParseBegins, kNotifyParseEnded},
         {"begin", "end"}},
        {"value that does not convert", Answer("<Data><rev>two</rev></Data>"),
         sax ? std::vector<qint64>{kNotifyParseBegins, kNotifyParseFailed, kNotifyParseEnded}
             : std::vector<qint64>{kNotifyParseBegins, kNotifyParseFailed},
         sax ? QStringList{"begin", "error", "end"} : QStringList{"begin", "error"}},
    };
    for (const Case& c : cases) {
        hub.sent.clear();
        TRNVDoc doc;
        QStringList events;
        doc.OnParseBegin() = [&](TBizObject&) { events.append(QStringLiteral("begin")); };
        doc.OnParseEnd() = [&](TBizObject&) { events.append(QStringLiteral("end")); };
        doc.OnParseError() = [&](TBizObject&, const QString& text) {
            // The error handler receives the same unreadable prefix that is raised.
            EXPECT_TRUE(text.startsWith(BizText(kTextAnswerUnreadable) + u'\r'));
            events.append(QStringLiteral("error"));
        };
        Load(doc, GetParam(), kKindSelect, c.answer);
        EXPECT_EQ(hub.Codes(kTransferNotifyMessage), c.codes) << c.name;
        EXPECT_EQ(events, c.events) << c.name;
    }
    MainWindowHandle = 0;
}

// A parse-end handler that raises reaches the caller on every road, also after a failed parse
// (its failure then takes the place of the parse's).
TEST_P(AnswerLoadingTest, RaisingParseEndHandlerReachesTheCaller) {
    const bool sax = GetParam() != Road::Dom;
    for (const QByteArray& answer :
         {Answer("<Data><rev>2</rev></Data>"), Answer("<Data><rev>two</rev></Data>")}) {
        TRNVDoc doc;
        doc.OnParseEnd() = [](TBizObject&) { throw Error(QStringLiteral("end handler failed")); };
        const QString raised = Load(doc, GetParam(), kKindSelect, answer);
        // Only the first answer's rev converts, so only it parses cleanly.
        const bool parsed = answer.contains("<rev>2");
        // The streaming roads fire parse end even after a failure, so the handler's Error becomes
        // the raised text.
        if (sax || parsed) {
            EXPECT_TRUE(raised.endsWith(QStringLiteral("end handler failed")))
                << raised.toStdString();
        } else {
            // The DOM road fires no parse end after a failed load.
            EXPECT_TRUE(raised.startsWith(unreadable)) << raised.toStdString();
            EXPECT_FALSE(raised.contains(QStringLiteral("end handler")));
        }
    }
}

// SelectRef builds each item's path from the asking folder. ParentId "1\5" plus FdrId 7 gives
// "1\5\7", and ParentType "1" gains "\2". The answer's own zz and 9 are replaced.
TEST_P(AnswerLoadingTest, SelectRefGivesItemsTheAskingFoldersPath) {
    TRNVFdr fdr;
    fdr.FdrId = 7;
    fdr.ParentId = QStringLiteral("1\\5");
    fdr.ParentType = QStringLiteral("1");
    ASSERT_EQ(Load(fdr, GetParam(), kKindSelectRef,
                   Answer("<Data><docs><doc><docid>3</docid><parentid>zz</parentid>"
                          "<parenttype>9</parenttype></doc></docs></Data>")),
              QString());
    ASSERT_EQ(fdr.ResultList()->Count(), 1);
    auto* doc = static_cast<TRNVDoc*>(fdr.ResultList()->At(0));
    EXPECT_EQ(doc->DocId, 3);
    EXPECT_EQ(doc->ParentId, QStringLiteral("1\\5\\7"));
    EXPECT_EQ(doc->ParentType, QStringLiteral("1\\2"));
}

// Every TEST_P of this suite runs once on each of the three roads.
INSTANTIATE_TEST_SUITE_P(Roads, AnswerLoadingTest,
                         ::testing::Values(Road::Dom, Road::Sax, Road::SaxThreaded), RoadName);

// An item class whose constructor gives its values, and a holder of a list of them.
#define PORTLEX_TEST_STAMP_PROPS(P, A) \
    P(StampId, Integer)                \
    P(Label, WideString)               \
    P(Memo, AnsiString)                \
    P(Price, Currency)                 \
    P(Score, Float)

// Its constructor gives non-empty values, so a test can show that the DOM road empties those its
// answer does not give.
class TRNVStamp : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVStamp, TBizObject, PORTLEX_TEST_STAMP_PROPS)
  public:
    TRNVStamp() {
        StampId = 7;
        Label = QStringLiteral("new");
        Memo = QStringLiteral("m");
        Price = TCurrency::FromDouble(1.5);
        Score = 2.5;
    }
};
PORTLEX_BIZ_DEFINE_CLASS(TRNVStamp, TBizObject, PORTLEX_TEST_STAMP_PROPS)

#define PORTLEX_TEST_STAMP_HOLDER_PROPS(P, A) \
    P(HolderId, Integer)                      \
    P(Stamp, List)

class TRNVStampHolder : public TBizObject {
    // Holds a list property Stamp whose items are TRNVStamp.
    PORTLEX_BIZ_CLASS(TRNVStampHolder, TBizObject, PORTLEX_TEST_STAMP_HOLDER_PROPS)
};
PORTLEX_BIZ_DEFINE_CLASS(TRNVStampHolder, TBizObject, PORTLEX_TEST_STAMP_HOLDER_PROPS)

class DomRoadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::RegisterSampleClasses();
        // The two extra classes must be registered before an answer names them.
        RegisterBizClass(TRNVStamp::StaticClassInfo());
        RegisterBizClass(TRNVStampHolder::StaticClassInfo());
    }
};

// An item's values come from the first child element of each property's name, prefixed or
// not, among any other children; a value its element does not give is emptied, whatever the
// item's class gave it when made.
TEST_F(DomRoadTest, ItemValuesComeFromTheirElementsOrAreEmptied) {
    // Stamp 0 skips `other` and reads the prefixed label, and its price is emptied. Stamp 1 takes
    // the first of two labels and has its id emptied. The empty stamp 2 has all its values
    // emptied.
    TRNVStampHolder holder;
    ASSERT_EQ(Load(holder, Road::Dom, kKindSelect,
                   Answer("<Data><stamps>"
                          "<stamp><other>x</other><score>4.5</score><stampid>1</stampid>"
                          "<p:label xmlns:p=\"urn:p\">given</p:label><memo>a</memo></stamp>"
                          "<stamp><label>first</label><price>2</price><label>second</label>"
                          "</stamp><stamp/></stamps></Data>")),
              QString());
    ASSERT_EQ(holder.Stamp->Count(), 3);
    const auto stamp = [&holder](int i) -> TRNVStamp& {
        return dynamic_cast<TRNVStamp&>(*holder.Stamp->At(i));
    };
    EXPECT_EQ(stamp(0).StampId, 1);
    EXPECT_EQ(stamp(0).Label, QStringLiteral("given"));
    EXPECT_EQ(stamp(0).Memo, QStringLiteral("a"));
    EXPECT_EQ(stamp(0).Price, TCurrency{});
    EXPECT_EQ(stamp(0).Score, 4.5);
    EXPECT_EQ(stamp(1).StampId, 0);
    EXPECT_EQ(stamp(1).Label, QStringLiteral("first"));
    EXPECT_EQ(stamp(1).Price, TCurrency::FromDouble(2));
    EXPECT_EQ(stamp(1).Memo, QString());
    EXPECT_EQ(stamp(2).StampId, 0);
    EXPECT_EQ(stamp(2).Label, QString());
    EXPECT_EQ(stamp(2).Memo, QString());
    EXPECT_EQ(stamp(2).Score, 0);
}

// The walk over a result item's properties ends at its first list property unless the owner
// loads its result items' lists: the values listed after that property keep what the item was
// made with, and the list is loaded when asked.
TEST_F(DomRoadTest, ResultItemWalkEndsAtTheFirstListUnlessListsAreLoaded) {
    // The folder's note is only read when item lists load; otherwise it keeps the empty value the
    // item was made with.
    const QByteArray answer = Answer(
        "<Data><fdrs><fdr><fdrid>3</fdrid><note>after the list</note><docs><doc><docid>4</docid>"
        "</doc></docs></fdr></fdrs></Data>");
    for (const bool loadLists : {false, true}) {
        SCOPED_TRACE(loadLists);
        TRNVFdr owner;
        owner.LoadResultItemLists = loadLists;
        ASSERT_EQ(Load(owner, Road::Dom, kKindSelectAll, answer), QString());
        ASSERT_EQ(owner.ResultList()->Count(), 1);
        auto& fdr = dynamic_cast<TRNVFdr&>(*owner.ResultList()->At(0));
        EXPECT_EQ(fdr.FdrId, 3);
        EXPECT_EQ(fdr.Note, loadLists ? QStringLiteral("after the list") : QString());
        // Without loaded lists Doc may be null, so a null list counts as 0.
        EXPECT_EQ(fdr.Doc ? fdr.Doc->Count() : 0, loadLists ? 1 : 0);
    }
}

// The nodes counted from an answer's bytes before it is parsed are never fewer than the parse
// makes, text runs included, whether blanks are dropped (answers) or kept (data packets).
TEST_F(DomRoadTest, NodeEstimateCoversEveryParsedNode) {
    // ParseXmlDocument drops blanks, as for answers, and ReadOutsideXml keeps them, as for
    // packets. The estimate must cover both counts.
    struct Case {
        const char* name;
        QByteArray xml;
        bool exact;  // the estimate is the count
    };
    const Case cases[] = {
        {"elements each followed by a text", "<r>" + QByteArray("<doc/>x").repeated(50) + "</r>",
         true},
        {"mixed content with blanks", "<r>x<a/> <a/> <a> </a>y\n<b/>\n</r>", false},
        {"blanks kept by xml:space", "<r xml:space=\"preserve\"> <a/> <a/> </r>", false},
        {"comments, instructions and sections",
         "<r>a<!-- \" > -->b<?pi \" ?>c<![CDATA[<a/> ]]>d</r>", false},
        {"attributes in either quotes", "<r a=\"1\" b='2'><c d=\"x>y\" e='&amp;'/>t</r>", true},
        {"references in a text", "<r>a&amp;b&#20013;c<a/>&lt;</r>", true},
        {"usual documents", test::LoginAnswer(test::UsualDocuments(1, 20)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 estimate = EstimateXmlNodes(c.xml).nodes;
        const qint64 answerNodes = NodeCount(ParseXmlDocument(c.xml));
        XmlReadFailure failure;
        QString message;
        const TXmlDocPtr withBlanks(ReadOutsideXml(c.xml, nullptr, failure, message), xmlFreeDoc);
        ASSERT_TRUE(withBlanks) << message.toStdString();
        const qint64 packetNodes = NodeCount(withBlanks);
        EXPECT_GE(estimate, packetNodes);
        EXPECT_GE(estimate, answerNodes);
        if (c.exact) {
            // In the exact cases there are no blank-only texts, so the count with blanks kept
            // equals the estimate.
            EXPECT_EQ(estimate, packetNodes);
        }
    }
}

// An answer libxml2 converts is charged for what its texts become; one it reads as the UTF-8
// it is, by its texts as written.
TEST_F(DomRoadTest, ReadAsUtf8WhereLibxml2ConvertsNothing) {
    // Declared UTF-8 in either case, a UTF-8 byte-order mark or no declaration at all reads as
    // UTF-8. Any other declared encoding or UTF-16 does not, even when it is declared after 8 KiB
    // of blanks.
    struct Case {
        const char* name;
        QByteArray xml;
        bool asUtf8;
    };
    const Case cases[] = {
        {"no declaration", "<r>\xe4\xb8\xad</r>", true},
        {"declared UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r/>", true},
        {"declared utf-8", "<?xml version='1.0' encoding='utf-8'?><r/>", true},
        {"UTF-8 byte-order mark", "\xef\xbb\xbf<r/>", true},
        {"declared ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r/>", false},
        {"declared GBK", "<?xml version=\"1.0\" encoding=\"GBK\"?><r/>", false},
        {"ISO-8859-1 declared after 8 KiB of blanks",
         "<?xml version=\"1.0\"" + QByteArray(8192, ' ') + "encoding=\"ISO-8859-1\"?><r/>", false},
        {"UTF-8 declared after 8 KiB of blanks",
         "<?xml version=\"1.0\"" + QByteArray(8192, ' ') + "encoding=\"UTF-8\"?><r/>", true},
        {"UTF-16LE byte-order mark", QByteArray("\xff\xfe<\0r\0/\0>\0", 10), false},
        {"UTF-16BE without byte-order mark", QByteArray("\0<\0?\0x\0m\0l\0 ", 12), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(XmlReadAsUtf8(c.xml), c.asUtf8);
    }
}

TEST_F(DomRoadTest, DataNodeKeepsItsDocument) {
    TRNVDoc doc;
    ASSERT_EQ(Load(doc, Road::Dom, kKindSelect, Answer("<Data><docname>first</docname></Data>")),
              QString());
    // The reference keeps the first answer's document alive after the next load replaces it.
    const TXmlNodeRef kept = doc.DataNode();
    ASSERT_EQ(Load(doc, Road::Dom, kKindSelect, Answer("<Data><docname>next</docname></Data>")),
              QString());
    EXPECT_EQ(NodeText(ChildElement(kept.node, QStringLiteral("docname"))),
              QStringLiteral("first"));
    QString value;
    // Property reads follow the newest answer while the kept node still shows the first.
    doc.GetPropertyAsVariant(QStringLiteral("docname"), value);
    EXPECT_EQ(value, QStringLiteral("next"));
    // An answer that does not parse leaves the last answer's data element in place.
    for (const QByteArray& bad : {QByteArray("not xml"), Answer(QByteArray())}) {
        EXPECT_FALSE(Load(doc, Road::Dom, kKindSelect, bad).isEmpty());
        ASSERT_TRUE(doc.DataNode());
        EXPECT_EQ(NodeText(ChildElement(doc.DataNode().node, QStringLiteral("docname"))),
                  QStringLiteral("next"));
    }
}

class SaxRoadTest : public ::testing::TestWithParam<Road> {
  protected:
    void SetUp() override { test::RegisterSampleClasses(); }
};

// The character reference splits deptid into three pieces. They must be joined before conversion
// to give 123.
TEST_P(SaxRoadTest, TextArrivingInPiecesIsCollectedFirst) {
    TRNVUser user;
    // Character references split the text into several pieces.
    ASSERT_EQ(Load(user, GetParam(), kKindSelect,
                   Answer("<Data><deptid>1&#50;3</deptid><username>a&amp;b</username></Data>")),
              QString());
    EXPECT_EQ(user.DeptId, 123);
    EXPECT_EQ(user.UserName, QStringLiteral("a&b"));
    TRNVDoc doc;
    EXPECT_EQ(Load(doc, GetParam(), kKindSelect, ErrorAnswer("one &amp; two", "3", "1")),
              QStringLiteral("one & two"));
}

// Element names match in any case, and an item under any element of a list takes that list's
// class. An unregistered class in a SelectAll answer is raised as unreadable together with its
// element name.
TEST_P(SaxRoadTest, ItemClassesComeFromElementNames) {
    TRNVUser user;
    ASSERT_EQ(Load(user, GetParam(), kKindSelect,
                   Answer("<Data><appofsyss><App><APPNAME>x</APPNAME></App><other>"
                          "<appname>y</appname></other></appofsyss></Data>")),
              QString());
    ASSERT_EQ(user.AppOfSys->Count(), 2);
    EXPECT_EQ(static_cast<TRNVApp*>(user.AppOfSys->At(0))->AppName, QStringLiteral("x"));
    EXPECT_EQ(user.AppOfSys->At(1)->ClassName(), QStringLiteral("TRNVApp"));

    TRNVFdr fdr;
    EXPECT_EQ(Load(fdr, GetParam(), kKindSelectAll,
                   Answer("<Data><widgets><widget><a>1</a></widget></widgets></Data>")),
              BizText(kTextAnswerUnreadable) + QStringLiteral("\r未注册的类：widget"));
}

// Tree items go to TreeList and have their ParentId emptied, whatever the folder or the answer
// gave.
TEST_P(SaxRoadTest, TreeItemsLoseTheirPaths) {
    TRNVFdr fdr;
    fdr.ParentId = QStringLiteral("1");
    ASSERT_EQ(Load(fdr, GetParam(), kKindSelectH,
                   Answer("<Data><docs><doc><docid>3</docid><parentid>zz</parentid></doc>"
                          "</docs></Data>")),
              QString());
    ASSERT_EQ(fdr.TreeList()->Count(), 1);
    EXPECT_EQ(static_cast<TRNVDoc*>(fdr.TreeList()->At(0))->DocId, 3);
    EXPECT_EQ(static_cast<TRNVDoc*>(fdr.TreeList()->At(0))->ParentId, QString());
}

// An answer of many documents, large enough to cross several of the threaded road's batches,
// one of them with a text longer than a batch; `tail` follows the documents.
QByteArray ManyDocs(int count, int badRevAt, const QByteArray& tail) {
    QByteArray docs;
    for (int i = 0; i < count; ++i) {
        docs += "<doc><docid>" + QByteArray::number(i) + "</docid><docname>plan " +
                QByteArray::number(i) + " &amp; notes</docname><rev>" +
                (i == badRevAt ? QByteArray("bad") : QByteArray::number(i % 7)) + "</rev><weight>" +
                QByteArray::number(i % 100) + ".5</weight><memo><![CDATA[" +
                QByteArray(i == 100 ? 300 * 1024 : i % 90, 'm') + "]]></memo></doc>";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Response><Data><docs>" + docs + tail;
}

// Both streaming roads load the same objects from a large answer, and stop the same way when
// the loading or the parser fails part-way: what was loaded so far is kept.
TEST_P(SaxRoadTest, LargeAnswersLoadAlikeOnBothStreamingRoads) {
    struct Case {
        const char* name;
        QByteArray answer;
        QString raised;  // the start of the raised text
        int items;
    };
    const QString unreadable = BizText(kTextAnswerUnreadable) + u'\r';
    const Case cases[] = {
        {"whole", ManyDocs(7000, -1, "</docs></Data></Response>"), QString(), 7000},
        // The bad number stops the loading; what follows it is never read, even a fault.
        {"bad number", ManyDocs(7000, 3500, "<unclosed></Data></Response>"),
         unreadable + QStringLiteral("'bad' is not a valid number for rev"), 3501},
        {"cut short", ManyDocs(7000, -1, "").chopped(30), unreadable, 7000},
    };
    for (const Case& c : cases) {
        // Above 1 MiB even the Sax road would thread by default, but Load sets its threshold to
        // the maximum.
        ASSERT_GT(c.answer.size(), 1024 * 1024) << c.name;  // threaded by default too
        TRNVFdr direct;
        // The plain streaming road is the baseline. For the Sax parameter the test compares that
        // road with itself.
        const QString directRaised = Load(direct, Road::Sax, kKindSelectAll, c.answer);
        TRNVFdr fdr;
        const QString raised = Load(fdr, GetParam(), kKindSelectAll, c.answer);
        EXPECT_EQ(raised, directRaised) << c.name;
        EXPECT_TRUE(raised.startsWith(c.raised)) << c.name << ": " << raised.toStdString();
        EXPECT_EQ(raised.isEmpty(), c.raised.isEmpty()) << c.name;
        ASSERT_NE(fdr.ResultList(), nullptr) << c.name;
        EXPECT_EQ(fdr.ResultList()->Count(), c.items) << c.name;
        EXPECT_EQ(DumpList(fdr.ResultList().get()), DumpList(direct.ResultList().get())) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, SaxRoadTest, ::testing::Values(Road::Sax, Road::SaxThreaded),
                         RoadName);

TEST(ClassLookupTest, FindRegisteredClassCandidates) {
    test::RegisterSampleClasses();
    // The case expecting "TRNVtrnvuser" stands for a lookup that raises instead of returning.
    const std::tuple<const char*, bool, const char*> cases[] = {
        {"DocOfSubDraw", true, "TRNVdoc"}, {"docs", false, "TRNVdoc"},
        {"appofsys", true, "TRNVapp"},     {"docattachofdoc", true, "TRNVdocattach"},
        {"rptkindss", false, "Trptkinds"}, {"TRNVUser", true, "TRNVtrnvuser"},
    };
    for (const auto& [name, keepPlural, expected] : cases) {
        if (QLatin1String(expected) == QLatin1String("TRNVtrnvuser")) {
            EXPECT_THROW(TBizObject::FindRegisteredClass(QLatin1String(name), keepPlural), Error);
            continue;
        }
        EXPECT_EQ(TBizObject::FindRegisteredClass(QLatin1String(name), keepPlural),
                  QLatin1String(expected))
            << name;
    }
}

TEST(ClassLookupTest, HashTableAndClassCache) {
    THashClass table(2560);
    EXPECT_EQ(table.HashOf(QByteArray()), 0u);
    // An empty key hashes to 0.
    EXPECT_EQ(table.HashOf("abc"), 2043u);
    int first = 1, second = 2, third = 3;
    table.Add(QStringLiteral("k"), &first);
    // Adding an existing key keeps both entries, and Get returns the last one added.
    table.Add(QStringLiteral("k"), &second);
    EXPECT_EQ(table.Keys().size(), 2);
    EXPECT_EQ(table.Get(QStringLiteral("k"), false), &second);
    // Put replaces the value without adding a key.
    table.Put(QStringLiteral("k"), &third);
    EXPECT_EQ(table.Keys().size(), 2);
    EXPECT_EQ(table.Get(QStringLiteral("k"), false), &third);
    // Keys are matched by case, so "K" is not found.
    EXPECT_EQ(table.Get(QStringLiteral("K"), false), nullptr);
    try {
        // With the second argument true, a missing key raises instead of returning null.
        table.Get(QStringLiteral("missing"), true);
        FAIL();
    } catch (const Error& error) {
        EXPECT_EQ(error.text(), QStringLiteral("找不到值为 missing 的键"));
    }

    test::RegisterSampleClasses();
    EXPECT_EQ(ClassCache().BucketCount(), kClassCacheBuckets);
    // A successful lookup stores its class in the cache under the asked name.
    EXPECT_EQ(&LookupItemClass(QStringLiteral("appofsysitem")), &TRNVApp::StaticClassInfo());
    EXPECT_EQ(ClassCache().Get(QStringLiteral("appofsysitem"), false), &TRNVApp::StaticClassInfo());
    EXPECT_THROW(LookupItemClass(QStringLiteral("nothingofx")), Error);
    // A failed lookup stores nothing in the cache.
    EXPECT_EQ(ClassCache().Get(QStringLiteral("nothingofx"), false), nullptr);
}

}  // namespace
}  // namespace portlex
