/*
 * Builds test packages with libzip and zlib, and gives the tests a temporary folder that holds the
 * update log. WriteZip stores entries uncompressed, so their bytes and CRCs appear in the file
 * verbatim; BreakStoredCrc relies on that when it patches them. UpdateFolder sets the global
 * UpgradeLogPath for its lifetime, and its Write, LogLines and Listing fill and read that folder.
 */
#include "tests/update/update_fixtures.h"

#include <sys/stat.h>
#include <zip.h>
#include <zlib.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "update/upgrade_log.h"

namespace portlex::test {

// Each entry is stored, not compressed, and carries a Unix mode (a link, or a 0644 file) in the
// upper 16 bits of its external attributes. On any failed add the whole archive is discarded and
// false returned. The source is freed only in that case, since libzip owns it once it is added.
// The buffers are not copied, so items must live until zip_close.
bool WriteZip(const QString& path, const std::vector<ZipItem>& items) {
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (zip == nullptr) return false;
    for (const ZipItem& item : items) {
        zip_source_t* source =
            zip_source_buffer(zip, item.content.constData(), item.content.size(), 0);
        const QByteArray name = item.name.toUtf8();
        const zip_int64_t index = source ? zip_file_add(zip, name.constData(), source,
                                                        ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE)
                                         : -1;
        if (index < 0) {
            if (source) zip_source_free(source);
            zip_discard(zip);
            return false;
        }
        zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
        const mode_t mode = item.symlink ? (S_IFLNK | 0777) : (S_IFREG | 0644);
        zip_file_set_external_attributes(zip, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(mode) << 16);
    }
    return zip_close(zip) == 0;
}

// The CRC bytes are taken in host order, which matches the little-endian field on a little-endian
// host. At least two matches are required, one per header, and every match is replaced. XOR with a
// nonzero constant always yields a different value, and the patch keeps the size, so the file is
// rewritten in place.
bool BreakStoredCrc(const QString& zipPath, const QByteArray& content) {
    QFile file(zipPath);
    if (!file.open(QIODevice::ReadWrite)) return false;
    QByteArray bytes = file.readAll();
    const quint32 crc = static_cast<quint32>(
        ::crc32(0, reinterpret_cast<const Bytef*>(content.constData()), content.size()));
    const quint32 wrong = crc ^ 0x5A5A5A5A;
    const QByteArray from(reinterpret_cast<const char*>(&crc), 4);  // little-endian, as stored
    const QByteArray to(reinterpret_cast<const char*>(&wrong), 4);
    if (bytes.count(from) < 2) return false;  // local header and central directory
    bytes.replace(from, to);
    file.seek(0);
    return file.write(bytes) == bytes.size();
}

// A test that writes the log needs a live UpdateFolder; clearing the path on destruction makes
// later log writes do nothing.
UpdateFolder::UpdateFolder() { UpgradeLogPath = dir_.filePath(QStringLiteral("upgrade.log")); }

UpdateFolder::~UpdateFolder() { UpgradeLogPath.clear(); }

QString UpdateFolder::Write(const QString& name, const QByteArray& content) const {
    const QString path = Path(name);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
    return path;
}

// Splits on CRLF and keeps what follows the first tab, dropping the timestamp; a missing log gives
// an empty list.
QStringList UpdateFolder::LogLines() const {
    QStringList lines;
    if (!QFile::exists(UpgradeLogPath)) return lines;
    for (const QString& line : QString::fromUtf8(ReadFile(UpgradeLogPath))
                                   .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        lines << line.section(u'\t', 1);  // without the time
    }
    return lines;
}

// Links are listed but not followed, since no FollowSymlinks flag is given, so a link to an
// outside folder shows up as a single name.
QStringList UpdateFolder::Listing(const QString& folder) const {
    QStringList names;
    const QString base = Path(folder);
    QDirIterator it(base, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) names << it.next().mid(base.size() + 1);
    names.sort();
    return names;
}

// The sentinel makes an unreadable file compare unequal to any expected content, including an
// empty one.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

}  // namespace portlex::test
