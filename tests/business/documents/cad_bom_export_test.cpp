/*
 * Tests the XML export of a TRNVDoc and its sub-drawings for the CAD/BOM side against a
 * configuration file written into a temporary application folder. The fixture points the global
 * AppDir into a QTemporaryDir and restores it on destruction, so each test first writes
 * rnvcadconfig2.xml through Configure and then calls ExportToXml. The written file is read back to
 * check its UTF-16LE encoding with byte-order mark, the property elements chosen by the configured
 * name list, and their order. Other tests cover the failure and message box when configuration is
 * missing, how server names map to file names under bomxml, and the error for a name the file
 * system refuses.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "business/documents/cad_bom_export.h"
#include "business/documents/rnv_doc.h"
#include "business/xml_dom.h"
#include "foundation/error.h"
#include "foundation/sys_vars.h"
#include "tests/common/fake_message_box_ui.h"
#include "tests/common/qt_printers.h"
#include "tests/common/test_files.h"

// The export of documents to XML for the CAD/BOM side.
namespace portlex {
namespace {

using test::ReadAll;
using test::WriteAll;

// The text the message box must show when the configuration file is missing; the Error raised at
// the same time carries a different text, checked separately.
const QString kMissingConfig = QStringLiteral("系统配置文件不存在，请与软件供应商联系");

// The children of an element: (name, text) in order.
QList<std::pair<QString, QString>> Children(_xmlNode* node) {
    QList<std::pair<QString, QString>> children;
    for (_xmlNode* child = FirstChildNode(node); child; child = NextSiblingNode(child)) {
        // Text and other non-element children are skipped, so whitespace between elements cannot
        // shift the positions the tests compare.
        if (IsElementNode(child)) children.append({NodeName(child), NodeText(child)});
    }
    return children;
}

// Each test gets its own temporary folder: "app" becomes AppDir and "work" the export folder,
// which is not created here, so the export must create its bomxml folder itself.
class CadBomExportTest : public ::testing::Test {
  protected:
    CadBomExportTest() {
        // AppDir is process-global; saving it here and restoring it in the destructor keeps later
        // tests from reading this test's configuration.
        savedAppDir = AppDir;
        // The trailing slash matters: Configure appends the file name directly, and FilesWritten
        // excludes the configuration by prefix against this value.
        AppDir = dir.filePath(QStringLiteral("app")) + u'/';
        QDir().mkpath(AppDir);
        folder = dir.filePath(QStringLiteral("work"));
        doc.DocId = 7;
        doc.DocName = QStringLiteral("a.dwg");
        doc.Rev = 3;
        // Written out as the namepath element in the first test.
        doc.NamePath2 = QStringLiteral("产品/部件");
    }
    ~CadBomExportTest() override { AppDir = savedAppDir; }

    // The pdmnodenameex entry under base is a '|'-separated list of property names that chooses
    // which properties the export writes, and in what order.
    void Configure(const QByteArray& names) {
        WriteAll(AppDir + QStringLiteral("rnvcadconfig2.xml"),
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?><config><base><pdmnodenameex>" + names +
                     "</pdmnodenameex></base></config>");
    }

    // Every file under the temporary folder but the configuration.
    QStringList FilesWritten() const {
        QStringList files;
        QDirIterator it(dir.path(), QDir::Files | QDir::System | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The configuration lives inside the same temporary folder and is left out by prefix,
            // so only export output is counted.
            if (!path.startsWith(AppDir)) files.append(QDir(dir.path()).relativeFilePath(path));
        }
        files.sort();
        return files;
    }

    QTemporaryDir dir;
    QString savedAppDir;
    QString folder;
    TRNVDoc doc{false, false, true};
};

TEST_F(CadBomExportTest, ConfiguredPropertiesOfDocumentAndSubDrawings) {
    // The list mixes cases and holds an unknown name and an empty entry: the expected children
    // show names matched regardless of case, written in lower case, unknown and empty entries
    // dropped, and namepath added after them though it is not listed.
    Configure("DocName|NoSuchProp|rev||DocId");
    auto sub = std::make_unique<TRNVDoc>();
    sub->DocName = QStringLiteral("b.dwg");
    sub->DocId = 8;
    doc.DocOfSubDraw->Add(std::move(sub));

    QString out;
    doc.ExportToXml(folder, true, out);
    // The output path is the export folder, then bomxml, then the DocName with .xml appended.
    EXPECT_EQ(out, folder + QStringLiteral("/bomxml/a.dwg.xml"));

    const QByteArray bytes = ReadAll(out);
    ASSERT_TRUE(bytes.startsWith("\xFF\xFE")) << "UTF-16 little-endian with its byte-order mark";
    const QString text = QString::fromUtf16(
        reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    EXPECT_TRUE(text.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-16\"?>")))
        << text.toStdString();

    const TXmlDocPtr xml = ParseXmlDocument(bytes);
    _xmlNode* root = RootElement(xml);
    EXPECT_EQ(NodeName(root), QStringLiteral("root"));
    const QList<std::pair<QString, QString>> docs = Children(root);
    // One PdmDoc per exported document: the document itself first, then its one sub-drawing.
    ASSERT_EQ(docs.size(), 2);
    EXPECT_EQ(docs[0].first, QStringLiteral("PdmDoc"));
    using Row = std::pair<QString, QString>;
    _xmlNode* first = FirstChildNode(root);
    EXPECT_EQ(Children(first), (QList<Row>{{"docname", "a.dwg"},
                                           {"rev", "3"},
                                           {"docid", "7"},
                                           {"namepath", QStringLiteral("产品/部件")}}));
    // The sub-drawing's unset Rev is written as 0 and its empty name path as an empty element.
    EXPECT_EQ(Children(NextSiblingNode(first)),
              (QList<Row>{{"docname", "b.dwg"}, {"rev", "0"}, {"docid", "8"}, {"namepath", ""}}));

    // Without the document itself only the sub-drawing is exported, to the same file.
    doc.ExportToXml(folder, false, out);
    const TXmlDocPtr again = ParseXmlDocument(ReadAll(out));
    ASSERT_EQ(Children(RootElement(again)).size(), 1);
    EXPECT_EQ(Children(FirstChildNode(RootElement(again))).first(), Row("docname", "b.dwg"));
}

TEST_F(CadBomExportTest, MissingConfigurationIsShownThenRaised) {
    // The fake records each message box instead of showing it.
    test::FakeMessageBoxUi ui;
    // out starts non-empty so the test can see that the failed export clears it.
    QString out = QStringLiteral("stale");
    try {
        doc.ExportToXml(folder, true, out);
        FAIL() << "no failure";
    } catch (const Error& e) {
        EXPECT_EQ(e.text(), QStringLiteral("系统文件找不到对应的信息!"));
    }
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].text, kMissingConfig);
    EXPECT_EQ(ui.shown[0].icon, platform::DialogIcon::Information);
    EXPECT_EQ(ui.shown[0].buttons, std::vector<platform::DialogButton>{platform::DialogButton::Ok});
    EXPECT_TRUE(out.isEmpty());
    // Not a single file is written when the configuration is missing.
    EXPECT_TRUE(FilesWritten().isEmpty());

    // A file without the entry raises the same, with no message.
    WriteAll(AppDir + QStringLiteral("rnvcadconfig2.xml"), "<config><base/></config>");
    EXPECT_THROW(doc.ExportToXml(folder, true, out), Error);
    // The count stays at one: a file that exists but lacks the entry raises without showing a box.
    EXPECT_EQ(ui.shown.size(), 1u);
}

TEST_F(CadBomExportTest, ConfigValueNamesAreLowerCase) {
    Configure("DocId");
    QString value;
    // The mixed-case file, section and key still find the lower-case file and entry that Configure
    // wrote.
    ReadCadConfigValue(QStringLiteral("RnvCadConfig2.XML"), QStringLiteral("BASE"),
                       QStringLiteral("PdmNodeNameEx"), value, true);
    EXPECT_EQ(value, QStringLiteral("DocId"));
    ReadCadConfigValue(QStringLiteral("rnvcadconfig2.xml"), QStringLiteral("base"),
                       QStringLiteral("other"), value, true);
    // A key that is absent gives an empty value, not an error.
    EXPECT_EQ(value, QString());

    test::FakeMessageBoxUi ui;
    // The last argument chooses whether a missing file shows a message; with false nothing is
    // shown and nothing is raised.
    ReadCadConfigValue(QStringLiteral("absent.xml"), QStringLiteral("base"),
                       QStringLiteral("pdmnodenameex"), value, false);
    EXPECT_TRUE(ui.shown.empty()) << "no message unless asked";
}

TEST_F(CadBomExportTest, ServerNamesStayInsideTheExportFolder) {
    Configure("DocId");
    // A link planted where the export goes is replaced, never written through.
    const QString outside = dir.filePath(QStringLiteral("outside.txt"));
    WriteAll(outside, "keep");
    QDir().mkpath(folder + QStringLiteral("/bomxml"));
    // The link points to a file outside the export folder and sits where the document named "link"
    // will be exported.
    ASSERT_TRUE(QFile::link(outside, folder + QStringLiteral("/bomxml/link.xml")));

    const struct {
        QString docName;
        QString file;
    } cases[] = {
        {QStringLiteral("../x"), QStringLiteral("..$x.xml")},
        {QStringLiteral("a/b"), QStringLiteral("a$b.xml")},
        {QStringLiteral("../../../etc/y"), QStringLiteral("..$..$..$etc$y.xml")},
        {QStringLiteral(".."), QStringLiteral("...xml")},
        {QStringLiteral("link"), QStringLiteral("link.xml")},
    };
    QStringList expected{QStringLiteral("outside.txt")};
    // Each '/' in DocName becomes '$' and '..' is kept as plain text, so every file lands directly
    // in bomxml; ".." alone gives "...xml".
    for (const auto& c : cases) {
        doc.DocName = c.docName;
        QString out;
        doc.ExportToXml(folder, true, out);
        EXPECT_EQ(out, folder + QStringLiteral("/bomxml/") + c.file) << c.docName.toStdString();
        expected.append(QStringLiteral("work/bomxml/") + c.file);
    }
    expected.sort();
    // Only outside.txt and the five exports exist, so nothing was written beyond bomxml through a
    // separator, a parent reference or the link.
    EXPECT_EQ(FilesWritten(), expected);
    EXPECT_EQ(ReadAll(outside), "keep");
    EXPECT_FALSE(QFileInfo(folder + QStringLiteral("/bomxml/link.xml")).isSymLink());
}

TEST_F(CadBomExportTest, UnsavableFileNamesTheFolder) {
    Configure("DocId");
    doc.DocName = QString(300, u'n');  // longer than a file name may be
    QString out;
    try {
        doc.ExportToXml(folder, true, out);
        FAIL() << "no failure";
    } catch (const Error& e) {
        // The error text joins the bomxml folder path with a fixed message, and out stays empty.
        EXPECT_EQ(e.text(), folder + QStringLiteral("/bomxml/非法文件名称!"));
    }
    EXPECT_TRUE(out.isEmpty());

    // Without a DocName nothing is written.
    doc.DocName.clear();
    doc.ExportToXml(folder, true, out);
    // The empty name returns without raising, and out stays empty.
    EXPECT_TRUE(out.isEmpty());
    EXPECT_TRUE(QDir(folder + QStringLiteral("/bomxml")).isEmpty());
}

}  // namespace
}  // namespace portlex
