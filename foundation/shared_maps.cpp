/*
 * Keeps the two named shared-memory blocks in function-local statics, so an open, the reads or
 * writes and the close that follow all act on the same block. Texts sit at a fixed offset past the
 * block start and are converted to and from the legacy code page. The write side truncates and
 * zero-fills, so a reader stopping at the first zero byte sees exactly the text. Records in the
 * application block are split on "|" and matched by their first ";" field.
 */
#include "foundation/shared_maps.h"

#include <cstring>

#include "foundation/text_helpers.h"
#include "platform/code_page.h"
#include "platform/message_box_ui.h"
#include "platform/shared_memory.h"

namespace portlex {
namespace {

platform::SharedMemoryBlock& ProductBlock() {
    static platform::SharedMemoryBlock block;
    return block;
}

platform::SharedMemoryBlock& AppBlock() {
    static platform::SharedMemoryBlock block;
    return block;
}

// Maps the block's open result to true, or to a message box and false; the trailing return covers
// an enum value outside the three cases.
bool OpenBlock(platform::SharedMemoryBlock& block, const char* name, int size) {
    using Result = platform::SharedMemoryBlock::OpenResult;
    switch (block.Open(QString::fromLatin1(name), static_cast<std::size_t>(size))) {
        case Result::Ok:
            return true;
        case Result::CannotCreate:
            platform::CurrentMessageBoxUi().ShowSimpleMessage(QStringLiteral("无法创建内存映射"));
            return false;
        case Result::CannotMap:
            platform::CurrentMessageBoxUi().ShowSimpleMessage(QStringLiteral("无法查看内存映射"));
            return false;
    }
    return false;
}

// The longest prefix of `text` whose encoding fits in `limit` bytes, encoded.
QByteArray EncodeWithin(const QString& text, qsizetype limit) {
    QByteArray encoded = platform::ToLegacy(text);
    if (encoded.size() <= limit) return encoded;
    encoded.clear();
    // Falls back to encoding one character at a time, a surrogate pair taken as one, so the cut
    // never splits a character: with a limit of 5 and characters that each encode to 2 bytes, two
    // fit and the third is dropped.
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype width = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QByteArray character = platform::ToLegacy(text.mid(i, width));
        if (encoded.size() + character.size() > limit) break;
        encoded += character;
        i += width;
    }
    return encoded;
}

}  // namespace

bool OpenProductMap() { return OpenBlock(ProductBlock(), kProductMapName, kProductMapSize); }

void WriteProductMap(const QString& text) {
    platform::SharedMemoryBlock& block = ProductBlock();
    if (!block.isOpen()) return;
    QString upToZero = text;
    // Anything after a NUL could not be reached by a reader that stops at the first zero byte, so
    // it is dropped before encoding.
    if (const qsizetype zero = upToZero.indexOf(QChar(u'\0')); zero >= 0) upToZero.truncate(zero);
    const QByteArray bytes = EncodeWithin(upToZero, kProductMapSize - kMapTextOffset);
    // The rest of the text area is cleared, so an earlier, longer text leaves no tail.
    std::memset(block.data() + kMapTextOffset, 0, kProductMapSize - kMapTextOffset);
    std::memcpy(block.data() + kMapTextOffset, bytes.constData(),
                static_cast<std::size_t>(bytes.size()));
}

void CloseProductMap() {
    // The block goes with the process that made it; the hand-over's text outlives no one.
    platform::SharedMemoryBlock& block = ProductBlock();
    if (block.created()) platform::SharedMemoryBlock::Remove(QString::fromLatin1(kProductMapName));
    block.Close();
}

bool OpenAppMap() { return OpenBlock(AppBlock(), kAppMapName, kAppMapSize); }

QString ReadAppMap() {
    const platform::SharedMemoryBlock& block = AppBlock();
    if (!block.isOpen()) return {};
    const char* text = reinterpret_cast<const char*>(block.data() + kMapTextOffset);
    // strnlen keeps the read inside the text area even when the writer left no terminating zero.
    const std::size_t length = ::strnlen(text, kAppMapSize - kMapTextOffset);
    return platform::FromLegacy(QByteArrayView(text, static_cast<qsizetype>(length)));
}

QStringList ReadAppMapRecords(const QString& key) {
    QStringList records;
    SplitToList(ReadAppMap(), QStringLiteral("|"), records, false);
    QStringList matching;
    for (const QString& record : records) {
        if (record.section(u';', 0, 0).compare(key, Qt::CaseInsensitive) == 0) matching << record;
    }
    return matching;
}

void CloseAppMap() { AppBlock().Close(); }

}  // namespace portlex
