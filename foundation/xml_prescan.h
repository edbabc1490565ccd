#pragma once

#include <QByteArrayView>
#include <QString>

// One pass over the bytes of an XML document from outside, before any parse: what the parse
// will build, and the bounds every road that reads such a document holds.
namespace portlex {

// Deeper nesting is refused (libxml2's own bound, which XML_PARSE_HUGE lifts).
inline constexpr int kMaxXmlNestingDepth = 256;
// More attributes than an element of an answer has (a data packet row has one per column; SQL
// Server, Oracle, DB2 and MySQL's InnoDB give a table at most 1,000 to 1,024): libxml2 takes
// time quadratic in their count to read one element, and its tree appends each at the end of
// the element's list, so the widest element costs per byte about five times a row of 128.
inline constexpr qint64 kMaxXmlAttributes = 1024;
// More distinct names (element, attribute and namespace prefix names, and namespace URIs)
// than an answer uses: every one goes into libxml2's name dictionary, whose lookups slow down
// as names pile up.
inline constexpr qint64 kMaxXmlNames = 16384;

// Texts shorter than this live in their node or in a heap block for this many bytes.
inline constexpr qint64 kShortXmlTextBytes = 16;

// The nodes a parse of the document builds, counted from its bytes before it is parsed; never
// fewer than a well-formed document makes.
struct TXmlNodeEstimate {
    // Elements, text runs, comments and the like, attributes and their values.
    qint64 nodes = 0;
    qint64 attributes = 0;
    // The most attributes one element has.
    qint64 mostAttributes = 0;
    // What the texts, comments and the like and attribute values of kShortXmlTextBytes bytes
    // or more take beyond a block for a short text, by their length as written (what a
    // document in UTF-8 holds of them at most).
    qint64 longTextBytes = 0;
};

// The estimate alone, for a document whose bounds were checked already.
TXmlNodeEstimate EstimateXmlNodes(QByteArrayView xml);

// The estimate of a document that holds the bounds above (one in UTF-16, as libxml2 tells it
// by its first bytes, read as its text); raises Error, as soon as the scan meets it, for an element
// nested deeper than kMaxXmlNestingDepth, one of more than kMaxXmlAttributes attributes, or more
// than kMaxXmlNames distinct names.
TXmlNodeEstimate PrescanXml(QByteArrayView xml);

// The refusal of a document nested deeper than kMaxXmlNestingDepth, on every road.
QString XmlTooDeepMessage();

}  // namespace portlex
