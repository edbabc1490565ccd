#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "platform/x11_windows.h"

namespace portlex {

// Cuts the first token off `text`: at the first `first` separator or, when there is none and
// `second` is not '\0', at the first `second`. Without a cut the token is the whole text and
// the text becomes empty. With count > 1 and a cut made it repeats on the rest, so `token`
// ends as the count-th token.
void FetchToken(QString& text, QChar first, QChar second, QString& token, int count = 1);

// Splits at every `separator`. A text that is empty or only white space leaves `list` as it
// was; otherwise the list is cleared and filled with the pieces (empty ones only with
// `keepEmpty`), untrimmed.
void SplitToList(const QString& text, const QString& separator, QStringList& list, bool keepEmpty);
void SplitAnsiToList(const QByteArray& text, const QByteArray& separator, QList<QByteArray>& list,
                     bool keepEmpty);

// True when one comma-separated item of `listText` equals `value` exactly.
bool CommaListContains(const QString& value, const QString& listText);

// `text` without `character`, letters compared without regard to case.
QString RemoveChar(QChar character, const QString& text);

// Replaces "*" by "#" and "/" by "$" in one file-name component, in place, and returns it.
QString SafeFileName(QString& name);

// True for a non-empty text of decimal digits only.
bool IsDigits(const QString& text);

// Days since 1899-12-30 with the time of day as the fraction.
using DateTimeValue = double;

// Reads "hh:nn:ss", "yyyy-mm-dd" or "yyyy-mm-dd hh:nn:ss"; an empty text gives 0. A text of
// another length, or one that does not read, is reported in a message box and gives what
// was read before the failure.
DateTimeValue ParseDateTimeText(const QString& text);

// False for texts that begin with a private or loop-back prefix ("192.168", "10.", "172.",
// "127.0.0.1") or the placeholder "x.x.x.x".
bool IsPublicAddress(const QString& address);

// Host part of "scheme://host[:port][/path]", cut at the first ":" as the transfer component
// expects. Not for deciding where a request goes or whether a host is allowed: that is
// ParseUrlAddress and IsAllowedAddress (url_address.h).
QString GetUrlHost(const QString& address);

// The caption followed by " - Microsoft Internet Explorer" for client kind "IE".
QString MakeBrowserCaption(const QString& clientKind, const QString& caption);

// Title text of a window; empty for a window without title or an unknown window.
QString GetWindowCaption(platform::WindowId window);

}  // namespace portlex
