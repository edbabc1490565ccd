/*
 * Tests ReadVersionNote on a program built with a version record, on the test program itself, and
 * on damaged or foreign files. NoteAt finds the note header inside the built program's bytes. The
 * damage test patches single fields at known offsets from it, writes each variant to a temporary
 * file and checks that none yields a record.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include "platform/elf_version_note.h"
#include "tests/common/test_files.h"

namespace portlex::platform {
namespace {

using test::ReadAll;

// Offset of the note header (name size, descriptor size, type) of the version record.
qsizetype NoteAt(const QByteArray& program) {
    // The name "portlex\0" is 8 bytes, so the header's first field, the name size, must hold 8 as
    // four little-endian bytes. The search goes on past matches where the 12 bytes before the name
    // do not start with that size, and stops below 12, where no header could fit.
    const QByteArray header("\x08\0\0\0", 4);
    for (qsizetype at = program.indexOf("portlex\0"); at >= 12;
         at = program.indexOf("portlex\0", at + 1))
        if (program.mid(at - 12, 4) == header) return at - 12;
    return -1;
}

TEST(ElfVersionNoteTest, ReadsTheRecordOfABuiltProgram) {
    const auto note = ReadVersionNote(QStringLiteral(VERSION_PROBE_ENGLISH));
    ASSERT_TRUE(note);
    EXPECT_EQ(note->fixed[0], 0xFEEF04BDu);
    EXPECT_EQ(note->fixed[2], 0x00010002u);
    EXPECT_EQ(note->fixed[3], 0x00030004u);
    EXPECT_EQ(note->strings.value(QStringLiteral("\\StringFileInfo\\040904E4\\Comments")),
              QStringLiteral("a \\ \"b\""));
    EXPECT_EQ(note->strings.value(QStringLiteral("\\StringFileInfo\\040904E4\\LegalCopyright")),
              QStringLiteral("版权所有"));
    EXPECT_FALSE(ReadVersionNote(QCoreApplication::applicationFilePath()));  // has none
}

TEST(ElfVersionNoteTest, DamagedOrForeignFilesHaveNoRecord) {
    const QByteArray program = ReadAll(QStringLiteral(VERSION_PROBE_ENGLISH));
    const qsizetype note = NoteAt(program);
    ASSERT_GT(note, 0);
    auto patched = [&](qsizetype at, const QByteArray& bytes) {
        QByteArray copy = program;
        copy.replace(at, bytes.size(), bytes);
        return copy;
    };
    // Reads the low 16 bits of the descriptor size, little-endian: bytes 0x34 0x01 give 0x134 =
    // 308. The descriptor starts at note + 20, after the 12-byte header and the 8-byte name, so
    // the "texts without their end" row overwrites its last byte.
    const qsizetype descSize =
        static_cast<uchar>(program[note + 4]) | (static_cast<uchar>(program[note + 5]) << 8);
    const struct Case {
        const char* what;
        QByteArray content;
    } cases[] = {
        {"empty", QByteArray()},
        {"text", QByteArray("#!/bin/sh\necho 1.2.3.4\n")},
        {"cut inside the header", program.left(40)},
        {"descriptor larger than the section", patched(note + 4, QByteArray("\xFF\xFF\0\0", 4))},
        {"texts without their end", patched(note + 20 + descSize - 1, QByteArray("x"))},
        {"descriptor shorter than the fixed record",
         patched(note + 4, QByteArray("\x10\0\0\0", 4))},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        // Every case reuses one path; Truncate makes each write replace the previous content.
        const QString path = dir.filePath(QStringLiteral("probe"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.content);
        file.close();
        EXPECT_FALSE(ReadVersionNote(path)) << c.what;
    }
    EXPECT_FALSE(ReadVersionNote(dir.filePath(QStringLiteral("missing"))));
}

}  // namespace
}  // namespace portlex::platform
