#pragma once

#include <QHash>
#include <QString>

#include "platform/settings.h"

// The memory that the business objects built from one answer or one cache file may take.
// A load opens a TObjectBudget on its thread; while it is open, every business object made
// (MakeBizObject) and every text a loader stores is charged by what it costs in memory, and a
// load that would take more than the setting allows fails with Error. Objects made with no
// budget open, the program's own, are not charged.
namespace portlex {

struct TBizClassInfo;

// A byte count; 0, a negative value or one that is not a number leaves the default (1 GiB).
inline constexpr platform::SettingKey kMaxAnswerObjectBytes{"business/max_answer_object_bytes",
                                                            "1073741824"};

class TObjectBudget {
  public:
    // Opens the budget of this thread's load; a budget opened inside an open one joins it,
    // so one answer or file is charged once, whatever road reads it.
    TObjectBudget();
    ~TObjectBudget();
    TObjectBudget(const TObjectBudget&) = delete;
    TObjectBudget& operator=(const TObjectBudget&) = delete;

    // Charges `count` new objects of the class and their places in a list, all at once. Raises
    // Error when the open budget cannot pay for them; nothing happens when none is open.
    static void ChargeObjects(const TBizClassInfo& info, qint64 count);
    // Charges a parsed document of that many nodes.
    static void ChargeDocumentNodes(qint64 nodes);
    // Charges a new list for a list property.
    static void ChargeList();
    // Charges a text of that many UTF-16 units held by an object.
    static void ChargeText(qsizetype units);
    // Charges memory a load builds or keeps besides objects and documents: a data packet's text
    // and rows, bookkeeping that grows with what it makes.
    static void ChargeBytes(qint64 bytes);

    // What one object of the class takes: its own block and the lists its constructor makes.
    static qint64 ObjectBytes(const TBizClassInfo& info);
    // What ChargeList and ChargeText charge.
    static qint64 ListBytes();
    static qint64 TextBytes(qsizetype units);

  private:
    void Charge(qint64 bytes);

    bool joined_ = false;
    qint64 left_ = 0;
    qint64 limit_ = 0;
    // Cost of the classes met in this load, the last one at hand.
    QHash<const TBizClassInfo*, qint64> classBytes_;
    const TBizClassInfo* lastClass_ = nullptr;
    qint64 lastBytes_ = 0;
};

}  // namespace portlex
