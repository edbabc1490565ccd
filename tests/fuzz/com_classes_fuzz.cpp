// The class list in a downloaded library's version record ("ComClasses"), which becomes
// writes to the per-user class registry: the input is that text, carried by a small ELF file
// with the record. Either every declared class is registered under the keys of its own
// class id and ProgID, or nothing is written.
#include <QFile>
#include <QStringList>
#include <QtEndian>

#include <cstdlib>

#include "foundation/error.h"
#include "foundation/registry.h"
#include "platform/elf_version_note.h"
#include "platform/registry_store.h"
#include "tests/fuzz/fuzz_support.h"
#include "update/com_server.h"

namespace {

void Put(QByteArray& bytes, qsizetype at, quint64 value, int size) {
    for (int i = 0; i < size; ++i) bytes[at + i] = char(value >> (8 * i));
}

// A 64-bit little-endian ELF file whose only section is the version record's note, with the
// one text "\StringFileInfo\080403A8\ComClasses" = `classes`.
QByteArray LibraryDeclaring(const QByteArray& classes) {
    QByteArray texts = QByteArray("\\StringFileInfo\\080403A8\\") + portlex::kComClassesText;
    texts += '\0' + classes + '\0' + '\0';
    QByteArray note(12, '\0');
    const QByteArray name(portlex::platform::kVersionNoteName, sizeof "portlex");
    Put(note, 0, quint64(name.size()), 4);
    Put(note, 4, quint64(4 * portlex::platform::kVersionFixedWords + texts.size()), 4);
    Put(note, 8, portlex::platform::kVersionNoteType, 4);
    note += name;
    note += QByteArray(4 * portlex::platform::kVersionFixedWords, '\0') + texts;
    while (note.size() % 4 != 0) note += '\0';

    QByteArray file(64, '\0');
    file.replace(0, 7,
                 QByteArrayView("\x7F"
                                "ELF\x02\x01\x01",
                                7));
    const qsizetype noteAt = file.size();
    file += note;
    const qsizetype sectionsAt = file.size();
    file += QByteArray(2 * 64, '\0');  // the empty section and the note section
    Put(file, 0x28, quint64(sectionsAt), 8);
    Put(file, 0x3A, 64, 2);
    Put(file, 0x3C, 2, 2);
    const qsizetype section = sectionsAt + 64;
    Put(file, section + 4, 7, 4);  // SHT_NOTE
    Put(file, section + 0x18, quint64(noteAt), 8);
    Put(file, section + 0x20, quint64(note.size()), 8);
    Put(file, section + 0x30, 4, 8);
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace portlex;
    static fuzz::Sandbox sandbox;
    QByteArray classes = fuzz::Bytes(data, size);
    classes.truncate(classes.indexOf('\0') < 0 ? classes.size() : classes.indexOf('\0'));
    sandbox.Reset(LibraryDeclaring(classes));
    const auto note = platform::ReadVersionNote(sandbox.input());
    fuzz::Require(note && note->strings.size() == 1 &&
                  note->strings.cbegin().value() == QString::fromUtf8(classes));

    QFile::remove(platform::RegistryStore::User().FilePath());
    bool registered = true;
    try {
        RegisterComServer(sandbox.input());
    } catch (const Error&) {
        registered = false;
    }
    const platform::RegistryTree tree = platform::RegistryStore::User().Read();
    const QString root = QStringLiteral("Software\\Classes");
    if (!registered) {
        fuzz::Require(!tree.HasKey(root));
        return 0;
    }
    // Only "CLSID\{id}" keys and the declared ProgIDs' keys, each naming the other.
    QStringList progIds;
    for (const QString& item : QString::fromUtf8(classes).split(u',', Qt::SkipEmptyParts)) {
        const qsizetype equals = item.indexOf(u'=');
        fuzz::Require(equals > 0);
        const QString progId = item.mid(equals + 1).trimmed();
        progIds << progId;
        fuzz::Require(RegisteredProgId(item.left(equals)).has_value());
        fuzz::Require(
            ReadRegistryString(kHKeyClassesRoot, progId + QStringLiteral("\\CLSID"), {}, false)
                .startsWith(u'{'));
    }
    for (const QString& key : tree.SubKeyNames(root)) {
        fuzz::Require(key.compare(QLatin1String("CLSID"), Qt::CaseInsensitive) == 0 ||
                      progIds.contains(key, Qt::CaseInsensitive));
    }
    for (const QString& classKey : tree.SubKeyNames(root + QStringLiteral("\\CLSID"))) {
        if (progIds.contains(QStringLiteral("CLSID"), Qt::CaseInsensitive) &&
            classKey.compare(QLatin1String("CLSID"), Qt::CaseInsensitive) == 0)
            continue;  // the ProgID "CLSID" has its key there
        fuzz::Require(classKey.size() == 38 && classKey.startsWith(u'{') &&
                      classKey.endsWith(u'}'));
        fuzz::Require(ReadRegistryString(
                          kHKeyClassesRoot,
                          QStringLiteral("CLSID\\") + classKey + QStringLiteral("\\InprocServer32"),
                          {}, false) == sandbox.input());
    }
    sandbox.Check();
    return 0;
}
