#pragma once

#include <QHash>
#include <QList>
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

// For each entry of a property list, the other entries that store into the same field (a
// second name of one value), as indices; empty for most classes.
using AliasTwins = QHash<int, QList<int>>;
AliasTwins FindAliasTwins(TBizObject& object, const TPropertyList& props);
// True when the node lacks the entry's element but holds one of its twins': the value sent
// under the other name stays.
bool AliasWasSent(const AliasTwins& twins, const TPropertyList& props, int index, _xmlNode* node);

// The twins of the items of one list, found at its first item.
class ListAliasTwins {
  public:
    const AliasTwins& Of(TBizObject& item, const TPropertyList& props) {
        if (!found_) {
            twins_ = FindAliasTwins(item, props);
            found_ = true;
        }
        return twins_;
    }

  private:
    AliasTwins twins_;
    bool found_ = false;
};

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
                                         _xmlNode* node, bool pathRule, bool loadLists,
                                         ListAliasTwins& aliases);
    // Kind 4: the item's parentid, parenttype and wsright from the asking object.
    void ApplyPathRule(TBizObject& item, const TPropEntry& entry);

    TBizObject& owner_;
    _xmlNode* data_;
};

}  // namespace portlex
