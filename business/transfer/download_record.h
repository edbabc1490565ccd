#pragma once

#include <QString>

#include <optional>

// The resume record of one download, kept in the per-user registry store under the current
// variables object's download key, named by the local file's full path. A part on disk is
// resumed only for the same server file, size and token.
namespace portlex {

struct DownloadRecord {
    QString token;       // the caller's resume token (the version of the server's file)
    QString serverName;  // the server's temporary name of the file
    qint64 size = -1;    // the file's size on the server

    // "size;token length;token;server name".
    QString Text() const;
    // Nullopt for a text that does not read, such as a record of the token alone.
    static std::optional<DownloadRecord> Parse(const QString& text);
    bool operator==(const DownloadRecord&) const = default;
};

std::optional<DownloadRecord> ReadDownloadRecord(const QString& localFile);
void WriteDownloadRecord(const QString& localFile, const DownloadRecord& record);
void DeleteDownloadRecord(const QString& localFile);

}  // namespace portlex
