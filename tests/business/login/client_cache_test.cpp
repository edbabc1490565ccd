#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include "business/catalogue/system_classes.h"
#include "business/login/login_user.h"
#include "platform/user_folders.h"
#include "tests/business/login/login_test_classes.h"
#include "tests/common/child_peak_memory.h"
#include "tests/common/qt_printers.h"
#include "tests/common/test_environment.h"
#include "tests/common/test_files.h"

// The client cache file as the login user writes and reads it: the memory that reading the
// older XML form takes.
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
        QString plain = QStringLiteral("<?xml version=\"1.0\"?><Response><Data><userid>ann</userid>");
        const QString skipped =
            QStringLiteral("<skipped>") + QString(1000, u's') + QStringLiteral("</skipped>");
        const qsizetype units = qsizetype(32) << 20;
        plain.reserve(units + 1024);
        while (plain.size() + skipped.size() < units - 200) plain += skipped;
        plain += QStringLiteral(
            "<modofsyss><mod><modid>7</modid></mod></modofsyss></Data></Response>");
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
