// The answer loading of workspaces and shortcuts: values the answer carries beside its
// groups, and a workspace's rights group.
#include "business/catalogue/catalogue_helpers.h"
#include "business/catalogue/vault_classes.h"
#include "business/object_budget.h"
#include "business/xml_dom.h"
#include "foundation/error.h"
#include "foundation/sys_vars.h"

namespace portlex {
namespace {

const QString kRightsGroup = QStringLiteral("rightofobjs");

// Trims first, so " 12 " gives 12; empty, non-numeric or out-of-range text, e.g. "12a", raises
// Error quoting the text as received.
qint32 IntegerText(const QString& text) {
    bool ok = false;
    const qint32 value = text.trimmed().toInt(&ok);
    if (!ok) throw Error(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return value;
}

}  // namespace

void TRNVWorkSpace::LoadResponse(quint8 kind) {
    // These five kinds load exactly as in TBizObject, with no rights handling.
    if (catalogue::KindIn(kind,
                          {kKindInsert, kKindDelete, kKindUpdate, kKindSelect, kKindSelectAll})) {
        TBizObject::LoadResponse(kind);
        return;
    }
    // Other kinds, or a select-ref answer without a data node, load nothing at all, not even
    // through the base.
    if (kind != kKindSelectRef || !DataNode()) return;
    // Kept alive to the end of the method, so the base load and every ChargeText below fall within
    // this one budget.
    const TObjectBudget budget;  // the groups and the rights are built from one answer
    const TXmlNodeRef data = DataNode();
    WSRight = NodeText(ChildElement(data.node, QStringLiteral("wsright")));
    // The groups take the workspace's new rights through the path rule.
    TBizObject::LoadResponse(kind);
    if (!RightOfObj) RightOfObj = std::make_unique<TBizList>();
    const TPropertyList& props =
        PropertyTableOf(TRNVRight::StaticClassInfo(), LowerCasePropNames).list;
    for (_xmlNode* group = FirstChildNode(data.node); group != nullptr;
         group = NextSiblingNode(group)) {
        // Only elements named exactly "rightofobjs" that have children qualify; several such
        // groups all feed the one list.
        if (IsTextElement(group) || !HasChildNodes(group) || NodeName(group) != kRightsGroup) {
            continue;
        }
        for (_xmlNode* node = FirstChildNode(group); node != nullptr;
             node = NextSiblingNode(node)) {
            std::unique_ptr<TBizObject> right =
                CreateByClassName(TRNVRight::StaticClassInfo().Name());
            for (const TPropEntry& entry : props) {
                const QString text = NodeText(ChildElement(node, entry.name));
                // Empty text leaves a non-string property as the new object holds it; AnsiString
                // properties are set even when empty.
                if (!text.isEmpty() || entry.info->kind == PropKind::AnsiString) {
                    TObjectBudget::ChargeText(text.size());
                    SetPropText(*right, *entry.info, text);
                }
            }
            RightOfObj->Add(std::move(right));
        }
    }
}

void TRNVShortCut::LoadResponse(quint8 kind) {
    // Tests RequestKind, not the kind passed in; on the streaming road both reads are skipped.
    if (kind == kKindSelectRef && DataNode() && !UsesSaxParser(RequestKind)) {
        // Converted before assignment and before the base load, so bad text throws with ObjAccess
        // unchanged and no group loaded.
        ObjAccess =
            IntegerText(NodeText(ChildElement(DataNode().node, QStringLiteral("objaccess"))));
        SourceWSRight = NodeText(ChildElement(DataNode().node, QStringLiteral("sourcewsright")));
    }
    TBizObject::LoadResponse(kind);
}

}  // namespace portlex
