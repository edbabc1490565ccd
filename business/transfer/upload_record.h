#pragma once

#include <QString>

#include <optional>

// The resume record of one upload, kept in the per-user registry store under the current
// variables object's upload key, named by the local file's full path.
namespace portlex {

struct UploadRecord {
    bool done = false;  // the upload completed (state "0"); else it runs (state "1")
    QString fileTime;   // GetFileTimeText of the file when the upload began
    qint64 size = -1;   // of the file when the upload began
    qint32 crc32 = 0;   // of the file when the upload began
    QString tempName;   // the server's temporary name of the file

    // "state;time;size;crc;name"; the name is the rest, whatever it holds.
    QString Text() const;
    // Nullopt for a text that does not read (a record of another form is not resumed).
    static std::optional<UploadRecord> Parse(const QString& text);
    // True when the record was made for the file as it is now.
    bool Matches(const QString& time, qint64 fileSize, qint32 fileCrc) const {
        return fileTime == time && size == fileSize && crc32 == fileCrc;
    }
};

std::optional<UploadRecord> ReadUploadRecord(const QString& localFile);
void WriteUploadRecord(const QString& localFile, const UploadRecord& record);
void DeleteUploadRecord(const QString& localFile);

}  // namespace portlex
