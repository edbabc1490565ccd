#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include "business/catalogue/system_classes.h"
#include "business/login/login_user.h"
#include "business/object_budget.h"
#include "platform/user_folders.h"
#include "tests/business/login/login_test_classes.h"
#include "tests/common/child_peak_memory.h"
#include "tests/common/qt_printers.h"
#include "tests/common/test_environment.h"
#include "tests/common/test_files.h"

// The client cache file as the login user writes and reads it: one bound for the writer and
// the reader, and the memory that reading the older XML form takes.
namespace portlex {
namespace {

class ClientCacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::RegisterLoginTestClasses();
        Configure({});
    }
    void TearDown() override { test::WriteSettings({}); }

    void Configure(QStringList settings) {
        settings << QStringLiteral("login/client_cache_folder=") + dir.filePath("cache");
        test::WriteSettings(settings);
    }

    // A user "ann" with one module and `count` settings whose values are `value`.
    static std::unique_ptr<TLoginUser> User(int count, const QString& value) {
        auto user = std::make_unique<TLoginUser>();
        user->UserId = QStringLiteral("ann");
        user->SetCachePaths();
        auto mod = std::make_unique<TRNVMod>();
        mod->Modid = 1;
        user->ModOfSys->Add(std::move(mod));
        for (int i = 0; i < count; ++i) {
            auto conf = std::make_unique<TRNVSysConf>();
            conf->ConfName = QStringLiteral("c%1").arg(i);
            conf->ConfValue = value;
            user->SysConf->Add(std::move(conf));
        }
        return user;
    }

    // The next login's reading of the file: its user, or none when the file was not taken.
    static std::unique_ptr<TLoginUser> ReadBack() {
        auto reader = std::make_unique<TLoginUser>();
        reader->UserId = QStringLiteral("ann");
        reader->LoadClientCache(kKindSelect, false);
        return std::move(reader->CachedUser);
    }

    static QString Log() {
        return QString::fromUtf8(
            test::ReadAll(platform::DiagnosticsFolder() + QStringLiteral("/clientcache.log")));
    }

    QTemporaryDir dir;
};

// Whatever the lists a login holds, the file that the login leaves is one the next login
// reads: a file the reader would refuse is not written (the earlier one stays, and the log
// says why), so no file is ignored and written again at every login.
TEST_F(ClientCacheTest, NoCacheFileIsWrittenThatTheReaderRefuses) {
    constexpr qint64 kBudget = 1 << 20;
    Configure({QStringLiteral("business/max_answer_object_bytes=%1").arg(kBudget)});
    const int settingsPastTheBudget =
        int(kBudget / TObjectBudget::ObjectBytes(TRNVSysConf::StaticClassInfo())) + 1;
    const struct {
        const char* what;
        int settings;
        qsizetype valueUnits;
        bool written;
    } cases[] = {
        {"a few settings", 5, 100, true},
        // A file of 1.2 MB: past the reader's bound.
        {"long texts", 3, 200000, false},
        // A file of a few bytes, yet more objects than the budget holds.
        {"many empty settings", settingsPastTheBudget, 0, false},
        {"just within the budget", 3, 100000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(platform::DiagnosticsFolder() + QStringLiteral("/clientcache.log"));
        const auto earlier = User(2, QStringLiteral("earlier"));
        earlier->SaveClientCache();
        ASSERT_TRUE(QFileInfo::exists(earlier->CacheFile));

        User(c.settings, QString(c.valueUnits, u'v'))->SaveClientCache();
        const std::unique_ptr<TLoginUser> read = ReadBack();
        ASSERT_NE(read, nullptr) << Log().toStdString();
        EXPECT_FALSE(QFileInfo::exists(earlier->CacheFile + QStringLiteral(".bad")));
        if (c.written) {
            EXPECT_EQ(read->SysConf->Count(), c.settings);
            EXPECT_EQ(Log(), QString());
        } else {
            ASSERT_EQ(read->SysConf->Count(), 2);
            EXPECT_EQ(static_cast<TRNVSysConf*>(read->SysConf->At(0))->ConfValue,
                      QStringLiteral("earlier"));
            EXPECT_EQ(Log().count(earlier->CacheFile + QStringLiteral(" 未写入")), 1)
                << Log().toStdString();
        }
    }
}

// A large login's cache, past the 256 MiB that once bounded the file, reads back under the
// default budget.
TEST_F(ClientCacheTest, ALargeLoginsCacheReadsBack) {
    const QString value(1 << 20, u'n');  // 2 MiB in the file, shared by the settings in memory
    const int settings = 130;
    User(settings, value)->SaveClientCache();
    const QString file = User(0, {})->CacheFile;
    ASSERT_GT(QFileInfo(file).size(), qint64(256) << 20);
    const std::unique_ptr<TLoginUser> read = ReadBack();
    ASSERT_NE(read, nullptr) << Log().toStdString();
    ASSERT_EQ(read->SysConf->Count(), settings);
    EXPECT_EQ(static_cast<TRNVSysConf*>(read->SysConf->At(settings - 1))->ConfValue, value);
}

// The older XML form is read with one copy of its text at a time: the file's bytes are freed
// once the text is in UTF-8, and that is parsed alone. 64 MiB of text that no property takes
// peak near one and a half times the file (the bytes and their UTF-8), where holding them all
// through the parse took two and a half.
TEST_F(ClientCacheTest, ScrambledXmlCacheHoldsOneCopyOfItsTextAtATime) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer keeps freed memory in its quarantine";
#endif
    const QString file = User(0, {})->CacheFile;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
    qint64 fileBytes = 0;
    {
        QString plain =
            QStringLiteral("<?xml version=\"1.0\"?><Response><Data><userid>ann</userid>");
        const QString skipped =
            QStringLiteral("<skipped>") + QString(1000, u's') + QStringLiteral("</skipped>");
        const qsizetype units = qsizetype(32) << 20;
        plain.reserve(units + 1024);
        while (plain.size() + skipped.size() < units - 200) plain += skipped;
        plain +=
            QStringLiteral("<modofsyss><mod><modid>7</modid></mod></modofsyss></Data></Response>");
        QByteArray bytes(plain.size() * 2, Qt::Uninitialized);
        for (qsizetype i = 0; i < plain.size(); ++i) {
            qToLittleEndian<quint16>(quint16(plain[i].unicode() + 7), bytes.data() + 2 * i);
        }
        test::WriteAll(file, bytes);
        fileBytes = bytes.size();
    }
    const test::ChildPeakMemory peak = test::PeakMemoryInChild([] {
        const std::unique_ptr<TLoginUser> read = ReadBack();
        return read != nullptr && read->ModOfSys->Count() == 1;
    });
    ASSERT_TRUE(peak.ok) << Log().toStdString();
    EXPECT_LT(peak.Growth(), 2 * fileBytes) << peak.Growth() / 1024 << " KiB";
}

}  // namespace
}  // namespace portlex
