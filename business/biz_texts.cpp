/*
 * Keeps one process-wide table of numbered texts. The table is built on first use, read by BizText
 * and changed by SetBizText. Some entries are formats that callers fill with QString::arg: for
 * example, 1050 takes the role id through %1. Keys with named constants come from biz_texts.h, so
 * those numbers are defined there.
 */
#include "business/biz_texts.h"

#include <QHash>

namespace portlex {
namespace {

// A function-local static is built on the first call, so BizText and SetBizText can run from other
// files' static initialisers without an order problem. The reference it returns is mutable, so
// SetBizText's changes are seen by every later BizText call.
QHash<int, QString>& Texts() {
    static QHash<int, QString> texts{
        {100, QStringLiteral("failed")},
        {102, QStringLiteral("Adding")},
        {103, QStringLiteral("Deleting")},
        {104, QStringLiteral("Saving")},
        {105, QStringLiteral("Reading")},
        {106, QStringLiteral("Reading the items of")},
        {107, QStringLiteral("Reading all")},
        {108, QStringLiteral("Searching")},
        {109, QStringLiteral("Reading the tree of")},
        {110, QStringLiteral("Pasting")},
        {111, QStringLiteral("Cutting")},
        {112, QStringLiteral("Renaming")},
        {113, QStringLiteral("Logging in")},
        {116, QStringLiteral("Downloading")},
        {117, QStringLiteral("Checking out")},
        {118, QStringLiteral("Undoing the check-out of")},
        {119, QStringLiteral("Checking in")},
        {152, QStringLiteral("organisation")},
        {153, QStringLiteral("role")},
        {155, QStringLiteral("user")},
        {157, QStringLiteral("document")},
        {159, QStringLiteral("vault")},
        {160, QStringLiteral("storage location")},
        {161, QStringLiteral("folder")},
        {178, QStringLiteral("memo")},
        {181, QStringLiteral("workspace")},
        {200, QStringLiteral("shortcut")},
        {1400, QStringLiteral("The document file is empty and cannot be checked in.")},
        {1402, QStringLiteral("Packing the document file...")},
        {1403, QStringLiteral("Unpacking the document file...")},
        {1404, QStringLiteral("Opening the document...")},
        {1405, QStringLiteral("No application is registered for this type of file.")},
        {1406, QStringLiteral("The file to check in does not exist: ")},
        {1408, QStringLiteral("The document file could not be unpacked.")},
        {1411, QStringLiteral("The file %1 exists already. Replace it?")},
        {2281, QStringLiteral("Reminder")},
        {2667, QStringLiteral("Loading %s ...")},
        {4107,
         QStringLiteral("Please enter a version of your own, or choose the automatic version.")},
        {1050, QStringLiteral("The role \"%1\" is built in and cannot be deleted.")},
        {kTextAnswerUnreadable, QStringLiteral("The server's answer could not be read.")},
        {kTextError70031, QStringLiteral("Please ask the administrator for help.")},
        {kTextServerErrorNoMessage, QStringLiteral("The server reported error %1.")},
    };
    return texts;
}

}  // namespace

// QHash::value does not insert anything, and it gives an empty QString for an absent number. For
// example, BizText(101) is empty because 101 has no entry.
QString BizText(int id) { return Texts().value(id); }

// insert overwrites the text of a number already present and adds a number that is missing. A
// change lasts for the rest of the process.
void SetBizText(int id, const QString& text) { Texts().insert(id, text); }

}  // namespace portlex
