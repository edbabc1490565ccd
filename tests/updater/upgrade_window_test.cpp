/*
 * Drives an UpgradeWindow through its setters and checks what its widgets show. It checks the
 * captions and progress, scaling for byte counts past int range, layout that follows the right
 * edge, file-name elision, and whether the stop and close actions reach their callbacks.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "tests/common/qt_printers.h"
#include "updater/upgrade_window.h"

namespace portlex::updater {
namespace {

TEST(UpgradeWindow, ShowsWhatTheRunTellsIt) {
    UpgradeWindow window;
    window.SetCaption(QStringLiteral("自动更新"));
    window.SetStopCaption(QStringLiteral("取消(&C)"));
    window.SetHintText(QStringLiteral("更新文件(300.0KB/1,200.5KB)"));
    window.SetRateText(QStringLiteral("传输速度: 12.50KB/秒"));
    // The file-name label stays hidden until ShowFileName is first called.
    EXPECT_TRUE(window.fileNameLabel()->isHidden()) << "hidden until the first chunk";
    window.ShowFileName(QStringLiteral("文件名：portlex.exe"));
    window.SetProgress(300, 1200);
    // Shown and processed so that the checks below see laid-out geometry.
    window.StartAnimation();
    window.show();
    QApplication::processEvents();

    EXPECT_EQ(window.windowTitle(), QStringLiteral("自动更新"));
    EXPECT_FALSE(window.fileNameLabel()->isHidden());
    EXPECT_TRUE(window.infoButton()->isHidden());
    EXPECT_EQ(window.progressBar()->value(), 300);
    EXPECT_EQ(window.progressBar()->maximum(), 1200);

    // Byte counts beyond the bar's range still show the right share.
    window.SetProgress(3LL << 31, 4LL << 31);
    EXPECT_EQ(window.progressBar()->value() * 4LL / 3, window.progressBar()->maximum());

    // The bar and the cancel button follow the right edge.
    const int stopGap = window.width() - window.stopButton()->geometry().right();
    const int barGap = window.width() - window.progressBar()->geometry().right();
    window.resize(window.width() + 100, window.height());
    QApplication::processEvents();
    EXPECT_EQ(window.width() - window.stopButton()->geometry().right(), stopGap);
    EXPECT_EQ(window.width() - window.progressBar()->geometry().right(), barGap);
    // Widening leaves the stop button's vertical position at 91.
    EXPECT_EQ(window.stopButton()->y(), 91);

    // Saves a picture of the window next to the test binary for a look by eye.
    window.grab().save(QCoreApplication::applicationDirPath() +
                       QStringLiteral("/updater_window.png"));
}

// A file name longer than its label keeps both ends, with "…" between them; a short one is
// shown whole.
TEST(UpgradeWindow, LongFileNameIsElided) {
    UpgradeWindow window;
    // Shown first, so the label has the width that the elision is measured against.
    window.show();
    const QString longName =
        QStringLiteral("文件名：a-") + QString(150, u'n') + QStringLiteral("-z.dll");
    window.ShowFileName(longName);
    const QString shown = window.fileNameLabel()->text();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("文件名：a-"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("-z.dll"))) << shown.toStdString();
    // The elided text fits the label's width in the label's own font.
    EXPECT_LE(QFontMetrics(window.fileNameLabel()->font()).horizontalAdvance(shown),
              window.fileNameLabel()->width());

    window.ShowFileName(QStringLiteral("文件名：portlex.exe"));
    EXPECT_EQ(window.fileNameLabel()->text(), QStringLiteral("文件名：portlex.exe"));
}

TEST(UpgradeWindow, StopAndCloseReachTheRun) {
    UpgradeWindow window;
    int stops = 0, closes = 0;
    window.onStop = [&] { ++stops; };
    window.onClose = [&] { ++closes; };
    window.show();
    window.stopButton()->click();
    EXPECT_EQ(stops, 1);
    // A click on the disabled stop button does not reach onStop, so the count stays 1.
    window.SetStopEnabled(false);
    window.stopButton()->click();
    EXPECT_EQ(stops, 1) << "the button is off while the files go in";
    // CloseWindow calls onClose once and hides the window.
    window.CloseWindow();
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(window.isVisible());
}

}  // namespace
}  // namespace portlex::updater
