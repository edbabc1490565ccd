#pragma once

#include <QString>

#include "platform/x11_windows.h"

// Switches of a document's check-out and check-in (TRNVDoc::Checkout, TRNVDoc::Checkin).
namespace portlex {

struct CheckoutOptions {
    bool showBytes = false;      // byte counts in the wait window, else progress notifications
    bool downloadAfter = false;  // download the document (and its sub-drawings) afterwards
    bool prefixDocId = false;    // downloaded file named "(DocId)name"
    bool useOpenMode = false;    // open mode 3 checks out into the CAD drawing folder
    platform::WindowId progressWindow = 0;  // receives the download's message 1125; 0 = none
};

struct CheckinOptions {
    bool keepCheckedOut = false;  // the document stays locked after the check-in
    bool replaceCurrent = false;  // the file replaces the current revision (no new revision)
    bool packZlb = false;         // upload the file packed into a zlb archive
    QString revLabel;             // revision label of the new revision
    QString updateReason;
    bool showBytes = false;   // byte counts in the wait window, else progress notifications
    bool uploadOnly = false;  // upload and keep its resume state; send no check-in
};

}  // namespace portlex
