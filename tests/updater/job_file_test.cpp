/*
 * Tests TakeJobFile, which reads an updater job file and deletes it. A private job (owner read and
 * write only) in the job folder is read and removed. A file outside the folder, one the group can
 * write, one another user owns, one reached through a file or folder link, and a missing one are
 * each refused with a reason and left in place. The fixture records each file it makes and removes
 * them on teardown, because they lie in the real job folder rather than in a test-owned one.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>

#include "foundation/folder_helpers.h"
#include "tests/common/qt_printers.h"
#include "tests/common/test_files.h"
#include "updater/job_file.h"

namespace portlex::updater {
namespace {

using test::WriteAll;

class JobFileTest : public ::testing::Test {
  protected:
    // Names are appended directly, so GetTempFolder's path must end with a separator.
    QString InJobFolder(const QString& name) { return GetTempFolder() + name; }
    void TearDown() override {
        for (const QString& path : made_) QFile::remove(path);
    }
    QString Make(const QString& path,
                 QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner) {
        WriteAll(path, "<files/>");
        // Owner read and write is the default; the writable case passes wider permissions.
        QFile::setPermissions(path, permissions);
        made_ << path;
        return path;
    }
    QStringList made_;
};

TEST_F(JobFileTest, PrivateJobIsReadAndDeleted) {
    const QString path = Make(InJobFolder(QStringLiteral("1a2b3c4d.xml")));
    const JobFileRead read = TakeJobFile(path);
    ASSERT_TRUE(read.ok) << read.refusal.toStdString();
    EXPECT_EQ(read.content, "<files/>");
    EXPECT_FALSE(QFile::exists(path)) << "the job may carry a proxy password";
}

TEST_F(JobFileTest, UntrustedJobsAreRefusedAndLeftAlone) {
    QTemporaryDir elsewhere;
    const QString outside = Make(elsewhere.filePath(QStringLiteral("job.xml")));
    const QString writable = Make(InJobFolder(QStringLiteral("w.xml")),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::WriteGroup);
    const QString foreign = Make(InJobFolder(QStringLiteral("f.xml")));
    // Giving a file to another uid works only with privileges; when it fails, the foreign case is
    // left out.
    const bool canChown = ::chown(QFile::encodeName(foreign).constData(), 12345, 12345) == 0;
    const QString link = InJobFolder(QStringLiteral("link.xml"));
    ASSERT_TRUE(QFile::link(outside, link));
    made_ << link;
    const QString folderLink = InJobFolder(QStringLiteral("sub"));
    ASSERT_TRUE(QFile::link(elsewhere.path(), folderLink));
    made_ << folderLink;

    // folderLink/job.xml reaches a file outside through a linked folder.
    QStringList refused = {outside, writable, link, folderLink + QStringLiteral("/job.xml"),
                           InJobFolder(QStringLiteral("missing.xml"))};
    if (canChown) refused << foreign;
    for (const QString& path : refused) {
        const JobFileRead read = TakeJobFile(path);
        EXPECT_FALSE(read.ok) << path.toStdString();
        EXPECT_FALSE(read.refusal.isEmpty()) << path.toStdString();
    }
    // Refused files are not deleted.
    for (const QString& path : {outside, writable, link}) EXPECT_TRUE(QFile::exists(path));
    if (canChown) {
        EXPECT_TRUE(QFile::exists(foreign));
    }
}

}  // namespace
}  // namespace portlex::updater
