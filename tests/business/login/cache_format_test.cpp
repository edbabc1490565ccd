/*
 * Checks the binary client cache that SaveUserCacheBinary writes and LoadUserCacheBinary reads,
 * with Image building expected or damaged images byte by byte. An image is a 32-bit little-endian
 * length followed by records. Each record is a name with a one-byte length, a one-byte tag and its
 * values; a list record adds an item count and a 16-bit column count, and that many column records
 * follow, each with one value per item. The tests cover the exact layout, round trips of every
 * cached list, conversion of stored values to property kinds and the skipping of unknown records.
 * They also check that damaged or oversized images raise without reading past the end or making
 * more objects than the max_answer_object_bytes budget allows.
 */
#include <gtest/gtest.h>

#include <QtEndian>

#include "business/catalogue/system_classes.h"
#include "business/login/cache_serializer.h"
#include "business/login/login_user.h"
#include "business/object_budget.h"
#include "foundation/error.h"
#include "platform/code_page.h"
#include "tests/business/login/login_test_classes.h"
#include "tests/common/child_peak_memory.h"
#include "tests/common/qt_printers.h"
#include "tests/common/test_environment.h"

// The column-wise binary form of the client cache: layout, round trips, value conversions and
// damaged images.
namespace portlex {
namespace {

using test::CacheDump;
using test::TRNVDoc;

// Builds an image by hand.
struct Image {
    QByteArray bytes;

    template <typename T>
    Image& Num(T value) {
        // Writes T in little-endian order, the order of every number in the image.
        char raw[sizeof(T)];
        qToLittleEndian<T>(value, raw);
        bytes.append(raw, sizeof(T));
        return *this;
    }
    Image& Name(const QByteArray& name) {
        // A single length byte, so the names used here stay under 256 bytes.
        bytes.append(char(name.size())).append(name);
        return *this;
    }
    Image& Tag(quint8 tag) { return Num<quint8>(tag); }
    Image& I32(qint32 v) { return Num<qint32>(v); }
    Image& Wide(const QString& text) {
        // The count is in UTF-16 units, not characters: an emoji counts 2, and each unit is
        // written as 16 bits.
        I32(qint32(text.size()));
        for (QChar c : text) Num<quint16>(c.unicode());
        return *this;
    }
    Image& Ansi(const QByteArray& text) {
        // Bytes go in as given; cases that need legacy text convert with platform::ToLegacy first.
        I32(qint32(text.size()));
        bytes.append(text);
        return *this;
    }
    Image& List(const QByteArray& name, qint32 count, quint16 columns) {
        // Tag 5 marks a top-level list record; its columns follow as separate name, tag and values
        // records.
        return Name(name).Tag(5).I32(count).Num<quint16>(columns);
    }
    QByteArray File() const {
        // Puts the body's length in front, the length word the reader checks against the bytes
        // present.
        Image head;
        head.I32(qint32(bytes.size()));
        return head.bytes + bytes;
    }
};

// Gives every cached kind of property a distinct non-zero value.
void Fill(TBizObject& object, int seed) {
    // n counts every property, cached kind or not, so each gets its own v = seed * 1000 + n; seed
    // 2 and the third property give 2003.
    int n = 0;
    for (const TPropEntry& entry : PropertyTableOf(object.ClassInfo(), false).list) {
        const TPropInfo& p = *entry.info;
        const int v = seed * 1000 + ++n;
        switch (p.kind) {
            case PropKind::Integer:
                // Odd positions are positive and even ones negative, so the sign is covered.
                FieldOf<PropKind::Integer>(object, p) = n % 2 ? v : -v;
                break;
            case PropKind::Int64:
                // Above 2^40, so a value cut to 32 bits would show.
                FieldOf<PropKind::Int64>(object, p) = (qint64(1) << 40) + v;
                break;
            case PropKind::Float:
                FieldOf<PropKind::Float>(object, p) = v + 0.25;
                break;
            case PropKind::Currency:
                FieldOf<PropKind::Currency>(object, p) = TCurrency::FromDouble(v + 0.5);
                break;
            case PropKind::AnsiString:
                // Text beyond Latin-1 in an ANSI property checks the code-page conversion both
                // ways.
                FieldOf<PropKind::AnsiString>(object, p) = QStringLiteral("文%1").arg(v);
                break;
            case PropKind::WideString:
                // The emoji takes two UTF-16 units, which Wide counts.
                FieldOf<PropKind::WideString>(object, p) = QStringLiteral("w€😀%1").arg(v);
                break;
            default:
                break;
        }
    }
}

class CacheFormatTest : public ::testing::Test {
  protected:
    void SetUp() override { test::RegisterLoginTestClasses(); }
};

TEST_F(CacheFormatTest, OneSettingGivesTheDocumentedLayout) {
    TLoginUser user;
    user.UserId = QStringLiteral("u");
    auto conf = std::make_unique<TRNVSysConf>();
    conf->ConfName = QStringLiteral("a");
    conf->ConfValue = QStringLiteral("b");
    user.SysConf->Add(std::move(conf));

    // UserId as wide text (tag 4), then the sysconf list with one item and two columns, each
    // column followed by its single value.
    Image expected;
    expected.Name("UserId").Tag(4).Wide(QStringLiteral("u"));
    expected.List("sysconf", 1, 2);
    expected.Name("ConfName").Tag(4).Wide(QStringLiteral("a"));
    expected.Name("ConfValue").Tag(4).Wide(QStringLiteral("b"));
    // Comparing hex makes a mismatch readable in the test output.
    EXPECT_EQ(SaveUserCacheBinary(user).toHex(), expected.File().toHex());
}

// Every list the cache keeps, with every kind of column, a zero item between two full ones.
void FillEveryCachedList(TLoginUser& user) {
    user.UserId = QStringLiteral("Ann");
    user.EntId = -3;
    user.UseSpace = TCurrency::FromDouble(12.5);
    for (const QString& name : CachedListNames()) {
        const TPropInfo* prop = FindPropInfo(user.ClassInfo(), name);
        ASSERT_NE(prop, nullptr) << name.toStdString();
        const TBizClassInfo& itemClass = FindCacheItemClass(name);
        std::unique_ptr<TBizList>& list = PropList(user, *prop);
        // Items come from each list's registered cache item class, so FindCacheItemClass and the
        // property tables must agree for every name CachedListNames returns.
        for (int seed : {1, 0, 2}) {
            auto item = std::unique_ptr<TBizObject>(itemClass.create());
            if (seed != 0) Fill(*item, seed);
            list->Add(std::move(item));
        }
    }
}

TEST_F(CacheFormatTest, EveryCachedListClassRoundTrips) {
    TLoginUser user;
    FillEveryCachedList(user);
    const QByteArray image = SaveUserCacheBinary(user);
    TLoginUser read;
    LoadUserCacheBinary(read, image);
    EXPECT_EQ(CacheDump(read), CacheDump(user));
    EXPECT_EQ(read.SysConf->At(0)->ClassName(), QStringLiteral("TRNVSysConf"));
    EXPECT_EQ(read.ClientCacheOfSys->At(2)->ClassName(), QStringLiteral("TClientCache"));
    // Saving what was read gives the same bytes, so the order of records and columns is fixed.
    EXPECT_EQ(SaveUserCacheBinary(read), image);
}

// What the writer works out for the reader covers what the reader charges, and not by much:
// the image reads with exactly that budget, not with a tenth less.
TEST_F(CacheFormatTest, ImageCostCoversWhatReadingItCharges) {
    TLoginUser user;
    FillEveryCachedList(user);
    TCacheImageCost cost;
    // SaveUserCacheBinary fills cost as it writes; objectBytes is what reading the image charges
    // against the budget.
    const QByteArray image = SaveUserCacheBinary(user, &cost);
    EXPECT_EQ(cost.unreadable, QString());
    for (const qint64 budget : {cost.objectBytes, cost.objectBytes * 9 / 10}) {
        // The budget comes from the settings, which are cleared at the end so later tests read
        // with the default.
        test::WriteSettings({QStringLiteral("business/max_answer_object_bytes=%1").arg(budget)});
        TLoginUser read;
        if (budget == cost.objectBytes) {
            EXPECT_NO_THROW(LoadUserCacheBinary(read, image));
        } else {
            EXPECT_THROW(LoadUserCacheBinary(read, image), Error);
        }
    }
    test::WriteSettings({});
}

TEST_F(CacheFormatTest, EmptyValuesColumnsAndListsAreLeftOut) {
    TLoginUser user;
    user.AppOfSys->Add(std::make_unique<test::TRNVApp>());
    user.AppOfSys->Add(std::make_unique<test::TRNVApp>());
    static_cast<test::TRNVApp*>(user.AppOfSys->At(1))->AppId = 4;
    Image expected;
    // Only AppId holds a value, so only that column is written, with 0 for the first item and 4
    // for the second; the empty UserId and the other empty lists give no records.
    expected.List("appofsys", 2, 1).Name("AppId").Tag(0).I32(0).I32(4);
    EXPECT_EQ(SaveUserCacheBinary(user).toHex(), expected.File().toHex());
}

struct Conversion {
    const char* column;
    QByteArray valueBytes;  // tag and value
    const char* expected;   // PropText of the item's property
};

// Starts the tag-and-value bytes of a Conversion case.
Image Value(quint8 tag) { return Image().Tag(tag); }

TEST_F(CacheFormatTest, StoredValuesConvertToThePropertyKind) {
    // Text that does not parse and a double beyond the integer range give 0; doubles round half to
    // even (2.5 to 2, 3.5 to 4, -2.5 to -2); a 64-bit value read into an integer keeps its low 32
    // bits (0x100000005 gives 5).
    const Conversion cases[] = {
        {"DocId", Value(4).Wide(QStringLiteral("42")).bytes, "42"},
        {"DocId", Value(4).Wide(QStringLiteral("x")).bytes, "0"},
        {"DocId", Value(3).Ansi("-7").bytes, "-7"},
        {"DocId", Value(2).Num<double>(2.5).bytes, "2"},
        {"DocId", Value(2).Num<double>(3.5).bytes, "4"},
        {"DocId", Value(2).Num<double>(-2.5).bytes, "-2"},
        {"DocId", Value(2).Num<double>(1e300).bytes, "0"},
        {"DocId", Value(1).Num<qint64>(0x100000005LL).bytes, "5"},
        {"DocName", Value(0).I32(7).bytes, "7"},
        {"DocName", Value(1).Num<qint64>(-9).bytes, "-9"},
        {"DocName", Value(2).Num<double>(0.1).bytes, "0.1"},
        {"DocName", Value(3).Ansi(platform::ToLegacy(QStringLiteral("文"))).bytes, "文"},
        {"Memo", Value(4).Wide(QStringLiteral("文")).bytes, "文"},
        {"Price", Value(2).Num<double>(12.5).bytes, "12.5"},
        {"Price", Value(4).Wide(QStringLiteral("3.25")).bytes, "3.25"},
        {"Weight", Value(4).Wide(QStringLiteral("abc")).bytes, "0"},
        {"Weight", Value(0).I32(3).bytes, "3"},
        {"Size", Value(0).I32(-1).bytes, "-1"},
        {"Size", Value(2).Num<double>(2.5).bytes, "2"},
    };
    for (const Conversion& c : cases) {
        Image image;
        // A one-item docofdll list with a single column, whose one value is the case's bytes.
        image.List("docofdll", 1, 1).Name(c.column);
        image.bytes += c.valueBytes;
        TLoginUser user;
        LoadUserCacheBinary(user, image.File());
        ASSERT_EQ(user.DocOfDll->Count(), 1);
        TBizObject& doc = *user.DocOfDll->At(0);
        EXPECT_EQ(PropText(doc, *FindPropInfo(doc.ClassInfo(), QLatin1String(c.column))),
                  QString::fromUtf8(c.expected))
            << c.column << " " << c.valueBytes.toHex().constData();
    }
}

TEST_F(CacheFormatTest, UnknownRecordsAndColumnsAreSkipped) {
    Image image;
    // An unknown list is skipped together with its values: one wide value for each of its two
    // items.
    image.List("nosuchlist", 2, 1).Name("x").Tag(4).Wide(QStringLiteral("v")).Wide(QString());
    image.Name("nosuchvalue").Tag(2).Num<double>(1.5);
    image.Name("odd").Tag(9);  // other tags carry nothing further
    // Of its three columns, the unknown Nope is skipped with its one value, and only AppName
    // lands.
    image.List("appofsys", 1, 3).Name("Nope").Tag(0).I32(5);
    image.Name("AppOfSys").Tag(5);  // a column that carries no values
    image.Name("AppName").Tag(4).Wide(QStringLiteral("cad"));
    image.Name("UserId").Tag(4).Wide(QStringLiteral("u"));
    image.Name("EntId").Tag(0).I32(0);  // zero single values change nothing
    TLoginUser user;
    user.EntId = 9;
    LoadUserCacheBinary(user, image.File());
    // EntId keeps 9, and the unknown records leave nothing behind.
    EXPECT_EQ(CacheDump(user), QStringLiteral("UserId=u;EntId=9;AppOfSys=[AppName=cad;];"));
}

TEST_F(CacheFormatTest, NestedListRecordFillsItemsOfTheListReadLast) {
    Image image;
    image.List("docofdll", 2, 1).Name("DocId").Tag(0).I32(1).I32(2);
    // Tag 6 starts a nested list record: the number of covered items of the list read last, here 3
    // against docofdll's 2, then a 16-bit column count.
    image.Name("docattachofdoc").Tag(6).I32(3).Num<quint16>(2);  // covers more than the list
    // For each covered item, a count and then that many values: item 1 gets 10 and 11, item 2
    // none, and the third group (one value, 99) has no doc to go to and is dropped.
    image.Name("AttachId").Tag(0).I32(2).I32(10).I32(11).I32(0).I32(1).I32(99);
    image.Name("FileName")
        .Tag(4)
        .I32(2)
        .Wide(QStringLiteral("a"))
        .Wide(QStringLiteral("b"))
        .I32(0)
        .I32(1)
        .Wide(QStringLiteral("z"));
    TLoginUser user;
    LoadUserCacheBinary(user, image.File());
    EXPECT_EQ(CacheDump(user),
              QStringLiteral("DocOfDll=[DocId=1;DocAttachOfDoc=[AttachId=10;FileName=a;|"
                             "AttachId=11;FileName=b;];|DocId=2;];"));
}

TEST_F(CacheFormatTest, UnregisteredItemClassRaisesWithItsName) {
    try {
        FindCacheItemClass(QStringLiteral("fooofsys"));
        FAIL() << "no error";
    } catch (const Error& error) {
        // The error names TRNVfoo, the class the lookup expected for this list name.
        EXPECT_EQ(error.text(), QStringLiteral("类TRNVfoo未注册或其所在包未加载"));
    }
    // Both names resolve to registered classes; docofcadtemplate uses TRNVDoc.
    EXPECT_EQ(&FindCacheItemClass(QStringLiteral("sysconf")), &TRNVSysConf::StaticClassInfo());
    EXPECT_EQ(&FindCacheItemClass(QStringLiteral("docofcadtemplate")), &TRNVDoc::StaticClassInfo());
}

struct Damage {
    const char* name;
    QByteArray file;
};

TEST_F(CacheFormatTest, DamagedImagesRaiseInsteadOfReadingPastTheEnd) {
    // Each image claims more than it holds, in the length word, a name, a text count, an item
    // count or a nested count, or gives a column a tag the reader refuses.
    const Damage cases[] = {
        {"length beyond the file", Image().I32(100).bytes},
        {"negative length", Image().I32(-1).bytes},
        {"short length word", QByteArray("\x01\x00", 2)},
        {"name past the end",
         Image().I32(3).Num<quint8>(5).Num<quint8>('a').Num<quint8>('b').bytes},
        {"text count past the end", Image().Name("UserId").Tag(4).I32(0x7FFFFFFF).File()},
        {"ANSI count past the end", Image().Name("UserId").Tag(3).I32(1000).File()},
        {"negative item count", Image().List("sysconf", -1, 0).File()},
        {"huge item count", Image().List("sysconf", 0x7FFFFFFF, 1).Name("ConfName").Tag(0).File()},
        {"huge count without columns", Image().List("sysconf", 0x7FFFFFFF, 0).File()},
        {"column of unknown tag", Image().List("sysconf", 1, 1).Name("ConfName").Tag(8).File()},
        {"nested count past the end", Image()
                                          .List("docofdll", 1, 0)
                                          .Name("docattachofdoc")
                                          .Tag(6)
                                          .I32(1)
                                          .Num<quint16>(1)
                                          .Name("AttachId")
                                          .Tag(0)
                                          .I32(0x40000000)
                                          .File()},
    };
    for (const Damage& c : cases) {
        TLoginUser user;
        EXPECT_THROW(LoadUserCacheBinary(user, c.file), Error) << c.name;
    }
}

// A count is checked against the bytes left before any item is made: a small damaged file
// never makes millions of objects.
TEST_F(CacheFormatTest, HugeCountsMakeNoItems) {
    // 64 KiB of value bytes, a real tail but far less than 0x7FFFFFFF items need.
    const QByteArray values(64 * 1024, '\x01');
    const Damage cases[] = {
        {"one column",
         Image().List("sysconf", 0x7FFFFFFF, 1).Name("ConfName").Tag(0).File() + values},
        {"no columns", Image().List("sysconf", 0x7FFFFFFF, 0).File() + values},
        {"columns that carry no values",
         Image().List("sysconf", 0x7FFFFFFF, 2).Name("a").Tag(5).Name("b").Tag(6).File() + values},
    };
    for (const Damage& c : cases) {
        QByteArray file = c.file;
        // Rewrites the length word to cover the appended bytes, so only the item count is wrong.
        qToLittleEndian<qint32>(qint32(file.size() - 4), file.data());
        TLoginUser user;
        EXPECT_THROW(LoadUserCacheBinary(user, file), Error) << c.name;
        ASSERT_NE(user.SysConf, nullptr);
        // The failed read leaves the list empty: no item is made before the count is checked.
        EXPECT_EQ(user.SysConf->Count(), 0) << c.name;
    }
}

// Items of lists without value columns take no bytes, and those of a sparse list four bytes,
// yet each is a whole business object: what one image makes is bounded by the memory budget,
// however its lists are cut up.
qint64 ItemBytesOf(TLoginUser& user) {
    qint64 bytes = 0;
    for (const TPropEntry& entry : PropertyTableOf(user.ClassInfo(), false).list) {
        if (entry.info->kind != PropKind::List) continue;
        if (TBizList* list = PropList(user, *entry.info).get(); list && list->Count() > 0) {
            // Charges each item at its class's object size from TObjectBudget, taking the first
            // item's class for the whole list.
            bytes += list->Count() * TObjectBudget::ObjectBytes(list->At(0)->ClassInfo());
        }
    }
    return bytes;
}

TEST_F(CacheFormatTest, ItemsAreBoundedByTheBudget) {
    constexpr qint64 kBudget = 1 << 20;
    test::WriteSettings({QStringLiteral("business/max_answer_object_bytes=%1").arg(kBudget)});
    // Filled up to the size with a text record that reads.
    auto padded = [](Image image, qsizetype size) {
        // Takes off the length word (4) and the text record's own 7 bytes, so a 1 << 20 target
        // gives a file of exactly 1 MiB.
        const qsizetype text = size - 4 - image.bytes.size() - 7;  // after name, tag and count
        image.Name("x").Tag(3).Ansi(QByteArray(text, 'x'));
        return image.File();
    };
    Image manyLists;
    // Every cached list claims 4000 items without columns.
    for (const QString& name : CachedListNames()) manyLists.List(name.toLatin1(), 4000, 0);
    Image oneListAgain;
    // The same list 20 times, so the budget must count across records of one list, not per record.
    for (int i = 0; i < 20; ++i) oneListAgain.List("sysconf", 4000, 0);
    auto sparse = [](qint32 count) {
        Image image;
        image.List("sysconf", count, 1).Name("x").Tag(0);
        // Four zero bytes per item: one int32 each for its single column.
        image.bytes.append(QByteArray(qsizetype(count) * 4, '\0'));
        return image;
    };
    // The most settings the budget holds; one more must raise.
    const qint32 settingsInBudget =
        qint32(kBudget / TObjectBudget::ObjectBytes(TRNVSysConf::StaticClassInfo()));
    const Damage cases[] = {
        {"1 MB, a quarter million items without columns",
         padded(Image().List("docofcadtemplate", 266224, 0), 1 << 20)},
        {"3 MB, three quarters of a million items without columns",
         padded(Image().List("docofcadtemplate", 786000, 0), 3 << 20)},
        {"one item past the budget", Image().List("sysconf", settingsInBudget + 1, 0).File()},
        {"every cached list", padded(manyLists, 256 << 10)},
        {"one list over and over", padded(oneListAgain, 256 << 10)},
        {"columns that carry no values",
         Image().List("appofsys", 50000, 2).Name("a").Tag(5).Name("b").Tag(6).File()},
        {"800 KB, a sparse list of 200,000 settings", sparse(200000).File()},
        {"1 MB, a sparse list over and over", padded({sparse(20000).bytes.repeated(12)}, 1 << 20)},
    };
    for (const Damage& c : cases) {
        TLoginUser user;
        EXPECT_THROW(LoadUserCacheBinary(user, c.file), Error) << c.name;
        // Even a read that raises must not have made items beyond the budget first.
        EXPECT_LE(ItemBytesOf(user), kBudget) << c.name;
    }
    TLoginUser user;
    LoadUserCacheBinary(user, Image().List("sysconf", settingsInBudget, 0).File());
    EXPECT_EQ(user.SysConf->Count(), settingsInBudget);
    test::WriteSettings({});
    // With the budget setting cleared, the same 200,000-item sparse list reads in full.
    LoadUserCacheBinary(user, sparse(200000).File());
    EXPECT_EQ(user.SysConf->Count(), 200000);
}

// A nested list record that claims many covered items costs what it holds, not what it
// claims: files of 16 MiB whose records claim millions of items (without columns, or with one
// column of empty items) are read in less memory than the file takes.
TEST_F(CacheFormatTest, NestedRecordsClaimingManyItemsTakeNoMemoryForThem) {
    constexpr qint32 kEmptyItems = 4 << 20;  // 16 MiB of item counts of 0
    Image list;
    list.List("docofdll", 1, 1).Name("DocId").Tag(0).I32(7);
    Image withoutColumns = list;
    withoutColumns.Name("docattachofdoc").Tag(6).I32(0x7FFFFFFF).Num<quint16>(0);
    Image emptyItems = list;
    emptyItems.Name("docattachofdoc").Tag(6).I32(kEmptyItems).Num<quint16>(1);
    emptyItems.Name("AttachId").Tag(0);
    emptyItems.bytes.append(QByteArray(qsizetype(kEmptyItems) * 4, '\0'));
    // The first record is followed by the second's empty items.
    withoutColumns.bytes += emptyItems.bytes.sliced(list.bytes.size());
    const Damage cases[] = {
        {"a claim without columns", withoutColumns.File()},
        {"a column of empty items", emptyItems.File()},
    };
    for (const Damage& c : cases) {
        // Runs the read in a child process to measure its peak memory; the lambda's result says
        // whether only DocId=7 came through.
        const test::ChildPeakMemory peak = test::PeakMemoryInChild([&c] {
            TLoginUser user;
            LoadUserCacheBinary(user, c.file);
            return CacheDump(user) == QStringLiteral("DocOfDll=[DocId=7;];");
        });
        EXPECT_TRUE(peak.ok) << c.name;
        // Memory growth must stay below the file's size, 16 MiB and a little more.
        EXPECT_LT(peak.Growth(), c.file.size()) << c.name << ": " << peak.Growth() / 1024 << " KiB";
    }
}

// Lists of empty items read back at any size.
TEST_F(CacheFormatTest, ListsOfEmptyItemsRoundTrip) {
    TLoginUser user;
    for (int i = 0; i < 2; ++i) user.SysConf->Add(std::make_unique<TRNVSysConf>());
    // Two empty settings write a list record with no columns at all.
    EXPECT_EQ(SaveUserCacheBinary(user).toHex(), Image().List("sysconf", 2, 0).File().toHex());
    for (int i = 0; i < 3000; ++i) user.SysConf->Add(std::make_unique<TRNVSysConf>());
    for (int i = 0; i < 5000; ++i) user.AppOfSys->Add(std::make_unique<test::TRNVApp>());
    TLoginUser read;
    LoadUserCacheBinary(read, SaveUserCacheBinary(user));
    EXPECT_EQ(read.SysConf->Count(), 3002);
    EXPECT_EQ(read.AppOfSys->Count(), 5000);
    EXPECT_EQ(CacheDump(read), CacheDump(user));
}

// Every cut of a real image either reads or raises; none reads past its bytes (sanitizer).
TEST_F(CacheFormatTest, EveryTruncationOfARealImageFailsCleanly) {
    TLoginUser user;
    user.UserId = QStringLiteral("Ann");
    for (const char* name : {"sysconf", "appofsys", "docofdll"}) {
        const TPropInfo* prop = FindPropInfo(user.ClassInfo(), QLatin1String(name));
        auto item = std::unique_ptr<TBizObject>(FindCacheItemClass(QLatin1String(name)).create());
        Fill(*item, 1);
        PropList(user, *prop)->Add(std::move(item));
    }
    const QByteArray image = SaveUserCacheBinary(user);
    int failures = 0;
    for (qsizetype cut = 4; cut < image.size(); ++cut) {
        QByteArray file = image.left(cut);
        // Sets the length word to the cut, so the framing agrees and only the content is short.
        qToLittleEndian<qint32>(qint32(cut - 4), file.data());
        TLoginUser read;
        try {
            LoadUserCacheBinary(read, file);
        } catch (const Error&) {
            ++failures;
        }
        TLoginUser unadjusted;  // the length word still names the whole image
        // With the whole image's length word, every cut is shorter than it claims and must raise.
        EXPECT_THROW(LoadUserCacheBinary(unadjusted, image.left(cut)), Error) << cut;
    }
    // At least one cut must be refused; others may read as a shorter image.
    EXPECT_GT(failures, 0);
}

}  // namespace
}  // namespace portlex
