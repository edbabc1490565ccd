/*
 * Reads a "|"-separated list of property names from the CAD config XML and writes this document
 * and its sub-drawings into an XML file in the folder's "bomxml" subfolder, one PdmDoc element
 * each. ReadCadConfigValue supplies the names, AddPdmDocNode builds each element, and ExportToXml
 * assembles and saves the file and gives back its path.
 */
#include "business/documents/cad_bom_export.h"

#include <QDir>
#include <QFileInfo>

#include "business/biz_property.h"
#include "business/documents/rnv_doc.h"
#include "business/xml_dom.h"
#include "foundation/error.h"
#include "foundation/file_helpers.h"
#include "foundation/message_box.h"
#include "foundation/sys_vars.h"
#include "foundation/text_helpers.h"
#include "platform/file_replacement.h"

namespace portlex {
namespace {

// The template declares GBK, but ExportToXml sets the encoding to utf-16 right after parsing it.
const QByteArray kExportTemplate = "<?xml version=\"1.0\" encoding=\"GBK\"?><root></root>";

}  // namespace

void ReadCadConfigValue(const QString& fileName, const QString& section, const QString& key,
                        QString& value, bool showMissing) {
    // The value is cleared first, so the missing-file return and a missing key both leave it
    // empty.
    value.clear();
    // The file name is lower-cased before it is joined to AppDir, so the lookup is always of the
    // lower-case name.
    const QString path = AppDir + fileName.toLower();
    if (!QFileInfo::exists(path)) {
        if (showMissing) {
            ShowMessageBox(QStringLiteral("系统配置文件不存在，请与软件供应商联系"), 1, 1);
        }
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw Error(QStringLiteral("Cannot read %1").arg(path));
    const TXmlDocPtr doc = ParseXmlDocument(file.readAll());
    _xmlNode* sectionNode = ChildElement(RootElement(doc), section.toLower());
    _xmlNode* keyNode = ChildElement(sectionNode, key.toLower());
    if (keyNode != nullptr) value = NodeText(keyNode);
}

void AddPdmDocNode(_xmlNode* parent, TRNVDoc& document, const QStringList& names) {
    _xmlNode* node = AddChildElement(parent, QStringLiteral("PdmDoc"));
    for (const QString& name : names) {
        const QString lower = name.toLower();
        if (const TPropInfo* prop = document.FindProperty(lower)) {
            AddChildElement(node, lower, PropText(document, *prop));
        }
    }
    AddChildElement(node, QStringLiteral("namepath"), document.NamePath2);
}

// outFileName is cleared first and set only after the file is written. Any return or throw before
// that leaves it empty.
void TRNVDoc::ExportToXml(const QString& folder, bool includeSelf, QString& outFileName) {
    outFileName.clear();
    QString configured;
    ReadCadConfigValue(QLatin1String(kCadConfigFileName), QStringLiteral("base"),
                       QStringLiteral("pdmnodenameex"), configured, true);
    // An empty value, whether from a missing file, section or key, stops the export here.
    if (configured.isEmpty()) throw Error(QStringLiteral("系统文件找不到对应的信息!"));
    // The names keep their order; "code|name" gives two entries, and each is lower-cased in
    // AddPdmDocNode.
    const QStringList names = configured.split(u'|');

    const TXmlDocPtr doc = ParseXmlDocument(kExportTemplate);
    SetXmlEncoding(doc, "utf-16");
    _xmlNode* root = RootElement(doc);
    if (includeSelf) AddPdmDocNode(root, *this, names);
    // Only sub-drawing entries that are TRNVDoc get a node. Other entries are skipped, and a null
    // DocOfSubDraw adds nothing.
    if (DocOfSubDraw) {
        for (int i = 0; i < DocOfSubDraw->Count(); ++i) {
            if (auto* subDraw = dynamic_cast<TRNVDoc*>(DocOfSubDraw->At(i))) {
                AddPdmDocNode(root, *subDraw, names);
            }
        }
    }
    // Without a DocName the XML is built but nothing is written, and outFileName stays empty.
    if (DocName.isEmpty()) return;

    QString base = folder;
    // A slash is added only to a non-empty folder. An empty folder leaves "bomxml/" relative to
    // the working directory.
    if (!base.isEmpty() && !base.endsWith(u'/')) base += u'/';
    const QString exportFolder = SafeFilePath(base + QStringLiteral("bomxml")) + u'/';
    QString name = DocName;
    // One component: "/" in a name from the server becomes "$".
    const QString path = exportFolder + SafeFileName(name) + QStringLiteral(".xml");
    QDir().mkpath(exportFolder);
    // Any nonzero result from replacing the file's content is reported as an illegal file name,
    // with the folder in front of the text.
    if (platform::ReplaceFileContent(path, SaveXmlDocument(doc), 0644) != 0) {
        throw Error(exportFolder + QStringLiteral("非法文件名称!"));
    }
    outFileName = path;
}

}  // namespace portlex
