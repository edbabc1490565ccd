#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

#include "platform/settings.h"

struct _xmlDoc;

// The server's file list ("getfilesinfo.jsp") and the update job made from it.
namespace portlex {

// The longest file list read from the server.
inline constexpr platform::SettingKey kFileListMaxBytes{"update/max_file_list_bytes", "4194304"};

// One file element of the list, its children read as texts (an absent child reads empty).
struct FileListEntry {
    QString docName;
    QString docRev;
    QString fileSize;
    QString fileTime;
    QString isZip;
    QString regName;
    QString guid;
    QString regType;
    QString crc;

    qint64 Size() const;  // decimal; 0 when not a number
    int RegType() const;  // decimal; 0 when not a number
    qint32 Crc() const;   // signed decimal; 0 when not a number
};

// One child element of the document element: its name and the texts of its own children
// (the first child of each name; an absent child reads empty).
struct JobElement {
    QString name;
    QList<std::pair<QString, QString>> texts;
    QString Text(const QString& child) const;
};

// The file list as an XML document, edited in place into the update job. Saving keeps the
// list's declaration and encoding; a list without a declaration is read in the legacy code
// page and saved as UTF-8 without one.
class UpgradeJobDocument {
  public:
    // Raises Error when the bytes are no well-formed XML or carry a document type declaration.
    static UpgradeJobDocument Load(const QByteArray& bytes);
    // The same for a job file, which the main program saves as UTF-8 when the list had no
    // declaration.
    static UpgradeJobDocument LoadJob(const QByteArray& bytes);

    UpgradeJobDocument(UpgradeJobDocument&&) noexcept;
    UpgradeJobDocument& operator=(UpgradeJobDocument&&) noexcept;
    ~UpgradeJobDocument();

    // The file elements of the document element, in document order.
    QList<FileListEntry> Entries() const;

    // The element children of the document element, in document order.
    QList<JobElement> Elements() const;

    // Visits the children of the document element from the last to the first and removes
    // each one for which `keep` gives false; a child that is no element reads as an empty
    // entry.
    void KeepChildren(const std::function<bool(const FileListEntry&)>& keep);

    // Appends an element with text children, in order, as the document element's last child.
    void AppendElement(const QString& name, const QList<std::pair<QString, QString>>& children);

    QByteArray Save() const;

  private:
    static UpgradeJobDocument Parse(const QByteArray& bytes, const char* undeclaredEncoding);
    struct DocFree {
        void operator()(_xmlDoc* doc) const;
    };
    explicit UpgradeJobDocument(_xmlDoc* doc) : doc_(doc) {}
    std::unique_ptr<_xmlDoc, DocFree> doc_;
};

// Writes the job into a new file of the user's temporary folder named from eight hexadecimal
// digits of a new GUID plus ".xml", created exclusively with mode 0600; returns its path.
// Raises Error when it cannot be written.
QString WriteJobFile(const QByteArray& content);

}  // namespace portlex
