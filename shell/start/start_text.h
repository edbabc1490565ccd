#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include "foundation/secret_mask.h"

// Start texts of the URL protocol: decoding and the "initparam" pairs.
namespace portlex {

// UTF-8 to UTF-16 after the reference converter: a lead byte announces its continuation
// bytes, values above U+10FFFF become U+FFFD. A sequence cut off by the end of the input
// gives U+FFFD; nothing past the input is read.
QString Utf8ToWide(QByteArrayView bytes);

// A payload as pages send it: the Base64 of the Base64 of the UTF-8 text. Characters outside
// the Base64 alphabet are skipped.
QString DecodeStartPayload(const QString& payload);

// Values carried by the "initparam" items of a start text.
struct StartParams {
    QString appId;
    QString userId;
    QString userPass;
    QString entCode;
    QString even;
    QString docId;
    QString rev;
    QString loginGuid;
    QString invOrgId;
    QString entId;
    QString serverUrl;
    QString otherParam;
    bool debug = false;  // "debug=true"
};

// Reads every item named "initparam" (ignoring case) of `items` into `params`; later pairs
// replace earlier ones. Returns whether such an item was found.
bool ParseInitParam(const QStringList& items, StartParams& params);

// The items of a start text: its pieces between separators, or `arguments` when it is empty.
QStringList StartTextItems(const QString& text, const QString& separator,
                           const QStringList& arguments);

}  // namespace portlex
