/*
 * Checks the log-line writer: a stamped line starts with a time and a tab, a plain line is the
 * text alone, both are UTF-8 ending in CRLF, and a log in a missing folder leaves that folder
 * uncreated.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "foundation/logging.h"
#include "tests/common/test_files.h"

namespace portlex {
namespace {

using test::ReadAll;

TEST(AppendLogLineTest, AppendsStampedAndPlainLinesInUtf8) {
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("a.log"));
    AppendLogLine(log, QStringLiteral("启动"), true);
    AppendLogLine(log, QStringLiteral("plain"), false);
    const QString content = QString::fromUtf8(ReadAll(log));
    // The pattern is anchored at both ends, so any extra byte or a missing CRLF fails the match.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d:\\d{3}\t启动\r\nplain\r\n$"))
            .match(content)
            .hasMatch())
        << content.toStdString();
}

TEST(AppendLogLineTest, MissingFolderIsNotCreated) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("missing"));
    AppendLogLine(folder + QStringLiteral("/a.log"), QStringLiteral("x"), true);
    EXPECT_FALSE(QDir(folder).exists());
}

}  // namespace
}  // namespace portlex
