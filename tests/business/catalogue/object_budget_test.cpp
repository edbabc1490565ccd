#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>

#include "business/catalogue/business_classes.h"
#include "business/documents/rnv_doc.h"
#include "business/login/login_user.h"
#include "business/object_budget.h"
#include "business/sax_loader.h"
#include "foundation/error.h"
#include "tests/common/fake_message_box_ui.h"
#include "tests/common/qt_printers.h"
#include "tests/common/test_environment.h"
#include "tests/common/test_files.h"
#include "tests/common/usual_documents.h"

// The memory budget of the objects built from one answer or one cache file, with the real
// business classes: what a large login holds loads and round-trips through the cache file,
// while answers and files that would build far more are refused on every road.
namespace portlex {
namespace {

struct Road {
    const char* name;
    bool sax;
    qsizetype threadedFrom;  // answers of at least this size are parsed on a thread
};
const Road kRoads[] = {
    {"DOM", false, 0},
    {"SAX", true, qsizetype(1) << 40},
    {"threaded SAX", true, 0},
};

class ObjectBudgetTest : public ::testing::Test {
  protected:
    ObjectBudgetTest() {
        RegisterBusinessClasses();
        test::WriteSettings({QStringLiteral("login/client_cache_folder=") + dir.path()});
    }
    ~ObjectBudgetTest() override {
        SetSaxThreadedFromBytes(threadedFrom);
        test::WriteSettings({});
    }

    // Loads the answer into a login user on the road, as a login does.
    static void LoadLogin(TLoginUser& user, const Road& road, const QByteArray& answer) {
        SetSaxThreadedFromBytes(road.threadedFrom);
        user.UseSax = road.sax;
        user.RequestKind = kKindSelect;
        user.ParseAnswer(answer);
        user.LoadResponse(kKindSelect);
    }

    // Loads on the DOM road an answer past the budget: refused before its document is built.
    static void ExpectDocumentNotBuilt(const QByteArray& answer) {
        TLoginUser user;
        try {
            LoadLogin(user, kRoads[0], answer);
            ADD_FAILURE() << "the document was built";
        } catch (const Error& error) {
            EXPECT_TRUE(error.text().contains(QLatin1String(kMaxAnswerObjectBytes.key)))
                << error.text().toStdString();
        }
        EXPECT_FALSE(user.DataNode());
    }

    // The cache file of user "ann", made of these bytes.
    QString WriteCacheFile(const QByteArray& bytes) {
        TLoginUser probe;
        probe.UserId = QStringLiteral("ann");
        probe.SetCachePaths();
        test::WriteAll(probe.CacheFile, bytes);
        return probe.CacheFile;
    }

    QTemporaryDir dir;
    const qsizetype threadedFrom = SaxThreadedFromBytes();
};

// 4.8 MB of empty document items would take more than 2 GB: each road refuses the answer
// (under a quarter of the default budget, which keeps the test quick).
TEST_F(ObjectBudgetTest, AnswerOfEmptyItemsPastTheBudgetIsRefusedOnEveryRoad) {
    test::WriteSettings({QStringLiteral("business/max_answer_object_bytes=268435456")});
    const QByteArray answer = test::LoginAnswer(QByteArray("<doc/>").repeated(800000));
    for (const Road& road : kRoads) {
        SCOPED_TRACE(road.name);
        TLoginUser user;
        try {
            LoadLogin(user, road, answer);
            ADD_FAILURE() << "loaded " << user.DocOfTemplate->Count() << " documents";
        } catch (const Error& error) {
            EXPECT_TRUE(error.text().contains(QLatin1String(kMaxAnswerObjectBytes.key)))
                << error.text().toStdString();
        }
    }
}

// A large real login: 100,000 documents with their usual values fit the default budget on the
// streaming roads; the DOM road, whose document counts too, loads a quarter of them in a quarter
// of the budget.
TEST_F(ObjectBudgetTest, AnswerOfAHundredThousandDocumentsLoadsOnEveryRoad) {
    struct Case {
        const Road& road;
        int documents;
        const char* budget;  // empty: the default
    };
    const Case cases[] = {
        {kRoads[0], 25000, "268435456"}, {kRoads[1], 100000, ""}, {kRoads[2], 100000, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.road.name);
        test::WriteSettings(
            {QStringLiteral("business/max_answer_object_bytes=") + QLatin1String(c.budget)});
        TLoginUser user;
        LoadLogin(user, c.road, test::LoginAnswer(test::UsualDocuments(1, c.documents)));
        ASSERT_EQ(user.DocOfTemplate->Count(), c.documents);
        auto* last = ListItemAs<TRNVDoc>(*user.DocOfTemplate, c.documents - 1);
        EXPECT_EQ(last->DocId, c.documents);
        EXPECT_EQ(last->DocName, QStringLiteral("图纸-%1.dwg").arg(c.documents));
        EXPECT_EQ(last->CRC32, -12345);
    }
}

// The README states what the default budget holds on the DOM road: 115,000 documents with
// their usual values load, here scaled to an eighth of the documents in an eighth of the
// budget (the charge per document is the same).
TEST_F(ObjectBudgetTest, DomRoadHoldsWhatTheReadmeStates) {
    test::WriteSettings({QStringLiteral("business/max_answer_object_bytes=%1")
                             .arg(platform::SettingBytes(kMaxAnswerObjectBytes) / 8)});
    constexpr int kDocuments = 115000 / 8;
    TLoginUser user;
    LoadLogin(user, kRoads[0], test::LoginAnswer(test::UsualDocuments(100001, kDocuments)));
    ASSERT_EQ(user.DocOfTemplate->Count(), kDocuments);
    EXPECT_EQ(ListItemAs<TRNVDoc>(*user.DocOfTemplate, kDocuments - 1)->DocId, 100000 + kDocuments);
}

// On the DOM road the parsed document shares the budget: an answer whose document alone
// would take more is refused before it is built, whether its nodes are tiny elements, tiny
// elements each followed by a text (a node of its own), the attributes of a few (an
// attribute and its value take more than an empty element), or long texts, comments and CDATA
// sections, whatever they hold.
TEST_F(ObjectBudgetTest, DocumentPastTheBudgetIsNotBuilt) {
    test::WriteSettings({QStringLiteral("business/max_answer_object_bytes=16777216")});
    struct Case {
        const char* name;
        QByteArray node;
        int count;
    };
    const Case cases[] = {
        {"tiny elements", "<a/>", 200000},
        {"tiny elements each followed by a text", "<a/>x", 100000},
        {"attributes", "<a b=\"1\" c=\"1\" d=\"1\" e=\"1\" f=\"1\" g=\"1\" h=\"1\" i=\"1\"/>",
         12000},
        {"attributes, single quotes", "<a b='1' c='1' d='1' e='1' f='1' g='1' h='1' i='1'/>",
         12000},
        // Few nodes, whose content takes the memory.
        {"comments of 1,000 bytes", "<!--" + QByteArray(993, 'c') + "-->", 20000},
        {"texts of 1,000 bytes", "<a/>" + QByteArray(996, 'x'), 20000},
        {"attribute values of 1,000 bytes", "<a b=\"" + QByteArray(991, 'v') + "\"/>", 20000},
        // A construct ends at its own end, not at a ">" inside it.
        {"comments holding > then <", "<!--> <" + QByteArray(990, 'c') + "-->", 20000},
        {"CDATA holding > then <", "<![CDATA[> <" + QByteArray(985, 'c') + "]]>", 20000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectDocumentNotBuilt("<?xml version=\"1.0\"?><Response><Data>" +
                               c.node.repeated(c.count) + "</Data></Response>");
        // A tenth of it fits, with the documents it names.
        TLoginUser user;
        LoadLogin(user, kRoads[0],
                  "<Response><Data>" + c.node.repeated(c.count / 10) + "<docoftemplates>" +
                      QByteArray("<doc/>").repeated(1000) + "</docoftemplates></Data></Response>");
        EXPECT_EQ(user.DocOfTemplate->Count(), 1000);
    }
}

// A document libxml2 converts to UTF-8 (declared in a legacy code page, or UTF-16) builds texts
// larger than its bytes: it is refused before it is built, and a tenth of it still loads.
TEST_F(ObjectBudgetTest, ConvertedDocumentIsChargedForTheTextsItBuilds) {
    test::WriteSettings({QStringLiteral("business/max_answer_object_bytes=16777216")});
    const auto latin1 = [](const QString& text) { return text.toLatin1(); };
    const auto utf16 = [](const QString& text) {
        QByteArray bytes("\xff\xfe");
        for (const QChar c : text)
            bytes.append(char(c.unicode() & 0xff)).append(char(c.unicode() >> 8));
        return bytes;
    };
    struct Case {
        const char* encoding;
        std::function<QByteArray(const QString&)> encode;
        QString comment;  // twice (Latin-1) or one and a half times (UTF-16) its bytes in UTF-8
        int count;
    };
    const Case cases[] = {
        {"ISO-8859-1", latin1, QString(993, QChar(0xe9)), 12000},
        {"UTF-16", utf16, QString(496, QChar(0x4e2d)), 14000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoding);
        const auto answer = [&c](int comments, const QString& rest) {
            return c.encode(
                QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?><Response><Data>")
                    .arg(QLatin1String(c.encoding)) +
                (QStringLiteral("<!--") + c.comment + QStringLiteral("-->")).repeated(comments) +
                rest + QStringLiteral("</Data></Response>"));
        };
        ExpectDocumentNotBuilt(answer(c.count, {}));
        TLoginUser user;
        LoadLogin(user, kRoads[0],
                  answer(c.count / 10, QStringLiteral("<docoftemplates>") +
                                           QStringLiteral("<doc/>").repeated(1000) +
                                           QStringLiteral("</docoftemplates>")));
        EXPECT_EQ(user.DocOfTemplate->Count(), 1000);
    }
}

// The budget is the setting's byte count, charged per document by what its class costs; what
// is not a positive number leaves the default.
TEST_F(ObjectBudgetTest, BudgetIsTheSettingsByteCount) {
    const qint64 perDocument = TObjectBudget::ObjectBytes(TRNVDoc::StaticClassInfo());
    ASSERT_GT(perDocument, qint64(sizeof(TRNVDoc)));
    // Room for 1000 documents, with a quarter more for their lists and the element names.
    const QString budget = QString::number(1000 * perDocument * 5 / 4);
    struct Case {
        QString setting;
        int documents;
        bool loads;
    };
    const Case cases[] = {
        {budget, 1000, true},
        {budget, 1500, false},
        {QStringLiteral("0"), 5000, true},
        {QStringLiteral("-5"), 5000, true},
        {QStringLiteral("lots"), 5000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            QStringLiteral("%1, %2 documents").arg(c.setting).arg(c.documents).toStdString());
        test::WriteSettings({QStringLiteral("business/max_answer_object_bytes=") + c.setting});
        const QByteArray answer = test::LoginAnswer(QByteArray("<doc/>").repeated(c.documents));
        for (const Road& road : kRoads) {
            SCOPED_TRACE(road.name);
            TLoginUser user;
            if (c.loads) {
                LoadLogin(user, road, answer);
                EXPECT_EQ(user.DocOfTemplate->Count(), c.documents);
            } else {
                EXPECT_THROW(LoadLogin(user, road, answer), Error);
            }
        }
    }
}

// Lists the writer writes read back, however many documents carry few values.
TEST_F(ObjectBudgetTest, CacheOfThinDocumentsRoundTrips) {
    struct Case {
        const char* name;
        int documents;
        bool threeValues;
    };
    const Case cases[] = {{"30,000 with their id", 30000, false},
                          {"120,000 with three values", 120000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLoginUser user;
        user.UserId = QStringLiteral("ann");
        for (int id = 1; id <= c.documents; ++id) {
            auto doc = std::make_unique<TRNVDoc>();
            doc->DocId = id;
            if (c.threeValues) {
                doc->DocName = QStringLiteral("d%1.dwg").arg(id);
                doc->Rev = 3;
            }
            user.DocOfCADTemplate->Add(std::move(doc));
        }
        user.SaveClientCache();
        TLoginUser next;
        next.UserId = QStringLiteral("ann");
        next.LoadClientCache(kKindSelect, true);
        EXPECT_FALSE(QFileInfo::exists(user.CacheFile + QStringLiteral(".bad")));
        ASSERT_NE(next.CachedUser, nullptr);
        TBizList& read = *next.CachedUser->DocOfCADTemplate;
        ASSERT_EQ(read.Count(), c.documents);
        auto* last = ListItemAs<TRNVDoc>(read, c.documents - 1);
        EXPECT_EQ(last->DocId, c.documents);
        EXPECT_EQ(last->DocName,
                  c.threeValues ? QStringLiteral("d%1.dwg").arg(c.documents) : QString());
    }
}

// 10.8 MB of scrambled XML naming 900,000 documents would take 2.5 GB: the file is refused
// (under a quarter of the default budget, which keeps the test quick) and set aside once, and
// the login goes on without a cache.
TEST_F(ObjectBudgetTest, XmlCacheOfTooManyItemsIsSetAside) {
    test::WriteSettings({QStringLiteral("login/client_cache_folder=") + dir.path(),
                         QStringLiteral("business/max_answer_object_bytes=268435456")});
    const QString text =
        QStringLiteral("<?xml version=\"1.0\"?><Response><Data><docofcadtemplates>") +
        QStringLiteral("<doc/>").repeated(900000) +
        QStringLiteral("</docofcadtemplates></Data></Response>");
    QByteArray scrambled(text.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = char16_t(text[i].unicode() + 7);
        scrambled[2 * i] = char(unit & 0xFF);
        scrambled[2 * i + 1] = char(unit >> 8);
    }
    ASSERT_GT(scrambled.size(), 10 << 20);
    const QString file = WriteCacheFile(scrambled);
    test::FakeMessageBoxUi boxes;
    TLoginUser user;
    user.UserId = QStringLiteral("ann");
    user.LoadClientCache(kKindSelect, false);
    EXPECT_EQ(user.CachedUser, nullptr);
    EXPECT_EQ(user.ClientCacheOfSys->Count(), 0);
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(test::ReadAll(file + QStringLiteral(".bad")), scrambled);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_TRUE(boxes.shown[0].text.contains(QLatin1String(kMaxAnswerObjectBytes.key)));
    // Set aside once: the next login reads no cache and shows nothing.
    TLoginUser again;
    again.UserId = QStringLiteral("ann");
    again.LoadClientCache(kKindSelect, false);
    EXPECT_EQ(again.CachedUser, nullptr);
    EXPECT_EQ(boxes.shown.size(), 1u);
}

}  // namespace
}  // namespace portlex
