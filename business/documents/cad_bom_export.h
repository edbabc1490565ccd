#pragma once

#include <QString>
#include <QStringList>

struct _xmlNode;

// The export of documents to an XML file for the CAD/BOM side (TRNVDoc::ExportToXml).
// Which properties go out is configured in the program folder's "rnvcadconfig2.xml": the
// text of base/pdmnodenameex under its document element, property names separated by "|".
namespace portlex {

class TBizObject;
class TRNVDoc;

inline constexpr const char* kCadConfigFileName = "rnvcadconfig2.xml";

// The text of the element `key` inside the element `section` among the children of the
// document element of AppDir + `fileName` (all three names in lower case); empty when either
// is missing. A missing file gives empty and, with `showMissing`, the message
// "系统配置文件不存在，请与软件供应商联系" (OK, information). Raises Error for a file that is
// not well-formed XML.
void ReadCadConfigValue(const QString& fileName, const QString& section, const QString& key,
                        QString& value, bool showMissing);

// Appends a "PdmDoc" element to `parent`: for each name, in order, that the document
// publishes (letter case ignored), an element of the lower-case name holding the property's
// value as text; then "namepath" holding NamePath2.
void AddPdmDocNode(_xmlNode* parent, TRNVDoc& document, const QStringList& names);

}  // namespace portlex
