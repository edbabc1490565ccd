/*
 * Checks that DesktopIconName returns the Icon of the desktop entry whose main Exec names the
 * given executable. The test writes three entries into a subfolder of the user's applications
 * location, queries several paths, then removes the subfolder.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "platform/desktop_entries.h"
#include "tests/common/qt_printers.h"

namespace portlex::platform {
namespace {

TEST(DesktopEntriesTest, IconOfTheEntryThatStartsTheProgram) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation) +
                           QStringLiteral("/desktop-entries-test");
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto write = [&](const char* name, const char* text) {
        QFile file(folder + u'/' + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    // The main Exec has arguments after the program. The action section's Exec and Icon must not
    // match.
    write("viewer.desktop",
          "[Desktop Entry]\nName=Viewer\nExec=probe-viewer --open %f\nIcon=probe-viewer-icon\n"
          "[Desktop Action New]\nExec=probe-other\nIcon=wrong\n");
    const QString pathed = folder + QStringLiteral("/probe dir/probe-pathed");
    QDir().mkpath(folder + QStringLiteral("/probe dir"));
    QFile(pathed).open(QIODevice::WriteOnly);
    write("pathed.desktop",
          ("[Desktop Entry]\nExec=\"" + pathed.toUtf8() + "\" %u\nIcon=/icons/pathed.png\n")
              .constData());
    write("other.desktop", "[Desktop Entry]\nExec=probe-viewer-2\nIcon=not-this\n");

    // An Exec without a folder matches an executable by its file name in any folder.
    EXPECT_EQ(DesktopIconName(QStringLiteral("/usr/bin/probe-viewer")),
              QStringLiteral("probe-viewer-icon"));
    // An entry's other actions and programs of a similar name do not count.
    EXPECT_EQ(DesktopIconName(QStringLiteral("/usr/bin/probe-other")), QString());
    EXPECT_EQ(DesktopIconName(QStringLiteral("/usr/bin/probe-viewer-")), QString());
    // A command with a folder names that file only.
    EXPECT_EQ(DesktopIconName(pathed), QStringLiteral("/icons/pathed.png"));
    // A quoted Exec with a folder matches only that exact path, not the same file name elsewhere.
    EXPECT_EQ(DesktopIconName(QStringLiteral("/usr/bin/probe-pathed")), QString());
    // An earlier failing ASSERT returns before this line and leaves the folder behind.
    QDir(folder).removeRecursively();
}

}  // namespace
}  // namespace portlex::platform
