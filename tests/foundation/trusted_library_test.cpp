#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

#include "foundation/crc32.h"
#include "foundation/error.h"
#include "foundation/trusted_library.h"
#include "tests/common/test_files.h"

// Which library files the program agrees to load.
namespace portlex {
namespace {

class TrustedLibraryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_EQ(::chmod(QFile::encodeName(dir_.path()).constData(), 0700), 0);
    }
    // A library file in a folder of its own, both with safe modes.
    QString Library(const QString& folder, const QByteArray& bytes = "library bytes") {
        const QString path = dir_.filePath(folder + QStringLiteral("/lib.so"));
        test::WriteAll(path, bytes);
        Chmod(QFileInfo(path).path(), 0755);
        Chmod(path, 0755);
        return path;
    }
    static void Chmod(const QString& path, mode_t mode) {
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
    }

    QTemporaryDir dir_;
};

TEST_F(TrustedLibraryTest, OnlyFilesNoOneElseCanChangeAndThatMatchTheirRecord) {
    const QByteArray bytes = "library bytes";
    const LibraryRecord record{bytes.size(), Crc32OfBytes(bytes)};
    struct Case {
        const char* name;
        std::function<QString(const QString& path)> arrange;  // gives the path to check
        std::optional<LibraryRecord> record;
        const char* refusal;  // part of the refusal; empty = loads
    };
    const std::vector<Case> cases = {
        {"safe file and folders", [](const QString& p) { return p; }, std::nullopt, ""},
        {"safe and as recorded", [](const QString& p) { return p; }, record, ""},
        {"other size than recorded", [](const QString& p) { return p; },
         LibraryRecord{bytes.size() + 1, record.crc32}, "与服务器的记录不符"},
        {"other CRC than recorded", [](const QString& p) { return p; },
         LibraryRecord{bytes.size(), record.crc32 ^ 1}, "与服务器的记录不符"},
        {"folder anyone may write",
         [](const QString& p) {
             Chmod(QFileInfo(p).path(), 0777);
             return p;
         },
         std::nullopt, "可被其他用户写入"},
        {"folder above anyone may write",
         [this](const QString& p) {
             const QString inner = QFileInfo(p).path() + QStringLiteral("/inner");
             QDir().mkpath(inner);
             Chmod(inner, 0755);
             QFile::rename(p, inner + QStringLiteral("/lib.so"));
             Chmod(QFileInfo(p).path(), 0775);
             return inner + QStringLiteral("/lib.so");
         },
         std::nullopt, "可被其他用户写入"},
        {"file the group may write",
         [](const QString& p) {
             Chmod(p, 0775);
             return p;
         },
         std::nullopt, "可被其他用户写入"},
        {"link to a safe file",
         [](const QString& p) {
             const QString link = QFileInfo(p).path() + QStringLiteral("/link.so");
             QFile::link(p, link);
             return link;
         },
         std::nullopt, "是链接"},
        {"missing", [](const QString& p) { return p + QStringLiteral(".gone"); }, std::nullopt,
         "无法打开"},
        {"a folder shared with the sticky bit",
         [](const QString& p) {
             Chmod(QFileInfo(p).path(), 01777);
             return p;
         },
         std::nullopt, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = c.arrange(Library(QStringLiteral("case%1").arg(n++), bytes));
        const QString refusal = LibraryRefusal(path, c.record);
        if (QByteArray(c.refusal).isEmpty()) {
            EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
        } else {
            EXPECT_TRUE(refusal.contains(QString::fromUtf8(c.refusal))) << refusal.toStdString();
            EXPECT_THROW(OpenTrustedLibrary(path, RTLD_NOW, c.record), Error);
        }
    }
}

TEST_F(TrustedLibraryTest, FileOrFolderOfAnotherUserIsRefused) {
    const passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root to give files away";
    for (const bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "folder" : "file");
        const QString path = Library(folder ? QStringLiteral("theirs") : QStringLiteral("mine"));
        const QString owned = folder ? QFileInfo(path).path() : path;
        ASSERT_EQ(::chown(QFile::encodeName(owned).constData(), nobody->pw_uid, nobody->pw_gid), 0);
        const QString refusal = LibraryRefusal(path, std::nullopt);
        EXPECT_TRUE(refusal.contains(QStringLiteral("属于其他用户"))) << refusal.toStdString();
        EXPECT_TRUE(refusal.contains(owned)) << refusal.toStdString();
    }
}

}  // namespace
}  // namespace portlex
