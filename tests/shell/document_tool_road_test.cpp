/*
 * Tests the path an action link takes through DocumentToolRoad: the link is checked, the server
 * and company code are vetted, a checksum is fetched, the tool package is downloaded or reused and
 * unpacked, and the tool is started with switches from BuildToolSwitches. FakeToolHost records
 * every host call, answers HTTP requests from a table and throws Error for any address it lacks,
 * so each test can read back which requests, process ends and progress captions happened and in
 * what order. The fixture serves the real package and its CRC from the one allowed host and keeps
 * a temporary program folder whose E1 subfolder is the tool folder. GetRemoteCrc and
 * BuildToolSwitches are also called directly.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>

#include "foundation/crc32.h"
#include "foundation/error.h"
#include "foundation/url_address.h"
#include "shell/document_tool/document_tool_road.h"
#include "shell/document_tool/tool_switches.h"
#include "tests/common/fake_message_box_ui.h"
#include "tests/common/test_environment.h"
#include "tests/common/test_files.h"

namespace portlex {
namespace {

using test::ReadAll;
using test::WriteAll;

// All three addresses share this host, which SetUp makes the only allowed cloud host, and the
// tests expect checksum and package requests to go to these two paths when serverurl names it.
const QString kServer = QStringLiteral("http://cloud.test");
const QString kCrcAddress = kServer + QStringLiteral("/getEntCode.jsp");
const QString kPackageAddress = kServer + QStringLiteral("/activex/portlex2.zip");

// Wraps the pairs as an action link: "initparam=" plus the pairs, as UTF-8, Base64-encoded twice,
// after the action prefix, so every Run here also goes through the double decoding before the "|"
// pairs are read.
QString ActionArg(const QString& pairs) {
    return QStringLiteral("portlex://action/?") +
           QString::fromLatin1(("initparam=" + pairs).toUtf8().toBase64().toBase64());
}

// A checksum answer matching the given bytes: a one-element JSON array whose portlex2crc32 field
// holds the decimal text of Crc32OfBytes, a form ChecksumAnswers shows GetRemoteCrc reading.
QByteArray CrcAnswer(const QByteArray& package) {
    return "[{\"portlex2crc32\":\"" + QByteArray::number(Crc32OfBytes(package)) + "\"}]";
}

// Host that only records: each call lands in the public lists below, HTTP answers come from
// answers, and events keeps gets, process ends and progress changes in one ordered list so tests
// can check their sequence.
class FakeToolHost : public DocumentToolHost {
  public:
    QString ProgramFileName() override { return programName; }
    QString ProgramFolder() override { return folder; }
    QStringList ProcessArguments() override { return {}; }
    bool CheckSelfUpgrade(const QString& callParameter) override {
        upgradeChecks << callParameter;
        return updaterStarts;
    }
    void SetServerUrl(const QString& url) override { serverUrl = url; }
    // An unknown address throws Error as a failed request would, which
    // FailedDownloadHidesTheProgressAndPassesTheError relies on.
    QByteArray HttpGet(const QString& address) override {
        events << QStringLiteral("get ") + address;
        if (!answers.contains(address)) throw Error(QStringLiteral("404 Not Found"));
        return answers.value(address);
    }
    // Goes through HttpGet, so a download is logged as a get event and fails the same way; the
    // size argument is ignored.
    void HttpDownload(const QString& address, QIODevice& sink, qint64) override {
        const QByteArray bytes = HttpGet(address);
        ASSERT_EQ(sink.write(bytes), bytes.size());
    }
    bool Is64BitSystem() override { return is64; }
    bool OpenFolder(const QString& path) override {
        opened << path;
        return true;
    }
    // Fails only for names listed in stuck, so a test can make one holder process refuse to end.
    bool EndProcesses(const QString& name) override {
        events << QStringLiteral("end ") + name;
        return !stuck.contains(name);
    }
    // The returned pid is never checked; tests read the program path and its arguments.
    pid_t StartProgram(const QString& program, const QStringList& arguments) override {
        started << program;
        startedArguments = arguments;
        return 4242;
    }
    // This value appears as the -H=77 switch when the road starts the tool.
    quint64 WindowHandle() override { return 77; }
    void ShowProgress(const QString& caption) override {
        events << QStringLiteral("show ") + caption;
    }
    void HideProgress() override { events << QStringLiteral("hide"); }
    void Log(const QString& line) override { logs << line; }

    QString programName = QStringLiteral("portlex");
    QString folder;
    bool updaterStarts = false;
    bool is64 = true;
    QHash<QString, QByteArray> answers;
    QStringList stuck;
    // The marker shows whether SetServerUrl was reached at all.
    QString serverUrl = QStringLiteral("unset");
    QStringList upgradeChecks, events, opened, started, startedArguments, logs;
};

// A program folder, the cloud's package and the host that serves it.
class DocumentToolRoadTest : public ::testing::Test {
  protected:
    // Allows only cloud.test and answers both addresses with the real package and its CRC, so a
    // run that needs a download can complete.
    void SetUp() override {
        test::WriteSettings({QStringLiteral("cloud/allowed_hosts=cloud.test")});
        host.folder = dir.path() + u'/';
        package = ReadAll(QStringLiteral(PORTLEX2_PACKAGE));
        // Every download test needs real package bytes to compare checksums and to unpack.
        ASSERT_FALSE(package.isEmpty());
        host.answers[kCrcAddress] = CrcAnswer(package);
        host.answers[kPackageAddress] = package;
    }
    // Clears the allowed host so it does not carry over into other tests.
    void TearDown() override { test::WriteSettings({}); }

    bool Run(const QString& pairs) { return DocumentToolRoad(host).Run(ActionArg(pairs)); }
    // The tool folder is the program folder plus the entcode, E1 in Export;
    // WithoutCompanyCodeTheProgramFolderHoldsTheTool covers a link without one.
    QString ToolFolder() const { return dir.path() + QStringLiteral("/E1/"); }
    // The tool folder as a previous start left it: the package unpacked as given.
    void PlaceOldTool(const QByteArray& packageBytes) {
        // Passing package makes the local zip match the served CRC, so no download follows; any
        // other bytes force one.
        WriteAll(ToolFolder() + QStringLiteral("portlex2.zip"), packageBytes);
        WriteAll(ToolFolder() + QStringLiteral("portlex2"), "old tool");
        WriteAll(ToolFolder() + QStringLiteral("portlex2_32"), "old tool");
    }
    // Only the HTTP requests, in order; process ends and progress changes are left out.
    QStringList Requests() const { return host.events.filter(QStringLiteral("get ")); }

    // docid 15 yields the -E=15 switch; the server parameter lets host checks swap in other
    // addresses.
    static QString Export(const QString& server = kServer) {
        return QStringLiteral(
                   "even=Export|docid=15|loginguid=g|userid=u|entid=e|invorgid=o|"
                   "entcode=E1|serverurl=") +
               server;
    }

    QTemporaryDir dir;
    QByteArray package;
    FakeToolHost host;
    // Collects the boxes the road shows; tests read their texts and icons from ui.shown.
    test::FakeMessageBoxUi ui;
};

// Event names match in any case. Export maps to -E with the document id unchanged. compare and
// open map to -F=id|rev|event, keeping the event's original spelling. compare passes id and rev
// through as they are. open refuses a non-numeric id such as abc and also refuses 0, while -7
// passes, and it turns an empty or non-numeric rev into -1. An empty event gives no switches.
// Whenever switches come back, they end with -S and the four session fields, -H and the handle,
// and -U and the server.
TEST(ToolSwitchesTest, ActionsGiveTheirSwitches) {
    struct Case {
        const char* even;
        const char* docId;
        const char* rev;
        std::optional<QString> action;
    } cases[] = {
        {"Export", "15", "", QStringLiteral("-E=15")},
        {"EXPORT", "a b", "", QStringLiteral("-E=a b")},
        {"compare", "15", "2", QStringLiteral("-F=15|2|compare")},
        {"Compare", "x", "", QStringLiteral("-F=x||Compare")},
        {"open", "15", "", QStringLiteral("-F=15|-1|open")},
        {"open", "15", "3", QStringLiteral("-F=15|3|open")},
        {"open", "-7", "r", QStringLiteral("-F=-7|-1|open")},
        {"open", "abc", "2", std::nullopt},
        {"open", "0", "2", std::nullopt},
        {"", "", "", std::nullopt},
    };
    for (const Case& c : cases) {
        StartParams params;
        params.even = QString::fromUtf8(c.even);
        params.docId = QString::fromUtf8(c.docId);
        params.rev = QString::fromUtf8(c.rev);
        params.loginGuid = QStringLiteral("g");
        params.userId = QStringLiteral("u");
        params.entId = QStringLiteral("e");
        params.invOrgId = QStringLiteral("o");
        params.serverUrl = QStringLiteral("s");
        const std::optional<QStringList> switches = BuildToolSwitches(params, 1234);
        SCOPED_TRACE(std::string(c.even) + " " + c.docId);
        ASSERT_EQ(switches.has_value(), c.action.has_value());
        if (!switches) continue;
        EXPECT_EQ(*switches, (QStringList{*c.action, QStringLiteral("-S=g|u|e|o"),
                                          QStringLiteral("-H=1234"), QStringLiteral("-U=s")}));
    }
}

// Only the login guid field of -S is replaced, by six asterisks whatever its length ({G-1} has
// five characters), and the switches are joined with single spaces.
TEST(ToolSwitchesTest, LogTextMasksTheLoginGuid) {
    EXPECT_EQ(SwitchesLogText({QStringLiteral("-E=15"), QStringLiteral("-S={G-1}|u|e|o"),
                               QStringLiteral("-H=7"), QStringLiteral("-U=s")}),
              QStringLiteral("-E=15 -S=******|u|e|o -H=7 -U=s"));
}

// The field may be a JSON string, which is trimmed, or an integer. Empty text, values outside
// qint32 such as 3000000000, fractions and non-numeric strings give 0 without a message. A missing
// or null field, or an object instead of an array, shows one message ending with the raw answer.
// Text that is not JSON shows a parse message first and the missing-field message after it.
TEST_F(DocumentToolRoadTest, ChecksumAnswers) {
    const QString missing = QStringLiteral("解析Json格式出错：缺少portlex2crc32节点 - ");
    struct Case {
        QByteArray answer;
        qint32 crc;
        QStringList messages;
    } cases[] = {
        {"", 0, {}},
        {R"([{"portlex2crc32":"-123"}])", -123, {}},
        {R"([{"portlex2crc32":" 77 "}])", 77, {}},
        {R"([{"portlex2crc32":2147483647}])", 2147483647, {}},
        {R"([{"portlex2crc32":"abc"}])", 0, {}},
        {R"([{"portlex2crc32":"3000000000"}])", 0, {}},
        {R"([{"portlex2crc32":1.5}])", 0, {}},
        {"[]", 0, {missing + "[]"}},
        {R"([{"other":"5"}])", 0, {missing + R"([{"other":"5"}])"}},
        {R"([{"portlex2crc32":null}])", 0, {missing + R"([{"portlex2crc32":null}])"}},
        {R"({"portlex2crc32":"5"})", 0, {missing + R"({"portlex2crc32":"5"})"}},
        {"oops", 0, {QStringLiteral("解析Json格式出错：oops"), missing + "oops"}},
        {"[{\"portlex2crc32\":\"\xE4\xB8\xAD\"}]", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        // ui persists across cases, so it is cleared for each case to read only its own boxes.
        ui.shown.clear();
        host.answers[kCrcAddress] = c.answer;
        EXPECT_EQ(DocumentToolRoad(host).GetRemoteCrc(kCrcAddress, QStringLiteral("portlex2crc32")),
                  c.crc);
        QStringList shown;
        for (const auto& box : ui.shown) shown << box.text;
        EXPECT_EQ(shown, c.messages);
    }
}

// The program name is compared case-sensitively before anything else: a name that differs only in
// case stops the run before the upgrade check, the server setting or any request.
TEST_F(DocumentToolRoadTest, OnlyTheProgramPortlexRunsTheRoad) {
    host.programName = QStringLiteral("Portlex");
    EXPECT_FALSE(Run(Export()));
    EXPECT_TRUE(host.upgradeChecks.isEmpty());
    EXPECT_EQ(host.serverUrl, QStringLiteral("unset"));
    EXPECT_TRUE(host.events.isEmpty());
}

// OpenDirect, matched here in mixed case, takes docid as a folder under the home. The folder is
// created and opened, the whole link goes to the upgrade check and the server is set, but no
// request, process end or progress follows.
TEST_F(DocumentToolRoadTest, OpenDirectShowsTheFolderWithoutAnyRequest) {
    const QString folder = QDir::homePath() + QStringLiteral("/work/x");
    const QString argument = ActionArg(QStringLiteral("even=openDIRECT|docid=") + folder +
                                       QStringLiteral("|serverurl=") + kServer);
    EXPECT_TRUE(DocumentToolRoad(host).Run(argument));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(host.opened, QStringList{folder});
    EXPECT_EQ(host.upgradeChecks, QStringList{argument});
    EXPECT_EQ(host.serverUrl, kServer);
    EXPECT_TRUE(host.events.isEmpty());
    // The folder is made in the real home directory, so the test removes it afterwards.
    QDir(QDir::homePath() + QStringLiteral("/work")).removeRecursively();
}

// Only folders of the user's own are created and shown, with or without a server named.
TEST_F(DocumentToolRoadTest, OpenDirectRefusesFoldersOutsideTheHome) {
    const QString home = QDir::homePath();
    const QString outside = dir.path() + QStringLiteral("/outside");
    ASSERT_TRUE(QDir().mkpath(outside));
    // A link inside the home that points to a folder outside it, so a path through it only looks
    // like a home path.
    ASSERT_TRUE(QFile::link(outside, home + QStringLiteral("/link")));
    const QString folders[] = {
        dir.path() + QStringLiteral("/made"),  // absolute, elsewhere
        home + QStringLiteral("/../made"),     // climbs out
        home + QStringLiteral("/link/made"),   // through a link in the home
        home + QStringLiteral("x/made"),       // a sibling whose name starts alike
        QStringLiteral("D:\\work\\x"),         // relative here
    };
    // Each folder is tried with and without a server; each run must show exactly one invalid-path
    // message and open nothing.
    for (const QString& folder : folders) {
        for (const QString& server : {QString(), QStringLiteral("|serverurl=") + kServer}) {
            SCOPED_TRACE(folder.toStdString() + server.toStdString());
            ui.shown.clear();
            EXPECT_FALSE(Run(QStringLiteral("even=OpenDirect|docid=") + folder + server));
            EXPECT_TRUE(host.opened.isEmpty());
            ASSERT_EQ(ui.shown.size(), 1u);
            EXPECT_EQ(ui.shown[0].text, QStringLiteral("文件夹路径无效：") + folder);
        }
    }
    // Nothing was created through the link, beside the temporary folder, above the home or in the
    // look-alike sibling.
    EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/made")));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(home).path() + QStringLiteral("/made")));
    EXPECT_FALSE(QFileInfo::exists(home + QStringLiteral("x")));
    // Only the link is removed; its target lies inside the temporary folder.
    QFile::remove(home + QStringLiteral("/link"));
}

// A server outside the allowed host is refused before the server is set or the upgrade check runs.
// Company codes that are dots, or that contain slashes or backslashes, are refused too. That makes
// five boxes in all, one for the server and one for each code, with no request, no file and no
// started tool.
TEST_F(DocumentToolRoadTest, UnsafeServersAndCompanyCodesAreRefused) {
    EXPECT_FALSE(Run(Export(QStringLiteral("http://evil.test"))));
    EXPECT_EQ(host.serverUrl, QStringLiteral("unset"));
    EXPECT_TRUE(host.upgradeChecks.isEmpty());
    for (const char* code : {"..", ".", "a/b", "..\\x"}) {
        const QString pairs = Export();
        EXPECT_FALSE(Run(QString(pairs).replace(QStringLiteral("entcode=E1"),
                                                QStringLiteral("entcode=") + code)))
            << code;
    }
    EXPECT_TRUE(Requests().isEmpty());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    EXPECT_EQ(ui.shown.size(), 5u);
    EXPECT_TRUE(host.started.isEmpty());
}

// Whatever the server address holds, each address asked is of the allowed host.
TEST_F(DocumentToolRoadTest, EveryAddressAskedIsOfTheAllowedHost) {
    // Addresses that mix in user info, a CRLF header, a fragment, a query or an empty port, each
    // of which could lead a parser to a different host.
    for (const char* server :
         {"http://cloud.test:1@evil.test", "http://cloud.test\r\nHost: evil.test",
          "http://cloud.test#@evil.test", "http://cloud.test?@evil.test", "http://cloud.test:"}) {
        SCOPED_TRACE(server);
        host.events.clear();
        // Run may throw when a request goes to an address missing from answers; any requests made
        // before that are still checked.
        try {
            Run(Export(QString::fromLatin1(server)));
        } catch (const Error&) {
            // An answer the fake does not have; what matters is where it was asked.
        }
        for (const QString& request : Requests()) {
            // mid(4) strips the "get " prefix that HttpGet puts on each event.
            const std::optional<UrlAddress> address = ParseUrlAddress(request.mid(4));
            ASSERT_TRUE(address.has_value()) << request.toStdString();
            EXPECT_EQ(address->host, "cloud.test") << request.toStdString();
        }
    }
}

// When CheckSelfUpgrade reports a started updater, Run returns true at once, with no request and
// no tool start.
TEST_F(DocumentToolRoadTest, AnUpdaterStartEndsTheRoad) {
    host.updaterStarts = true;
    EXPECT_TRUE(Run(Export()));
    EXPECT_TRUE(host.events.isEmpty());
    EXPECT_TRUE(host.started.isEmpty());
}

// The local zip matches the served CRC and the tool is present, so only the checksum is fetched
// and the 64-bit tool starts. The log shows its switches with the guid masked.
TEST_F(DocumentToolRoadTest, CurrentPackageStartsThePresentToolWithoutDownload) {
    PlaceOldTool(package);
    EXPECT_TRUE(Run(Export()));
    EXPECT_EQ(host.events, QStringList{QStringLiteral("get ") + kCrcAddress})
        << "no download and no process ended";
    EXPECT_EQ(host.started, QStringList{ToolFolder() + QStringLiteral("portlex2")});
    EXPECT_EQ(host.startedArguments,
              (QStringList{"-E=15", "-S=g|u|e|o", "-H=77", "-U=" + kServer}));
    EXPECT_EQ(host.logs,
              (QStringList{"调用64位portlex2！",
                           "打开portlex2,参数为：-E=15 -S=******|u|e|o -H=77 -U=" + kServer}));
}

// A zip with a different CRC makes the road end four holder processes in a fixed order before any
// download. It then shows the download caption, fetches the package, shows the unpacking captions
// and hides the progress. The new zip replaces the old one and the unpacked tool is executable.
TEST_F(DocumentToolRoadTest, DifferingPackageIsDownloadedAfterTheHoldersEnd) {
    PlaceOldTool("old package");
    EXPECT_TRUE(Run(Export()));
    EXPECT_EQ(
        host.events,
        (QStringList{"get " + kCrcAddress, "end Velmora", "end PortlexOfficeView", "end portlex2",
                     "end portlex2_32", "show 正在下载，请稍后...", "get " + kPackageAddress,
                     "show 正在解压文件，请稍后...", "show 解压完毕。。。", "hide"}));
    EXPECT_EQ(ReadAll(ToolFolder() + QStringLiteral("portlex2.zip")), package);
    EXPECT_NE(ReadAll(ToolFolder() + QStringLiteral("portlex2")), "old tool");
    EXPECT_TRUE(QFileInfo(ToolFolder() + QStringLiteral("portlex2")).isExecutable());
    EXPECT_EQ(host.started.size(), 1);
}

// A current zip with the tool missing is unpacked again without a download, but the holder
// processes are still ended first.
TEST_F(DocumentToolRoadTest, MissingToolIsUnpackedAgainFromTheCurrentPackage) {
    PlaceOldTool(package);
    QFile::remove(ToolFolder() + QStringLiteral("portlex2"));
    EXPECT_TRUE(Run(Export()));
    EXPECT_EQ(Requests(), QStringList{"get " + kCrcAddress});
    EXPECT_TRUE(host.events.contains(QStringLiteral("end portlex2")));
    EXPECT_TRUE(QFileInfo(ToolFolder() + QStringLiteral("portlex2")).isExecutable());
    EXPECT_EQ(host.started.size(), 1);
}

// The second holder refusing to end stops the update before the download. Run returns false, the
// log and an information box report it, and the old tool stays in place and is not started.
TEST_F(DocumentToolRoadTest, HolderThatCannotBeEndedStopsTheUpdate) {
    PlaceOldTool("old package");
    host.stuck << QStringLiteral("PortlexOfficeView");
    EXPECT_FALSE(Run(Export()));
    EXPECT_EQ(Requests(), QStringList{"get " + kCrcAddress});
    EXPECT_EQ(host.logs, QStringList{"更新portlex2.zip文件失败，原因是进程里存在PortlexOfficeView,"
                                     "请先退出门户系统!"});
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].text, QStringLiteral("更新程序失败，请先退出门户系统!"));
    EXPECT_EQ(ui.shown[0].icon, platform::DialogIcon::Information);
    EXPECT_EQ(ReadAll(ToolFolder() + QStringLiteral("portlex2")), "old tool");
    EXPECT_TRUE(host.started.isEmpty());
}

TEST_F(DocumentToolRoadTest, DownloadWithAnotherCrcReplacesNothing) {
    PlaceOldTool("old package");
    QByteArray damaged = package;
    // Flipping bits in one middle byte keeps the size but changes the CRC32, since CRC32 detects
    // any single-byte change.
    damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x55);
    host.answers[kPackageAddress] = damaged;
    // A CRC mismatch does not fail the run: the old files stay, progress is hidden, the mismatch
    // is logged and the old tool still starts.
    EXPECT_TRUE(Run(Export()));
    EXPECT_EQ(ReadAll(ToolFolder() + QStringLiteral("portlex2.zip")), "old package");
    EXPECT_EQ(ReadAll(ToolFolder() + QStringLiteral("portlex2")), "old tool");
    EXPECT_EQ(host.events.last(), QStringLiteral("hide"));
    EXPECT_TRUE(host.logs.contains(QStringLiteral("下载的portlex2.zip校验值不符，未替换原有文件")));
    EXPECT_EQ(host.started, QStringList{ToolFolder() + QStringLiteral("portlex2")});
}

// A package that does not unpack is not kept: the next start downloads it again, and the
// refusal is in the daily log.
TEST_F(DocumentToolRoadTest, PackageThatDoesNotUnpackIsNotKept) {
    PlaceOldTool("old package");
    // A folder stands where the package puts its tool.
    QFile::remove(ToolFolder() + QStringLiteral("portlex2"));
    // With a non-empty folder at the tool's path, unpacking cannot write the tool file.
    ASSERT_TRUE(QDir().mkpath(ToolFolder() + QStringLiteral("portlex2/held")));
    // Two runs: had the failed zip been kept, the second run would match the CRC and skip the
    // download.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        host.events.clear();
        host.logs.clear();
        Run(Export());
        EXPECT_EQ(Requests(), (QStringList{"get " + kCrcAddress, "get " + kPackageAddress}));
        EXPECT_TRUE(host.logs.contains(QStringLiteral("解压portlex2.zip失败，继续使用原有文件")))
            << host.logs.join(u'|').toStdString();
        EXPECT_EQ(ReadAll(ToolFolder() + QStringLiteral("portlex2.zip")), "old package");
        EXPECT_EQ(ReadAll(ToolFolder() + QStringLiteral("portlex2_32")), "old tool");
    }
    // Only the old zip and the 32-bit tool remain, hidden files included, so nothing from the
    // failed download was left behind.
    EXPECT_EQ(QDir(ToolFolder()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"portlex2.zip", "portlex2_32"}));
}

// A failed download passes its Error on after hiding the progress and leaves the old zip in place.
// A failed checksum request also throws, and neither run starts a tool.
TEST_F(DocumentToolRoadTest, FailedDownloadHidesTheProgressAndPassesTheError) {
    PlaceOldTool("old package");
    host.answers.remove(kPackageAddress);
    EXPECT_THROW(Run(Export()), Error);
    EXPECT_EQ(host.events.last(), QStringLiteral("hide"));
    EXPECT_EQ(ReadAll(ToolFolder() + QStringLiteral("portlex2.zip")), "old package");
    host.answers.remove(kCrcAddress);
    EXPECT_THROW(Run(Export()), Error);
    EXPECT_TRUE(host.started.isEmpty());
}

// The system width picks the file name, portlex2 on 64-bit and portlex2_32 on 32-bit. The other
// file is not used instead, so a missing chosen tool is logged and Run returns false.
TEST_F(DocumentToolRoadTest, SystemWidthChoosesTheTool) {
    struct Case {
        bool is64;
        const char* present;
        const char* started;  // empty: nothing starts
        const char* log;
    } cases[] = {
        {true, "portlex2", "portlex2", "调用64位portlex2！"},
        {true, "portlex2_32", "", "portlex2程序不存在！"},
        {false, "portlex2_32", "portlex2_32", "调用32位portlex2_32！"},
        {false, "portlex2", "", "portlex2_32程序不存在！"},
    };
    host.answers[kCrcAddress] = "";  // no checksum: what is there starts
    for (const Case& c : cases) {
        SCOPED_TRACE(c.present);
        // Each case starts from a folder holding only the one file named in present.
        QDir(ToolFolder()).removeRecursively();
        WriteAll(ToolFolder() + QString::fromUtf8(c.present), "tool");
        host.is64 = c.is64;
        host.started.clear();
        host.logs.clear();
        // An empty started text means Run fails and nothing starts.
        EXPECT_EQ(Run(Export()), *c.started != '\0');
        EXPECT_TRUE(host.logs.contains(QString::fromUtf8(c.log)));
        EXPECT_EQ(host.started, *c.started ? QStringList{ToolFolder() + c.started} : QStringList());
    }
}

// Through Run as well, open with a non-numeric docid is refused before any start, and a numeric
// one without rev gets -1.
TEST_F(DocumentToolRoadTest, DocumentToOpenMustBeANumber) {
    PlaceOldTool(package);
    EXPECT_FALSE(Run(QStringLiteral("even=open|docid=abc|entcode=E1|serverurl=") + kServer));
    EXPECT_TRUE(host.started.isEmpty());
    EXPECT_TRUE(Run(QStringLiteral("even=open|docid=15|entcode=E1|serverurl=") + kServer));
    EXPECT_EQ(host.startedArguments.first(), QStringLiteral("-F=15|-1|open"));
}

// Without entcode the program folder itself is the tool folder; it holds no zip yet, and the
// package is downloaded there before the tool starts.
TEST_F(DocumentToolRoadTest, WithoutCompanyCodeTheProgramFolderHoldsTheTool) {
    EXPECT_TRUE(Run(QStringLiteral("even=Export|docid=1|serverurl=") + kServer));
    EXPECT_EQ(host.started, QStringList{dir.path() + QStringLiteral("/portlex2")});
    EXPECT_EQ(ReadAll(dir.path() + QStringLiteral("/portlex2.zip")), package);
}

}  // namespace
}  // namespace portlex
