/*
 * Limits the memory one load may build on its thread. The outermost TObjectBudget on a thread
 * becomes the thread's open budget, and any budget made inside it joins it. The static Charge
 * functions do nothing when no budget is open. Otherwise they turn objects, document nodes, lists,
 * texts or raw bytes into a byte cost and pass it to Charge, which takes it from what is left or
 * throws Error.
 */
#include "business/object_budget.h"

#include <libxml/tree.h>

#include <memory>

#include "business/biz_object.h"
#include "foundation/error.h"
#include "foundation/heap_block.h"
#include "foundation/xml_reading.h"

namespace portlex {
namespace {

// Set only by a budget that is not joined and cleared only by its destructor. Because it is
// thread_local, loads on different threads never share a budget.
thread_local TObjectBudget* openBudget = nullptr;

// A node of a parsed document, with the content of a short text.
const qint64 kDocumentNodeBytes = HeapBlock(sizeof(xmlNode)) + HeapBlock(kShortXmlTextBytes);

}  // namespace

TObjectBudget::TObjectBudget() {
    // A joined budget keeps its default fields and never charges itself. Every charge goes to the
    // outer budget through openBudget.
    if (openBudget != nullptr) {
        joined_ = true;
        return;
    }
    limit_ = platform::SettingBytes(kMaxAnswerObjectBytes);
    left_ = limit_;
    openBudget = this;
}

TObjectBudget::~TObjectBudget() {
    if (!joined_) openBudget = nullptr;
}

// Builds a throwaway object through info.create() to see which list properties its constructor
// fills. Each one adds one TBizList block to the cost.
qint64 TObjectBudget::ObjectBytes(const TBizClassInfo& info) {
    // The slot in the list that holds it, with room the list grows into.
    qint64 bytes = HeapBlock(qint64(info.size)) + 2 * qint64(sizeof(void*));
    const std::unique_ptr<TBizObject> sample(info.create());
    for (const TPropEntry& entry : PropertyTableOf(info, false).list) {
        if (entry.info->kind == PropKind::List && PropList(*sample, *entry.info) != nullptr) {
            bytes += HeapBlock(sizeof(TBizList));
        }
    }
    return bytes;
}

// Example: with left_ 1000 and 48 bytes per object, a count of 20 passes the guard and charges
// 960. A count of 21 charges left_ + 1, so Charge throws.
void TObjectBudget::ChargeObjects(const TBizClassInfo& info, qint64 count) {
    TObjectBudget* budget = openBudget;
    if (budget == nullptr || count <= 0) return;
    // Only a class not met before in this load builds a sample object. The last class met skips
    // the hash lookup.
    if (budget->lastClass_ != &info) {
        auto found = budget->classBytes_.constFind(&info);
        if (found == budget->classBytes_.constEnd()) {
            found = budget->classBytes_.insert(&info, ObjectBytes(info));
        }
        budget->lastClass_ = &info;
        budget->lastBytes_ = *found;
    }
    // A count no budget holds is refused before it can overflow.
    budget->Charge(count <= budget->left_ / budget->lastBytes_ ? count * budget->lastBytes_
                                                               : budget->left_ + 1);
}

void TObjectBudget::ChargeDocumentNodes(qint64 nodes) {
    TObjectBudget* budget = openBudget;
    if (budget == nullptr || nodes <= 0) return;
    budget->Charge(nodes <= budget->left_ / kDocumentNodeBytes ? nodes * kDocumentNodeBytes
                                                               : budget->left_ + 1);
}

qint64 TObjectBudget::ListBytes() { return HeapBlock(sizeof(TBizList)); }

// A zero or negative unit count costs nothing.
qint64 TObjectBudget::TextBytes(qsizetype units) { return units > 0 ? TextBlock(units) : 0; }

void TObjectBudget::ChargeList() {
    if (openBudget != nullptr) openBudget->Charge(ListBytes());
}

void TObjectBudget::ChargeText(qsizetype units) {
    if (openBudget != nullptr && units > 0) openBudget->Charge(TextBytes(units));
}

void TObjectBudget::ChargeBytes(qint64 bytes) {
    if (openBudget != nullptr && bytes > 0) openBudget->Charge(bytes);
}

// An exact fit is allowed and leaves 0. On failure left_ is set to 0, so any later positive charge
// in the same load fails too.
void TObjectBudget::Charge(qint64 bytes) {
    if (bytes <= left_) {
        left_ -= bytes;
        return;
    }
    left_ = 0;
    throw Error(QStringLiteral("the objects built from it would take more than %1 bytes of "
                               "memory (setting %2)")
                    .arg(limit_)
                    .arg(QLatin1String(kMaxAnswerObjectBytes.key)));
}

}  // namespace portlex
