#pragma once

#include <QByteArrayView>
#include <QString>

// COMPOUND_TEXT, the ISO 2022 text that X toolkit and Motif programs write into window
// properties for names outside Latin-1, read whatever the locale this program runs in.
namespace portlex::platform {

// The text of COMPOUND_TEXT bytes: 94, 96 and 94^2 character sets designated into GL and GR
// (ASCII, JIS X 0201, the ISO 8859 right halves, GB 2312, JIS X 0208 and 0212, KS C 5601,
// CNS 11643 planes 1 and 2), UTF-8 between ESC % G and ESC % @, and extended segments
// (ISO 8859-14 and -15, Big5, Big5-HKSCS, GBK, KOI8-R and -U). Direction marks and control
// characters other than tab and newline are left out; a character of a set this reader does
// not know, or bytes that are not a character of the set in use, read as U+FFFD. Never more
// characters than bytes; time in proportion to the input.
QString DecodeCompoundText(QByteArrayView bytes);

}  // namespace portlex::platform
