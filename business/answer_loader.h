#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <unordered_map>
#include <vector>

#include "business/biz_property.h"
#include "business/xml_dom.h"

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
// True when the element of entry `index` is absent (byName: the elements by entry) but one of
// its twins' is there: the value sent under the other name stays.
bool AliasWasSent(const AliasTwins& twins, int index, const std::vector<_xmlNode*>& byName);

// How the items of one list or group are read: their class and its properties, with the
// element each property reads (a list property's plural element) and the item's branch
// element found among an item's children once per item.
class TItemReader {
  public:
    TItemReader(const TBizClassInfo& info, const TPropertyList& props);
    const TPropertyList& Props() const { return props_; }
    // A new item with the owner's context. The first one shows which properties share a field
    // and which hold their empty value in every new item.
    std::unique_ptr<TBizObject> NewItem(TBizObject& owner);
    // children.byName[i]: the element of property i of the item `node`; byName.back(): its
    // branch element.
    void FindChildren(_xmlNode* node, TFoundChildren& children) const;
    // Calls visit(i) for each property i of the item whose element it has or whose absence
    // leaves a step (a list property, a value a new item does not hold empty, a value the
    // path rule sets), in property order, until visit returns false.
    template <class Visit>
    void Walk(const TFoundChildren& children, Visit visit) const;
    // True when a new item holds the empty value of property `index` already.
    bool EmptyWhenNew(int index) const { return emptyWhenNew_[size_t(index)]; }
    // True when the item sent property `index`'s value under another name of its field.
    bool TwinWasSent(int index, const std::vector<_xmlNode*>& byName) const {
        return !twins_.isEmpty() && AliasWasSent(twins_, index, byName);
    }

  private:
    const TBizClassInfo& info_;
    const TPropertyList& props_;
    TChildElementFinder finder_;
    bool studied_ = false;
    AliasTwins twins_;
    std::vector<bool> emptyWhenNew_;
    // The properties whose absence leaves a step, in property order.
    std::vector<int> absentSteps_;
};

template <class Visit>
void TItemReader::Walk(const TFoundChildren& children, Visit visit) const {
    const std::vector<int>& present = children.found;  // sorted by FindChildren
    const int count = int(props_.size());
    size_t p = 0;
    size_t a = 0;
    while (p < present.size() || a < absentSteps_.size()) {
        int index = 0;
        if (a == absentSteps_.size() || (p < present.size() && present[p] < absentSteps_[a])) {
            index = present[p++];
        } else if (p == present.size() || absentSteps_[a] < present[p]) {
            index = absentSteps_[a++];
        } else {
            index = present[p++];
            ++a;
        }
        if (index >= count || !visit(index)) return;  // past the properties: the branch
    }
}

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
    std::unique_ptr<TBizObject> LoadItem(TItemReader& reader, _xmlNode* node, bool pathRule,
                                         bool loadLists, TFoundChildren& children);
    // A new item's value of property `index` from its element `value` (absent: null); false
    // when the value sent under another name of the same field stays.
    static bool LoadItemValue(TItemReader& reader, TBizObject& item, int index,
                              const TFoundChildren& children);
    // Kind 4: the item's parentid, parenttype and wsright from the asking object.
    void ApplyPathRule(TBizObject& item, const TPropEntry& entry);
    // The reader of a registered class's items, made at its first list.
    TItemReader& ReaderOf(const QString& className);

    TBizObject& owner_;
    _xmlNode* data_;
    std::unordered_map<const TBizClassInfo*, std::unique_ptr<TItemReader>> readers_;
};

}  // namespace portlex
