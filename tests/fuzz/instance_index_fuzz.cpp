// The family instance index "proeidxfile.idx" that CAD programs keep in the work folder: read
// and rewritten with one more entry. The input is the file, then the instance and the generic
// drawing id (as a server answer names them), cut at lines "----".
#include <QDir>
#include <QFile>

#include <cstdlib>

#include "business/documents/document_files.h"
#include "foundation/error.h"
#include "platform/code_page.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    portlex::fuzz::Require(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// The file's lines without their line ends, as the index reads them.
QList<QByteArray> Lines(const QByteArray& bytes) {
    QList<QByteArray> lines = bytes.split('\n');
    for (QByteArray& line : lines) {
        if (line.endsWith('\r')) line.chop(1);
    }
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace portlex;
    static fuzz::Sandbox sandbox;
    const QList<QByteArray> pieces = fuzz::Pieces(fuzz::Bytes(data, size), 3);
    sandbox.Reset({});
    const QString work = sandbox.target() + u'/';
    const QString path = work + QLatin1String(kInstanceIndexName);
    {
        QFile file(path);
        fuzz::Require(file.open(QIODevice::WriteOnly) && file.write(pieces[0]) == pieces[0].size());
    }
    const QString entry =
        InstanceIndexEntry(QString::fromUtf8(pieces[1]), QString::fromUtf8(pieces[2]));
    try {
        AddInstanceIndexEntry(work, entry);
    } catch (const Error&) {
        // Refused: the file stays as it was.
        fuzz::Require(ReadAll(path) == pieces[0]);
        sandbox.Check();
        return 0;
    }
    const QByteArray written = ReadAll(path);
    fuzz::Require(written.endsWith("\r\n"));
    const QList<QByteArray> lines = Lines(written);
    fuzz::Require(lines.size() >= 2);
    // First and last line: "INST_IDX", spaces and the number of entries between them.
    const QByteArray count = QByteArray::number(lines.size() - 2);
    const QByteArray header =
        "INST_IDX" + QByteArray(qMax<qsizetype>(1, 8 - count.size()), ' ') + count;
    fuzz::Require(lines.first() == header && lines.last() == header);
    const QByteArray stored = platform::ToLegacy(entry);
    const QList<QByteArray> before = Lines(pieces[0]);
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
        fuzz::Require(!lines[i].contains("INST_IDX"));
        // Every other line is one the file had, byte for byte.
        fuzz::Require(lines[i] == stored || before.contains(lines[i]));
    }
    if (!stored.contains("INST_IDX")) fuzz::Require(lines.contains(stored));
    // Adding the same entry again changes nothing.
    AddInstanceIndexEntry(work, entry);
    fuzz::Require(ReadAll(path) == written);
    sandbox.Check();
    return 0;
}
