/*
 * Wraps a libxml2 document for the server's file list and for update job files. Load and LoadJob
 * parse bytes through Parse, choosing an encoding only when the bytes name none. Entries and
 * Elements read the root's element children into plain values, KeepChildren and AppendElement edit
 * the tree, and Save serialises it back in the encoding it was read with. WriteJobFile then stores
 * the saved bytes under a fresh name in the temporary folder.
 */
#include "update/upgrade_job.h"

#include <fcntl.h>
#include <unistd.h>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foundation/error.h"
#include "foundation/folder_helpers.h"
#include "foundation/system_info.h"
#include "foundation/xml_reading.h"
#include "platform/exclusive_file.h"
#include "platform/settings.h"
#include "platform/system_error_text.h"

namespace portlex {
namespace {

// libxml2 keeps -1 here when the document has no XML declaration.
constexpr int kNoDeclaration = -1;
// How many fresh names WriteJobFile tries, when each one already exists, before giving up.
constexpr int kJobNameAttempts = 16;

struct XmlCharFree {
    void operator()(xmlChar* text) const { xmlFree(text); }
};
struct BufferFree {
    void operator()(xmlBuffer* buffer) const { xmlBufferFree(buffer); }
};

const xmlChar* Xml(const QByteArray& text) {
    return reinterpret_cast<const xmlChar*>(text.constData());
}

// A byte-order mark or an XML declaration tells the parser the encoding itself.
bool NamesOwnEncoding(const QByteArray& bytes) {
    // The first three prefixes are the UTF-8 and UTF-16 byte-order marks.
    return bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE") ||
           bytes.startsWith("\xFE\xFF") || bytes.startsWith("<?xml");
}

QString ChildText(xmlNode* parent, const char* name) {
    if (parent == nullptr || parent->type != XML_ELEMENT_NODE) return {};
    // Only the first element child with that name counts; its content joins the text of all its
    // descendants, and the buffer libxml2 allocates is freed by the unique_ptr.
    for (xmlNode* child = parent->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE || xmlStrcmp(child->name, BAD_CAST name) != 0) continue;
        const std::unique_ptr<xmlChar, XmlCharFree> text(xmlNodeGetContent(child));
        return text ? QString::fromUtf8(reinterpret_cast<const char*>(text.get())) : QString();
    }
    return {};
}

FileListEntry ReadEntry(xmlNode* node) {
    FileListEntry entry;
    entry.docName = ChildText(node, "docname");
    entry.docRev = ChildText(node, "docrev");
    entry.fileSize = ChildText(node, "filesize");
    entry.fileTime = ChildText(node, "filetime");
    entry.isZip = ChildText(node, "iszip");
    // Only the register name and class id are trimmed here; numeric fields keep their raw text and
    // are trimmed when Size, RegType or Crc parse them.
    entry.regName = ChildText(node, "regname").trimmed();
    entry.guid = ChildText(node, "guid").trimmed();
    entry.regType = ChildText(node, "regtype");
    entry.crc = ChildText(node, "crc");
    return entry;
}

}  // namespace

qint64 FileListEntry::Size() const {
    bool ok = false;
    // A missing or malformed value gives 0: " 512 " yields 512, while "abc" or an empty text
    // yields 0.
    const qint64 value = fileSize.trimmed().toLongLong(&ok);
    return ok ? value : 0;
}

int FileListEntry::RegType() const {
    bool ok = false;
    const int value = regType.trimmed().toInt(&ok);
    return ok ? value : 0;
}

qint32 FileListEntry::Crc() const {
    bool ok = false;
    const qint32 value = crc.trimmed().toInt(&ok);
    return ok ? value : 0;
}

void UpgradeJobDocument::DocFree::operator()(_xmlDoc* doc) const { xmlFreeDoc(doc); }

UpgradeJobDocument::UpgradeJobDocument(UpgradeJobDocument&&) noexcept = default;
UpgradeJobDocument& UpgradeJobDocument::operator=(UpgradeJobDocument&&) noexcept = default;
UpgradeJobDocument::~UpgradeJobDocument() = default;

UpgradeJobDocument UpgradeJobDocument::Load(const QByteArray& bytes) {
    // Without a mark or declaration the list is text in the legacy code page.
    const QByteArray legacy = platform::SettingText(platform::kLegacyCodePage).toLatin1();
    return Parse(bytes, legacy.constData());
}

UpgradeJobDocument UpgradeJobDocument::LoadJob(const QByteArray& bytes) {
    // Job files come from Save, which drops the declaration and writes UTF-8 when the loaded list
    // had none, so undeclared job bytes are read as UTF-8.
    return Parse(bytes, "UTF-8");
}

UpgradeJobDocument UpgradeJobDocument::Parse(const QByteArray& bytes,
                                             const char* undeclaredEncoding) {
    // A null encoding lets the parser follow the mark or declaration instead of overriding it.
    const char* encoding = NamesOwnEncoding(bytes) ? nullptr : undeclaredEncoding;
    XmlReadFailure failure;
    QString message;
    xmlDoc* doc = ReadOutsideXml(bytes, encoding, failure, message);
    if (failure == XmlReadFailure::HasDocumentType)
        throw Error(QStringLiteral("服务器文件列表无法读取：含有文档类型声明"));
    if (doc == nullptr) throw Error(QStringLiteral("服务器文件列表无法读取：") + message);
    // The document takes ownership before the root check, so the tree is freed when that check
    // throws.
    UpgradeJobDocument document(doc);
    if (xmlDocGetRootElement(doc) == nullptr)
        throw Error(QStringLiteral("服务器文件列表无法读取：没有根元素"));
    return document;
}

QList<FileListEntry> UpgradeJobDocument::Entries() const {
    QList<FileListEntry> entries;
    xmlNode* root = xmlDocGetRootElement(doc_.get());
    // Parse rejects documents without a root, so root is not null for a document it returned.
    for (xmlNode* child = root->children; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE) entries.append(ReadEntry(child));
    }
    return entries;
}

QList<JobElement> UpgradeJobDocument::Elements() const {
    QList<JobElement> elements;
    xmlNode* root = xmlDocGetRootElement(doc_.get());
    for (xmlNode* child = root->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        JobElement element;
        element.name = QString::fromUtf8(reinterpret_cast<const char*>(child->name));
        for (xmlNode* item = child->children; item; item = item->next) {
            if (item->type != XML_ELEMENT_NODE) continue;
            const QByteArray name(reinterpret_cast<const char*>(item->name));
            const QString key = QString::fromUtf8(name);
            // A child name met again is skipped; since ChildText returns the first match, the
            // earliest occurrence supplies the text.
            if (std::any_of(element.texts.cbegin(), element.texts.cend(),
                            [&](const auto& text) { return text.first == key; }))
                continue;
            element.texts.append({key, ChildText(child, name.constData())});
        }
        elements.append(element);
    }
    return elements;
}

QString JobElement::Text(const QString& child) const {
    for (const auto& [name, text] : texts) {
        if (name == child) return text;
    }
    return {};
}

void UpgradeJobDocument::KeepChildren(const std::function<bool(const FileListEntry&)>& keep) {
    xmlNode* root = xmlDocGetRootElement(doc_.get());
    // Walking backwards and saving prev before freeing keeps the loop valid after a node is
    // removed. Non-element children, whitespace text included, reach keep as an entry with every
    // field empty, because ChildText returns nothing for them.
    for (xmlNode* child = root->last; child;) {
        xmlNode* previous = child->prev;
        if (!keep(ReadEntry(child))) {
            xmlUnlinkNode(child);
            xmlFreeNode(child);
        }
        child = previous;
    }
}

void UpgradeJobDocument::AppendElement(const QString& name,
                                       const QList<std::pair<QString, QString>>& children) {
    xmlNode* root = xmlDocGetRootElement(doc_.get());
    xmlNode* element = xmlNewChild(root, nullptr, Xml(name.toUtf8()), nullptr);
    for (const auto& [childName, text] : children) {
        // xmlNewTextChild escapes the text.
        xmlNewTextChild(element, nullptr, Xml(childName.toUtf8()), Xml(text.toUtf8()));
    }
}

QByteArray UpgradeJobDocument::Save() const {
    // A document read without a declaration is saved without one, in UTF-8; otherwise it is saved
    // in the encoding it declared.
    const bool declared = doc_->standalone != kNoDeclaration;
    const char* encoding = declared ? reinterpret_cast<const char*>(doc_->encoding) : "UTF-8";
    const std::unique_ptr<xmlBuffer, BufferFree> buffer(xmlBufferCreate());
    xmlSaveCtxt* context = xmlSaveToBuffer(buffer.get(), encoding, declared ? 0 : XML_SAVE_NO_DECL);
    // The save context is closed on both paths, and the buffer is released by its unique_ptr
    // either way.
    if (context == nullptr || xmlSaveDoc(context, doc_.get()) < 0) {
        if (context) xmlSaveClose(context);
        throw Error(QStringLiteral("无法保存更新任务：不支持的编码 %1")
                        .arg(QString::fromLatin1(encoding ? encoding : "UTF-8")));
    }
    xmlSaveClose(context);
    return QByteArray(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                      xmlBufferLength(buffer.get()));
}

QString WriteJobFile(const QByteArray& content) {
    const QString folder = GetTempFolder();
    for (int attempt = 0; attempt < kJobNameAttempts; ++attempt) {
        // Eight characters of a new GUID string, from its second on, form the name. EEXIST from
        // WriteNewFile means the name is taken and only triggers another try; any other error
        // stops at once.
        const QString path = folder + NewGuidString().mid(1, 8) + QStringLiteral(".xml");
        const int failure = platform::WriteNewFile(path, content, 0600);
        if (failure == EEXIST) continue;
        if (failure == 0) return path;
        throw Error(QStringLiteral("无法写入更新任务文件%1：%2")
                        .arg(path, platform::SystemErrorText(failure)));
    }
    throw Error(QStringLiteral("无法在%1中创建更新任务文件").arg(folder));
}

}  // namespace portlex
