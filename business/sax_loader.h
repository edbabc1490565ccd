#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <array>
#include <string>
#include <unordered_map>

#include "business/biz_property.h"
#include "business/sax_push_parse.h"

// The SAX road of answer loading: the answer fills the object, its list properties or its
// result lists while it streams past (libxml2 SAX2, no DOM kept).
namespace portlex {

class TBizObject;
class TBizList;

// Answers of at least this many bytes are parsed on a thread of their own while the objects are
// made on the caller's; smaller ones are parsed directly. Tests lower it to take the threaded
// road with small answers.
qsizetype SaxThreadedFromBytes();
void SetSaxThreadedFromBytes(qsizetype bytes);

// The content handler of one answer for an object and its request kind.
class TXmlToBizObj : public SaxEventSink {
  public:
    TXmlToBizObj(TBizObject& owner, quint8 kind);

    // Parses the bytes as UTF-8 (the encoding declaration is not followed). Raises Error
    // with the parser's or the handler's message when the parse fails; the object keeps
    // what was loaded so far.
    void Parse(const QByteArray& answer);
    // An element "error" was opened under the root.
    bool MetErrorElement() const { return metError_; }

    // SAX events, on the caller's thread. `key` identifies the name within one parse (the
    // parser's interned name), for the lookup caches.
    void StartElement(const void* key, const char* localName) override;
    void EndElement() override;
    void Characters(const char* text, int length) override;

  private:
    // An element name met in this parse, with what the handler asks of it, worked out once.
    struct ElementName {
        QString text;
        bool isError = false;      // "error"
        bool isBranch = false;     // "bizobjcompbranch", letter case ignored
        bool isParentKey = false;  // "parentid" or "parenttype"
        bool endsInS = false;      // may name a list property's group
        // The property last looked up under this name and the class it was looked up in.
        const TBizClassInfo* lastClass = nullptr;
        const TPropInfo* lastProp = nullptr;
    };

    void Fail(const QString& message);
    // The entry of the parser's interned name `key`, made on first sight.
    ElementName& NameOf(const void* key, const char* localName);
    // The object's property of the element's name, letter case ignored; cached per class.
    const TPropInfo* PropertyOf(TBizObject& object, const void* key, ElementName& name);
    // Stores the text collected for the current element and empties the collection.
    void StoreText();
    void StoreText(QByteArrayView text);

    TBizObject& owner_;
    QString failure_;
    bool failed_ = false;
    bool metError_ = false;

    bool itemHasParentId_ = false;
    bool itemHasParentType_ = false;
    bool listMode_ = false;
    QString parentIdPath_;
    QString parentTypePath_;
    bool inBranch_ = false;
    std::string elementText_;  // UTF-8 text collected for the current element
    bool inError_ = false;
    quint8 kind_;
    int depth_ = 0;
    TBizObject* currentObject_ = nullptr;
    TBizObject* nestedObject_ = nullptr;
    TBizList* currentList_ = nullptr;
    TBizList* nestedList_ = nullptr;
    const ElementName* elementName_ = nullptr;  // null: the element's text is not stored
    const TPropInfo* currentProp_ = nullptr;
    const TBizClassInfo* itemClass_ = nullptr;
    const TBizClassInfo* nestedItemClass_ = nullptr;
    // The list properties being filled; null for the result and tree lists, whose groups
    // may be of any class.
    const TPropInfo* currentListProp_ = nullptr;
    const TPropInfo* nestedListProp_ = nullptr;

    std::unordered_map<const void*, ElementName> names_;  // entries stay where they are
    // Names met recently, by a few bits of the key: most elements skip the map.
    struct RecentName {
        const void* key = nullptr;
        ElementName* name = nullptr;
    };
    static constexpr int kRecentBits = 6;
    std::array<RecentName, 1 << kRecentBits> recent_{};
    QHash<std::pair<const TBizClassInfo*, const void*>, const TPropInfo*> properties_;
};

}  // namespace portlex
