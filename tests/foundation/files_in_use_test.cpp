#include <gtest/gtest.h>

#include <stdio.h>

#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include "foundation/files_in_use.h"
#include "tests/common/file_holder.h"
#include "tests/common/test_files.h"

// Many files asked after one look at the processes: what happens to a file since that look
// is not missed.
namespace portlex {
namespace {

TEST(FilesInUseTest, AFileTakenIntoUseAfterTheLookIsInUse) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<std::unique_ptr<test::FileHolder>> holders;
    const auto hold = [&holders](const QString& path) {
        holders.push_back(std::make_unique<test::FileHolder>(path));
        ASSERT_TRUE(holders.back()->ok());
    };
    struct Case {
        const char* name;
        std::function<void(const QString&path)> before, after;  // the look between them
        bool inUse;
    };
    const std::vector<Case> cases = {
        {"free", [](const QString&) {}, [](const QString&) {}, false},
        {"held before the look", hold, [](const QString&) {}, true},
        {"opened after the look", [](const QString&) {}, hold, true},
        {"replaced after the look by a file that is held", [](const QString&) {},
         [&](const QString& path) {
             test::WriteAll(path + QStringLiteral(".new"), "new");
             hold(path + QStringLiteral(".new"));
             ASSERT_EQ(::rename(QFile::encodeName(path + QStringLiteral(".new")).constData(),
                                QFile::encodeName(path).constData()),
                       0);
         },
         true},
    };
    QStringList paths;
    for (size_t n = 0; n < cases.size(); ++n) {
        paths << dir.filePath(QStringLiteral("file%1").arg(n));
        test::WriteAll(paths.back(), "content");
        cases[n].before(paths.back());
    }
    FilesInUse uses(paths);
    for (size_t n = 0; n < cases.size(); ++n) cases[n].after(paths[n]);
    for (size_t n = 0; n < cases.size(); ++n) {
        SCOPED_TRACE(cases[n].name);
        EXPECT_EQ(uses.InUse(paths[n]), cases[n].inUse);
    }
    holders.clear();
    uses.LookAgain();
    for (const QString& path : paths) EXPECT_FALSE(uses.InUse(path)) << path.toStdString();
}

}  // namespace
}  // namespace portlex
