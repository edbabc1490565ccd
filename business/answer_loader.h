#pragma once

#include <QString>

#include <memory>

#include "business/biz_property.h"

struct _xmlNode;

// The DOM road of answer loading: the data element of an answer into the object, its list
// properties or its result lists, by request kind.
namespace portlex {

class TBizList;

// Converts an element's text into the property: an absent or empty element gives 0 for
// numbers and an empty text for strings (wide strings keep their value with
// `keepEmptyWide`); other kinds keep their value. A lone LF in an ANSI string becomes CR LF.
// Raises Error for a value that does not convert.
void LoadValueFromElement(TBizObject& object, const TPropInfo& prop, _xmlNode* element,
                          bool keepEmptyWide);

class DomAnswerLoader {
  public:
    DomAnswerLoader(TBizObject& owner, _xmlNode* data);
    void Load(quint8 kind);
    // The items of a plural element into a list; nested lists one level when asked.
    void LoadListElement(TBizList& list, const QString& propertyName, _xmlNode* element,
                         bool loadNested);

  private:
    void LoadSelf(bool withLists);
    void LoadGroups(quint8 kind);
    void LoadNamedLists();
    std::unique_ptr<TBizObject> LoadItem(const QString& className, const TPropertyList& props,
                                         _xmlNode* node, bool pathRule, bool loadLists);
    // Kind 4: the item's parentid, parenttype and wsright from the asking object.
    void ApplyPathRule(TBizObject& item, const TPropEntry& entry);

    TBizObject& owner_;
    _xmlNode* data_;
};

}  // namespace portlex
