#include <gtest/gtest.h>

#include <stdio.h>

#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include "foundation/files_in_use.h"
#include "tests/common/file_holder.h"
#include "tests/common/refused_watches.h"
#include "tests/common/test_files.h"

// Many files asked after one look at the processes: what happens to a file since that look
// is not missed.
namespace portlex {
namespace {

// Files asked after one look, each with what happened to it before and after the look.
class FilesInUseTest : public ::testing::Test {
  protected:
    struct Case {
        const char* name;
        std::function<void(const QString&path)> before, after;  // the look between them
        bool inUse;                                             // asked after the look
        bool inUseUnwatched;  // asked in the look's round when the file is not watched
    };

    std::vector<Case> Cases() {
        const auto hold = [this](const QString& path) {
            holders_.push_back(std::make_unique<test::FileHolder>(path));
            ASSERT_TRUE(holders_.back()->ok());
        };
        const auto nothing = [](const QString&) {};
        return {
            {"free", nothing, nothing, false, false},
            {"held before the look", hold, nothing, true, true},
            {"opened after the look", nothing, hold, true, false},
            {"replaced after the look by a file that is held", nothing,
             [hold](const QString& path) {
                 test::WriteAll(path + QStringLiteral(".new"), "new");
                 hold(path + QStringLiteral(".new"));
                 ASSERT_EQ(::rename(QFile::encodeName(path + QStringLiteral(".new")).constData(),
                                    QFile::encodeName(path).constData()),
                           0);
             },
             true, false},
        };
    }

    // Makes a file per case, runs each case's `before`, looks, and runs each `after`.
    std::unique_ptr<FilesInUse> Look(const std::vector<Case>& cases) {
        for (size_t n = 0; n < cases.size(); ++n) {
            paths_ << dir_.filePath(QStringLiteral("file%1").arg(n));
            test::WriteAll(paths_.back(), "content");
            cases[n].before(paths_.back());
        }
        auto uses = std::make_unique<FilesInUse>(paths_);
        for (size_t n = 0; n < cases.size(); ++n) cases[n].after(paths_[n]);
        return uses;
    }

    QTemporaryDir dir_;
    QStringList paths_;
    std::vector<std::unique_ptr<test::FileHolder>> holders_;
};

TEST_F(FilesInUseTest, AFileTakenIntoUseAfterTheLookIsInUse) {
    const std::vector<Case> cases = Cases();
    const std::unique_ptr<FilesInUse> uses = Look(cases);
    for (size_t n = 0; n < cases.size(); ++n) {
        SCOPED_TRACE(cases[n].name);
        EXPECT_EQ(uses->InUse(paths_[n]), cases[n].inUse);
    }
    holders_.clear();
    uses->LookAgain();
    for (const QString& path : paths_) EXPECT_FALSE(uses->InUse(path)) << path.toStdString();
}

// Where no file can be watched, a round of questions is answered from one look at the
// processes, the next round from a new one.
TEST_F(FilesInUseTest, WithoutWatchesEachRoundHasALookOfItsOwn) {
    const std::vector<Case> cases = Cases();
    std::unique_ptr<FilesInUse> uses;
    {
        test::RefusedWatches refused;
        uses = Look(cases);
    }
    for (size_t n = 0; n < cases.size(); ++n) {
        SCOPED_TRACE(cases[n].name);
        EXPECT_EQ(uses->InUse(paths_[n]), cases[n].inUseUnwatched);
    }
    uses->NextRound();
    for (size_t n = 0; n < cases.size(); ++n) {
        SCOPED_TRACE(cases[n].name);
        EXPECT_EQ(uses->InUse(paths_[n]), cases[n].inUse) << "in the next round";
    }
    holders_.clear();
    for (size_t n = 0; n < cases.size(); ++n)
        EXPECT_EQ(uses->InUse(paths_[n]), cases[n].inUse) << "the round's look answers";
    uses->NextRound();
    for (const QString& path : paths_) EXPECT_FALSE(uses->InUse(path)) << path.toStdString();
}

}  // namespace
}  // namespace portlex
