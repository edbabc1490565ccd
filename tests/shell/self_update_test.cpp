/*
 * Drives the self-update code against a LocalCloud HTTP server in a temporary folder: the check
 * that compares the installed program with the server's file list, the job handed to the updater,
 * the download and the replacement. SelfUpdateTest sets the globals ServerUrl, EntCode and
 * DataTransferForm, clears the hand-over guard, and writes settings that point the updater at a
 * shell script recording how it was started. TearDown clears these again, so no test sees
 * another's state. Outcomes are read from recorded start lines, job files in the temp folder, the
 * servers' request logs, RecordingHost's counters and ui.shown.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QXmlStreamReader>

#include <memory>

#include "cloud/local_cloud.h"
#include "foundation/crc32.h"
#include "foundation/data_transfer_form.h"
#include "foundation/error.h"
#include "foundation/ie_proxy.h"
#include "foundation/sys_vars.h"
#include "foundation/system_info.h"
#include "platform/code_page.h"
#include "platform/registry_store.h"
#include "platform/spawn.h"
#include "platform/user_folders.h"
#include "shell/self_update/self_replace.h"
#include "shell/self_update/self_update.h"
#include "shell/self_update/upgrade_loop_guard.h"
#include "tests/common/fake_message_box_ui.h"
#include "tests/common/long_answer.h"
#include "tests/common/test_environment.h"
#include "update/self_update_files.h"
#include "update/upgrade_job.h"

// The self-update against the local cloud: the check and its job file, the hand-over to the
// updater, the download of a new program and the replacement at an "upgrade" start.
namespace portlex {
namespace {

using cloud::LocalCloud;
using Children = QList<std::pair<QString, QString>>;

// Parent folders are created first, so cloud paths such as files/portlex.exe take one call.
// Truncate makes sure a shorter rewrite leaves no old bytes behind.
void Write(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// An absent file reads as "<missing>" rather than as empty, so it cannot pass for a file with
// empty content.
QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A program that records how it was started: its path, its folder and each argument.
QByteArray RecorderScript(const QString& record) {
    // The script writes $0 and the working folder, then each argument in brackets on its own line.
    // An argument such as "two words" therefore shows up as "[two words]", proving it arrived
    // whole. Each start overwrites the record.
    return "#!/bin/sh\n{ printf '%s\\n' \"$0\" \"$PWD\"; printf '[%s]\\n' \"$@\"; } > '" +
           QFile::encodeName(record) + "'\n";
}

// Owner read, write and execute only (0700), so the file can be started.
void WriteProgram(const QString& path, const QByteArray& content) {
    Write(path, content);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// filesize and crc are computed from the bytes, so an entry for kOld says 11. regType 12 is used
// below for entries that are compared with the system library folder instead of the program
// folder.
QByteArray Entry(const QString& name, const QByteArray& content, int regType = 0) {
    return "<basefile><docname>" + name.toUtf8() + "</docname><docrev>3</docrev><filesize>" +
           QByteArray::number(content.size()) + "</filesize><filetime>2014-05-06 07:08:09" +
           "</filetime><iszip>0</iszip><regname/><guid/><regtype>" + QByteArray::number(regType) +
           "</regtype><crc>" + QByteArray::number(Crc32OfBytes(content)) + "</crc><url>h/" +
           name.toUtf8() + "</url></basefile>";
}

QByteArray List(const QByteArray& entries) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<files>" + entries + "</files>";
}

// The children of the job's document element, each with its element children as texts.
struct JobElement {
    QString name;
    Children children;
};

// depth counts open elements. At 1 is the document element; at 2 its children, each starting a
// JobElement; at 3 their children, whose character data is appended so text split into several
// chunks arrives whole. Deeper text is ignored. A parse error fails the test without stopping it,
// and the elements read so far are returned.
QList<JobElement> ReadJob(const QByteArray& bytes) {
    QList<JobElement> elements;
    QXmlStreamReader reader(bytes);
    int depth = 0;
    QString childName;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
            case QXmlStreamReader::StartElement:
                ++depth;
                if (depth == 2) elements.append({reader.name().toString(), {}});
                if (depth == 3) elements.last().children.append({reader.name().toString(), {}});
                break;
            case QXmlStreamReader::Characters:
                if (depth == 3) elements.last().children.last().second += reader.text();
                break;
            case QXmlStreamReader::EndElement:
                --depth;
                break;
            default:
                break;
        }
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return elements;
}

// Returns the first child with that name. "<absent>" tells a missing child apart from one whose
// text is empty, as entcode is expected to be.
QString ChildText(const JobElement& element, const QString& name) {
    for (const auto& [childName, text] : element.children) {
        if (childName == name) return text;
    }
    return QStringLiteral("<absent>");
}

// Answers the self-update code's questions about its process from fields the tests set, and
// records logs, program starts and quit requests.
class RecordingHost : public SelfUpgradeHost {
  public:
    QString ProgramFolder() override { return folder; }
    QStringList ProcessArguments() override { return arguments; }
    // Verbose logging is on, so tests can compare the log lines collected in logs.
    bool VerboseLog() override { return verbose; }
    void Log(const QString& line) override { logs << line; }
    // The file the process counts as started from; ReplaceProgramTest points it at the downloaded
    // copy.
    QString RunningProgramFile() override { return running; }
    // The program really starts, through the base class, so the recorder script runs. Only a pid
    // above zero is recorded, which lets tests tell a failed start from none at all.
    pid_t StartProgram(const QString& program, const QStringList& args,
                       const QString& workingFolder, int* error) override {
        const pid_t pid = SelfUpgradeHost::StartProgram(program, args, workingFolder, error);
        if (pid > 0) started << pid;
        return pid;
    }
    // Counts quit requests instead of ending the test process.
    void Quit() override { ++quits; }

    // Waits for every started program to end.
    void AwaitStarted() {
        // A script writes its record after the start has returned, so records are read only once
        // every started pid has ended.
        for (pid_t pid : started) EXPECT_TRUE(platform::WaitForProcessEnd(pid, 10000));
    }

    QString folder;
    QStringList arguments;
    bool verbose = true;
    QString running;
    QStringList logs;
    QList<pid_t> started;
    int quits = 0;
};

class SelfUpdateTest : public ::testing::Test {
  protected:
    // The cloud must run before ServerUrl is built from its BaseUrl, and Settings needs updater
    // already set because it writes that path. ServerUrl ends in "app" with no slash, yet the
    // check asks for /app/getfilesinfo.jsp.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        cloud = std::make_unique<LocalCloud>(Path("cloud"));
        ASSERT_GT(cloud->Start(), 0);
        host.folder = Path("app/");
        QDir().mkpath(host.folder);
        updater = Path("bin/portlexupgrade");
        updaterRecord = Path("updater.record");
        WriteProgram(updater, RecorderScript(updaterRecord));
        Settings({});
        ServerUrl = cloud->BaseUrl() + QStringLiteral("app");
        EntCode.clear();
        DataTransferForm = nullptr;
        ClearSelfUpgradeGuard();
    }

    void TearDown() override {
        // SetBrowserProxy writes into the user registry store; deleting the whole Internet
        // settings key keeps a proxy from reaching later tests.
        platform::RegistryStore::User().Update([](platform::RegistryTree& tree) {
            return tree.DeleteKey(QLatin1String(kInternetSettingsKey));
        });
        ServerUrl.clear();
        DataTransferForm = nullptr;
        ClearSelfUpgradeGuard();
        test::WriteSettings({});
    }

    void Settings(QStringList extra) {
        extra << QStringLiteral("cloud/allowed_hosts=127.0.0.1")
              << QStringLiteral("update/updater_program=") + updater
              << QStringLiteral("folders/system_libraries=") + Path("sys")
              << QStringLiteral("folders/system_libraries_32=") + Path("sys32");
        test::WriteSettings(extra);
    }

    // The browser proxy settings that a transfer component reads when it is created.
    static void SetBrowserProxy(const QString& server, const QString& bypass) {
        // A form that already exists keeps the proxy it read at creation, so tests call this
        // before creating a TDataTransferForm.
        platform::RegistryStore::User().Update([&](platform::RegistryTree& tree) {
            const QString key = QLatin1String(kInternetSettingsKey);
            tree.SetValue(key, QStringLiteral("ProxyEnable"), quint32(1));
            tree.SetValue(key, QStringLiteral("ProxyServer"), server);
            tree.SetValue(key, QStringLiteral("ProxyOverride"), bypass);
            return true;
        });
    }
    QString Path(const QString& relative) const { return dir.filePath(relative); }
    // host.folder ends in a slash, so plain concatenation gives the program's path.
    QString Program() const { return host.folder + ProgramFileName(); }
    // Writes the list as a file in the cloud's data folder, replacing any list an earlier round
    // served.
    void ServeList(const QByteArray& list) {
        Write(cloud->data().filePath(QStringLiteral("getfilesinfo.xml")), list);
    }
    // Tests compare this list before and after a check to see whether a job file was added; job
    // files left by earlier tests may still be in the folder.
    static QStringList JobFiles() {
        return QDir(platform::TempFolder()).entryList({QStringLiteral("*.xml")}, QDir::Files);
    }
    // The lines the updater stand-in recorded: its path, its folder, then its arguments.
    QStringList UpdaterRecord() {
        host.AwaitStarted();
        return QString::fromUtf8(Read(updaterRecord)).split(u'\n', Qt::SkipEmptyParts);
    }

    // Every path the tests write lies under this folder.
    QTemporaryDir dir;
    std::unique_ptr<LocalCloud> cloud;
    RecordingHost host;
    QString updater, updaterRecord;
    test::FakeMessageBoxUi ui;
};

// kOld is 11 bytes and kNew 28, so entries for the two differ in both filesize and crc.
const QByteArray kOld = "old program";
const QByteArray kNew = "new program, one byte longer";

TEST_F(SelfUpdateTest, CurrentProgramWritesNoJob) {
    // The program already equals the server's copy. other.dll exists on the server only, yet no
    // job is written, so only the program's entry counts. The single request shows that only the
    // list was fetched.
    WriteProgram(Program(), kNew);
    Write(cloud->data().filePath(QStringLiteral("files/portlex.exe")), kNew);
    Write(cloud->data().filePath(QStringLiteral("files/other.dll")), "missing here");
    const QStringList before = JobFiles();

    EXPECT_FALSE(CheckSelfUpgrade(QStringLiteral("portlex://login/?x"), host));
    EXPECT_EQ(JobFiles(), before);
    EXPECT_TRUE(host.started.isEmpty());
    EXPECT_EQ(host.quits, 0);
    EXPECT_TRUE(ui.shown.empty());
    ASSERT_EQ(cloud->Requests().size(), 1);
    EXPECT_EQ(cloud->Requests().at(0).path, "/app/getfilesinfo.jsp");
}

TEST_F(SelfUpdateTest, DifferingProgramWritesTheJobAndStartsTheUpdaterWithItsPath) {
    // The call parameter holds a space, an ampersand and angle brackets, so it must pass through
    // the job's XML escaping unchanged.
    const QString callParameter = QStringLiteral("portlex://login/?a b&c=<d>");
    WriteProgram(Program(), kOld);
    Write(cloud->data().filePath(QStringLiteral("files/portlex.exe")), kNew);
    Write(cloud->data().filePath(QStringLiteral("files/other.dll")), "missing here");

    QTemporaryDir proxyDir;
    // A second LocalCloud acts as the proxy; it holds the new program too, so a list request sent
    // through it can be answered.
    LocalCloud proxy(proxyDir.path());
    ASSERT_GT(proxy.Start(), 0);
    Write(proxyDir.filePath(QStringLiteral("files/portlex.exe")), kNew);
    std::unique_ptr<TDataTransferForm> form;

    // The direct round runs first, then the proxied one. The guard and counters are reset so each
    // round is judged alone.
    for (const bool viaProxy : {false, true}) {
        SCOPED_TRACE(viaProxy ? "through a proxy" : "direct");
        ClearSelfUpgradeGuard();
        host.started.clear();
        host.quits = 0;
        if (viaProxy) {
            SetBrowserProxy(QStringLiteral("127.0.0.1:%1").arg(proxy.port()), QString());
            // The form reads the proxy set just above when it is created. The credentials, with
            // XML-special characters in the password, must reach the job unchanged.
            // DataTransferForm keeps pointing at form after the loop until TearDown clears it.
            form = std::make_unique<TDataTransferForm>(nullptr);
            TNewIdHeaderInfo& request = form->SessionClient().Request;
            request.ProxyUsername = "proxy user";
            request.ProxyPassword = "p&w <x>";
            DataTransferForm = form.get();
        }
        const QStringList before = JobFiles();

        // A handed-over job makes the check return true and ask the host to quit exactly once.
        EXPECT_TRUE(CheckSelfUpgrade(callParameter, host));
        EXPECT_EQ(host.quits, 1);
        ASSERT_EQ(host.started.size(), 1);
        const QStringList record = UpdaterRecord();
        ASSERT_EQ(record.size(), 3) << record.join(u'|').toStdString();
        EXPECT_EQ(record.at(0), updater);
        EXPECT_EQ(record.at(1), QFileInfo(updater).absolutePath());
        // The updater's only argument is the job path; the recorder wrapped it in brackets, which
        // mid strips.
        const QString jobPath = record.at(2).mid(1, record.at(2).size() - 2);

        // A new file of its own in the per-user temporary folder, for the user alone.
        EXPECT_EQ(JobFiles().size(), before.size() + 1);
        EXPECT_EQ(QFileInfo(jobPath).absolutePath(), QDir(platform::TempFolder()).absolutePath());
        EXPECT_TRUE(QFileInfo(jobPath).fileName().contains(
            QRegularExpression(QStringLiteral("^[0-9A-F]{8}\\.xml$"))));
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(jobPath).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);

        // Only the program's entry is kept, not other.dll's. The "other" element follows with
        // server address, empty enterprise code and call parameter, and four proxy fields are
        // added only in the proxied round, with the proxy address split into host and port.
        const QList<JobElement> job = ReadJob(Read(jobPath));
        ASSERT_EQ(job.size(), 2);
        EXPECT_EQ(job.at(0).name, QStringLiteral("basefile"));
        EXPECT_EQ(ChildText(job.at(0), QStringLiteral("docname")), QStringLiteral("portlex.exe"));
        EXPECT_EQ(ChildText(job.at(0), QStringLiteral("crc")), QString::number(Crc32OfBytes(kNew)));
        EXPECT_EQ(job.at(1).name, QStringLiteral("other"));
        Children other{{QStringLiteral("serverurl"), ServerUrl},
                       {QStringLiteral("entcode"), QString()},
                       {QStringLiteral("callparam"), callParameter}};
        if (viaProxy) {
            other.append({QStringLiteral("proxyserver"), QStringLiteral("127.0.0.1")});
            other.append({QStringLiteral("proxyport"), QString::number(proxy.port())});
            other.append({QStringLiteral("proxyusername"), QStringLiteral("proxy user")});
            other.append({QStringLiteral("proxypassword"), QStringLiteral("p&w <x>")});
        }
        EXPECT_EQ(job.at(1).children, other);
    }
    // The proxied check asked the proxy for the cloud's list.
    ASSERT_EQ(proxy.Requests().size(), 1);
    EXPECT_TRUE(proxy.Requests().at(0).path.startsWith(cloud->BaseUrl().toLatin1()));
    // The cloud saw only the direct round's list request, so in the proxied round the list was
    // fetched from the proxy alone.
    EXPECT_EQ(cloud->Requests().size(), 1);
}

// The transfer component chose its proxy at start, when no server was known; the check asks
// a server on the bypass list directly all the same.
TEST_F(SelfUpdateTest, ProxyIsChosenForTheListsHost) {
    WriteProgram(Program(), kOld);
    Write(cloud->data().filePath(QStringLiteral("files/portlex.exe")), kNew);
    QTemporaryDir proxyDir;
    LocalCloud proxy(proxyDir.path());
    ASSERT_GT(proxy.Start(), 0);
    SetBrowserProxy(QStringLiteral("127.0.0.1:%1").arg(proxy.port()), QStringLiteral("127.0.0.1"));
    const QString server = ServerUrl;
    // ServerUrl is empty while the form is created, so the form picks its proxy with no server
    // known. After ServerUrl is restored, the check must still decide for the list's host, which
    // the bypass list names.
    ServerUrl.clear();
    TDataTransferForm form(nullptr);
    ASSERT_FALSE(form.SessionClient().Request.ProxyServer.isEmpty());
    form.SessionClient().Request.ProxyUsername = "proxy user";
    DataTransferForm = &form;
    ServerUrl = server;

    EXPECT_TRUE(CheckSelfUpgrade(QStringLiteral("portlex://login/?x"), host));
    // Nothing reached the proxy; the cloud received the list request directly.
    EXPECT_TRUE(proxy.Requests().isEmpty());
    EXPECT_EQ(cloud->Requests().size(), 1);
    host.AwaitStarted();
    // Nor is a proxy handed to the updater.
    const QStringList jobs = JobFiles();
    // Job files of earlier tests may still lie in the temp folder, so this test's job is found by
    // its call parameter.
    bool found = false;
    for (const QString& name : jobs) {
        const QByteArray job = Read(QDir(platform::TempFolder()).filePath(name));
        if (!job.contains("portlex://login/?x")) continue;
        found = true;
        EXPECT_FALSE(job.contains("proxyserver"));
    }
    EXPECT_TRUE(found);
}

TEST_F(SelfUpdateTest, OnlyOutOfDateEntriesOfTheProgramStayInTheJob) {
    WriteProgram(Program(), kOld);
    // A copy of kNew in the system library folder; entries with regType 12 are compared with it
    // rather than with the kOld program.
    Write(GetSystemDllFolder() + QStringLiteral("portlex.exe"), kNew);
    struct Case {
        const char* name;
        QByteArray entries;
        QStringList keptCrcs;  // empty: no job
    };
    const QString oldCrc = QString::number(Crc32OfBytes(kOld));
    const QString newCrc = QString::number(Crc32OfBytes(kNew));
    // In "two entries" the kOld entry matches the program and is dropped. In "size alone differs"
    // the crc still matches kOld and only filesize goes from 11 to 12, which is enough to keep the
    // entry. In "no program entry" the name "portlex" lacks ".exe" and does not count as the
    // program.
    const Case cases[] = {
        {"two entries, one differs",
         Entry("portlex.exe", kOld) + Entry("portlex.exe", kNew),
         {newCrc}},
        {"letter case ignored", Entry("PortLex.EXE", kNew), {newCrc}},
        {"size alone differs",
         Entry("portlex.exe", kOld).replace("<filesize>11<", "<filesize>12<"),
         {oldCrc}},
        {"no program entry", Entry("other.dll", kNew) + Entry("portlex", kNew), {}},
        {"system folder entry matches", Entry("portlex.exe", kNew, 12), {}},
        {"system folder entry differs", Entry("portlex.exe", kOld, 12), {oldCrc}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The guard is cleared each round so hand-overs counted in earlier rounds cannot stop this
        // one.
        ClearSelfUpgradeGuard();
        // The comment and the whitespace around the entries must not be taken as entries.
        ServeList(List("\n  <!-- list -->\n  " + c.entries + "\n"));
        const qsizetype startsBefore = host.started.size();
        const QStringList before = JobFiles();

        // The check returns true exactly when some entry is kept. The job then lists the kept crcs
        // in list order, with "other" as its last element.
        EXPECT_EQ(CheckSelfUpgrade(QStringLiteral("portlex://action/?x"), host),
                  !c.keptCrcs.isEmpty());
        if (c.keptCrcs.isEmpty()) {
            EXPECT_EQ(JobFiles(), before);
            EXPECT_EQ(host.started.size(), startsBefore);
            continue;
        }
        const QStringList record = UpdaterRecord();
        ASSERT_EQ(record.size(), 3);
        const QList<JobElement> job = ReadJob(Read(record.at(2).mid(1, record.at(2).size() - 2)));
        QStringList crcs;
        for (const JobElement& element : job) {
            if (element.name != QLatin1String("other"))
                crcs << ChildText(element, QStringLiteral("crc"));
        }
        EXPECT_EQ(crcs, c.keptCrcs);
        EXPECT_EQ(job.last().name, QStringLiteral("other"));
    }
}

TEST_F(SelfUpdateTest, JobKeepsTheListsDeclarationAndEncoding) {
    WriteProgram(Program(), kOld);
    const QString callParameter = QStringLiteral("portlex://login/?名称");
    struct Case {
        const char* name;
        QByteArray list;
        QByteArray expectedStart;
        const char* codePage;
    };
    // docrev holds GBK bytes, so its text survives only if the list is decoded with the right code
    // page.
    const QByteArray entry =
        Entry("portlex.exe", kNew)
            .replace(
                "<docrev>3</docrev>",
                "<docrev>" + platform::EncodeText(QStringLiteral("版本"), "GBK") + "</docrev>");
    // With a GBK declaration, the job keeps that declaration, followed by a newline before files,
    // and writes its texts, the call parameter too, in GBK. Without a declaration, the GBK bytes
    // are read through the legacy code page and the job is written as UTF-8 with no declaration
    // added.
    const Case cases[] = {
        {"declared GBK", "<?xml version=\"1.0\" encoding=\"GBK\"?><files>" + entry + "</files>",
         "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<files>", "GBK"},
        {"no declaration: legacy code page in, UTF-8 out", "<files>" + entry + "</files>",
         "<files>", "UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearSelfUpgradeGuard();
        ServeList(c.list);
        ASSERT_TRUE(CheckSelfUpgrade(callParameter, host));
        const QStringList record = UpdaterRecord();
        ASSERT_EQ(record.size(), 3);
        const QByteArray job = Read(record.at(2).mid(1, record.at(2).size() - 2));
        EXPECT_TRUE(job.startsWith(c.expectedStart)) << job.toStdString();
        EXPECT_TRUE(job.contains(
            "<docrev>" + platform::EncodeText(QStringLiteral("版本"), c.codePage) + "</docrev>"));
        EXPECT_TRUE(job.contains("<callparam>" + platform::EncodeText(callParameter, c.codePage) +
                                 "</callparam>"));
    }
}

TEST_F(SelfUpdateTest, MissingUpdaterTellsTheUserAndTheStartGoesOn) {
    WriteProgram(Program(), kOld);
    Write(cloud->data().filePath(QStringLiteral("files/portlex.exe")), kNew);
    // With no updater file, the check shows kNewProgramNotice and returns false so the start goes
    // on. No job remains and nothing quits.
    QFile::remove(updater);
    const QStringList before = JobFiles();

    EXPECT_FALSE(CheckSelfUpgrade(QStringLiteral("portlex://login/?x"), host));
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown.front().text, QString::fromUtf16(kNewProgramNotice));
    EXPECT_EQ(JobFiles(), before);
    EXPECT_EQ(host.quits, 0);
}

TEST_F(SelfUpdateTest, UpdaterThatCannotStartIsReported) {
    WriteProgram(Program(), kOld);
    Write(cloud->data().filePath(QStringLiteral("files/portlex.exe")), kNew);
    // Without the execute bit the start fails. No job file remains, and the message shown begins
    // with the expected text.
    QFile::setPermissions(updater, QFile::ReadOwner | QFile::WriteOwner);  // not a program
    const QStringList before = JobFiles();

    EXPECT_FALSE(CheckSelfUpgrade(QStringLiteral("portlex://login/?x"), host));
    EXPECT_EQ(JobFiles(), before);
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_TRUE(ui.shown.front().text.startsWith(QStringLiteral("无法启动更新程序")))
        << ui.shown.front().text.toStdString();
    EXPECT_EQ(host.quits, 0);
    // A failed start counts no hand-over.
    EXPECT_TRUE(
        SelfUpgradeAllowed(QStringLiteral("0:%1:%2").arg(Crc32OfBytes(kNew)).arg(kNew.size())));
}

TEST_F(SelfUpdateTest, ProgramThatNeverMatchesStopsHandingOverToTheUpdater) {
    WriteProgram(Program(), kOld);
    Write(cloud->data().filePath(QStringLiteral("files/portlex.exe")), kNew);
    // Each of the first kMaxSelfUpgradeHandOvers checks hands over. The next one shows the notice
    // and starts nothing, so started holds exactly that many pids.
    for (int round = 1; round <= kMaxSelfUpgradeHandOvers; ++round) {
        SCOPED_TRACE(round);
        EXPECT_TRUE(CheckSelfUpgrade(QStringLiteral("portlex://login/?x"), host));
    }
    EXPECT_TRUE(ui.shown.empty());
    EXPECT_FALSE(CheckSelfUpgrade(QStringLiteral("portlex://login/?x"), host));
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown.front().text, QString::fromUtf16(kNewProgramNotice));
    EXPECT_EQ(host.started.size(), kMaxSelfUpgradeHandOvers);

    // A new entry on the server starts a new count; so does a program that matched.
    Write(cloud->data().filePath(QStringLiteral("files/portlex.exe")), kNew + "!");
    // Server content changed to kNew plus "!" hands over again. A program that then matches
    // returns false, and the full run of rounds after kNew is restored shows the count began from
    // zero.
    EXPECT_TRUE(CheckSelfUpgrade(QStringLiteral("portlex://login/?x"), host));
    WriteProgram(Program(), kNew + "!");
    EXPECT_FALSE(CheckSelfUpgrade(QStringLiteral("portlex://login/?x"), host));
    Write(cloud->data().filePath(QStringLiteral("files/portlex.exe")), kNew);
    for (int round = 1; round <= kMaxSelfUpgradeHandOvers; ++round)
        EXPECT_TRUE(CheckSelfUpgrade(QStringLiteral("portlex://login/?x"), host));
    // Waits for every started script before the fixture's temporary folder is removed.
    host.AwaitStarted();
}

TEST_F(SelfUpdateTest, WithoutAServerTheStartGoesOn) {
    WriteProgram(Program(), kOld);
    ServeList(List(Entry("portlex.exe", kNew)));
    ServerUrl.clear();
    // With no server address the check returns false without sending any request.
    EXPECT_FALSE(CheckSelfUpgrade(QStringLiteral("portlex://login/?x"), host));
    EXPECT_TRUE(cloud->Requests().isEmpty());
    EXPECT_TRUE(host.started.isEmpty());
}

TEST_F(SelfUpdateTest, CheckFailuresEndTheRoadWithAnError) {
    WriteProgram(Program(), kOld);
    struct Case {
        const char* name;
        QString serverUrl;
        QByteArray list;
        const char* error;
    };
    const QString base = cloud->BaseUrl();
    // A disallowed host is refused before any request is sent. An answer that is not XML, and a
    // list with an internal DOCTYPE entity, both fail as lists. Each failure is thrown as an Error
    // whose text contains the given phrase, rather than returned as false.
    const Case cases[] = {
        {"host not allowed", QStringLiteral("http://elsewhere.test:%1/").arg(cloud->port()),
         List(Entry("portlex.exe", kNew)), "服务器地址不在允许"},
        {"not XML", base, "<html><body>busy", "服务器文件列表无法读取"},
        {"document type", base,
         "<?xml version=\"1.0\"?><!DOCTYPE files [<!ENTITY e \"portlex.exe\">]>"
         "<files><basefile><docname>&e;</docname></basefile></files>",
         "含有文档类型声明"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Requests are cleared each round, so the no-request check sees only this round's traffic.
        cloud->ClearRequests();
        ServerUrl = c.serverUrl;
        ServeList(c.list);
        try {
            CheckSelfUpgrade(QStringLiteral("portlex://login/?x"), host);
            ADD_FAILURE() << "no error";
        } catch (const Error& error) {
            EXPECT_TRUE(error.text().contains(QString::fromUtf8(c.error)))
                << error.text().toStdString();
        }
        if (c.serverUrl.isEmpty() || c.serverUrl.contains(QLatin1String("elsewhere"))) {
            EXPECT_TRUE(cloud->Requests().isEmpty());
        }
    }
    EXPECT_TRUE(host.started.isEmpty());
}

// A long body is sent with a declared length, chunked, or until the connection closes; each form
// must be cut off at the bound.
constexpr test::LongAnswerForm kLongAnswerForms[] = {test::LongAnswerForm::DeclaredLength,
                                                     test::LongAnswerForm::Chunked,
                                                     test::LongAnswerForm::UntilClose};
// 256 << 20 is 268435456 bytes (256 MiB), far above every bound used here.
constexpr qint64 kOffered = qint64(256) << 20;

// A file list far longer than a list may be is read only up to the bound; no job is written.
TEST_F(SelfUpdateTest, OversizedListStopsAtTheBound) {
    WriteProgram(Program(), kOld);
    // 1 << 20 is 1048576 bytes.
    constexpr qint64 kBound = 1 << 20;
    Settings({QStringLiteral("update/max_file_list_bytes=%1").arg(kBound)});
    const QStringList before = JobFiles();
    for (const test::LongAnswerForm form : kLongAnswerForms) {
        SCOPED_TRACE(test::LongAnswerFormName(form));
        // The page handler holds its own copy of the shared_ptr, so the counter lives as long as
        // the handler. The same counter is passed to AnswerLong and then to StopsAtTheBound.
        const auto sent = std::make_shared<std::atomic<std::int64_t>>(0);
        // Replaces the list page with one that offers kOffered bytes in the given form.
        cloud->AddPage(QStringLiteral("getfilesinfo.jsp"),
                       [form, sent](const httplib::Request&, httplib::Response& response) {
                           test::AnswerLong(response, form, kOffered, sent);
                       });
        EXPECT_TRUE(test::StopsAtTheBound(
            [&] { CheckSelfUpgrade(QStringLiteral("portlex://login/?x"), host); }, form, *sent,
            kBound));
    }
    EXPECT_EQ(JobFiles(), before);
    EXPECT_TRUE(host.started.isEmpty());
}

// The list's bound is a byte count: nothing, below zero, no number or more than a count holds
// leaves the default bound in place; a bound past 2 GiB is taken as it is.
TEST_F(SelfUpdateTest, ListBoundSettingCannotSwitchTheBoundOff) {
    // 4 << 20 is 4194304 bytes.
    constexpr qint64 kDefaultBound = 4 << 20;
    WriteProgram(Program(), kNew);
    const QStringList before = JobFiles();

    // 2147483648 is 2^31, one past the largest signed 32-bit int. It is taken as it is, so a list
    // padded with 5 << 20 = 5242880 spaces, longer than the default, is read whole, and the
    // matching program yields false.
    Settings({QStringLiteral("update/max_file_list_bytes=2147483648")});
    ServeList(List(Entry(QStringLiteral("portlex.exe"), kNew) + QByteArray(5 << 20, ' ')));
    EXPECT_FALSE(CheckSelfUpgrade(QStringLiteral("portlex://login/?x"), host))
        << "a list longer than the default bound is read";

    // "-4294967296" is -2^32, whose low 32 bits are all zero, and "99999999999999999999" exceeds
    // any 64-bit integer. Every value here must leave the 4 MiB default in force.
    for (const char* value : {"0", "-1", "-4294967296", "lots", "99999999999999999999"}) {
        SCOPED_TRACE(value);
        Settings({QStringLiteral("update/max_file_list_bytes=") + QLatin1String(value)});
        const auto sent = std::make_shared<std::atomic<std::int64_t>>(0);
        cloud->AddPage(QStringLiteral("getfilesinfo.jsp"), [sent](const httplib::Request&,
                                                                  httplib::Response& response) {
            test::AnswerLong(response, test::LongAnswerForm::Chunked, kOffered, sent);
        });
        EXPECT_TRUE(test::StopsAtTheBound(
            [&] { CheckSelfUpgrade(QStringLiteral("portlex://login/?x"), host); },
            test::LongAnswerForm::Chunked, *sent, kDefaultBound));
    }
    EXPECT_EQ(JobFiles(), before);
    EXPECT_TRUE(host.started.isEmpty());
}

// What `action` writes to standard error.
QByteArray StandardErrorOf(const std::function<void()>& action) {
    // stderr is flushed before the swap so earlier buffered output stays out of the capture, and
    // again after the action so the action's output lands in it. The saved descriptor then
    // restores stderr and is closed.
    QTemporaryFile capture;
    EXPECT_TRUE(capture.open());
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(capture.handle(), STDERR_FILENO);
    action();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    capture.seek(0);
    return capture.readAll();
}

TEST(UpgradeJobDocumentTest, BrokenListsPrintNothing) {
    // The lists are: bytes invalid as GBK under a GBK declaration, bytes invalid as UTF-8 with no
    // declaration, an unclosed element, and an external DTD. Each must throw Error with nothing
    // written to standard error.
    const QByteArray lists[] = {
        "<?xml version=\"1.0\" encoding=\"GBK\"?><files>\xff\xff\x81</files>",
        "<files>\xff\xfe</files>",
        "<files><basefile></files>",
        "<!DOCTYPE files SYSTEM \"http://elsewhere.test/x.dtd\"><files/>",
    };
    for (const QByteArray& list : lists) {
        const QByteArray printed = StandardErrorOf(
            [&] { EXPECT_THROW(UpgradeJobDocument::Load(list), Error) << list.constData(); });
        EXPECT_EQ(printed, QByteArray()) << list.constData();
    }
}

TEST(SelfUpdateFiles, NamesAndAddresses) {
    // The slash is added only when missing, and an empty address stays empty rather than becoming
    // "/".
    EXPECT_EQ(EnsureUrlSlash(QStringLiteral("h/app")), QStringLiteral("h/app/"));
    EXPECT_EQ(EnsureUrlSlash(QStringLiteral("h/app/")), QStringLiteral("h/app/"));
    EXPECT_EQ(EnsureUrlSlash(QString()), QString());
    // With no program_file setting the names carry no extension; with "portlex.exe", the "~" and
    // "_Bak" go before ".exe".
    EXPECT_EQ(DownloadedProgramName(), QStringLiteral("portlex~"));
    EXPECT_EQ(BackupProgramName(), QStringLiteral("portlex_Bak"));
    test::WriteSettings({QStringLiteral("update/program_file=portlex.exe")});
    EXPECT_EQ(DownloadedProgramName(), QStringLiteral("portlex~.exe"));
    EXPECT_EQ(BackupProgramName(), QStringLiteral("portlex_Bak.exe"));
    test::WriteSettings({});
}

// The page command's download of a new program.
class DownloadSelfUpgradeTest : public SelfUpdateTest {
  protected:
    void SetUp() override {
        SelfUpdateTest::SetUp();
        ServerUrl.clear();  // the login page road leaves it empty
        record = Path("program.record");
        // The program to download is the recorder script. It is served at download/portlex-new and
        // listed under files/portlex.exe with the same bytes, so the list check passes.
        program = RecorderScript(record);
        Write(cloud->data().filePath(QStringLiteral("www/download/portlex-new")), program);
        Write(cloud->data().filePath(QStringLiteral("files/portlex.exe")), program);
        address = cloud->BaseUrl() + QStringLiteral("download/portlex-new");
        // The current process's arguments; the downloaded program must receive them after
        // "upgrade".
        host.arguments = {QStringLiteral("callfromsys=2"), QStringLiteral("two words")};
    }

    QString record, address;
    QByteArray program;
};

TEST_F(DownloadSelfUpgradeTest, SavesTheCheckedProgramAndStartsItWithUpgrade) {
    DownloadSelfUpgrade(address, host);

    const QString target = host.folder + DownloadedProgramName();
    EXPECT_EQ(Read(target), program);
    EXPECT_TRUE(QFileInfo(target).isExecutable());
    EXPECT_EQ(host.quits, 1);
    ASSERT_EQ(host.started.size(), 1);
    host.AwaitStarted();
    // mid(2) skips the script path and folder lines. "upgrade" comes first, then each of the
    // process's arguments, whole.
    EXPECT_EQ(QString::fromUtf8(Read(record)).split(u'\n', Qt::SkipEmptyParts).mid(2),
              QStringList({QStringLiteral("[upgrade]"), QStringLiteral("[callfromsys=2]"),
                           QStringLiteral("[two words]")}));
    EXPECT_EQ(
        host.logs,
        QStringList({QStringLiteral("下载前"), QStringLiteral("下载后"),
                     QStringLiteral("自动更新portlex~.exe完毕，开始启动portlex~.exe程序！")}));
    // The list was asked first, below the download's application path.
    ASSERT_EQ(cloud->Requests().size(), 2);
    // The download's first path segment, "download", is taken as the application path under which
    // the list is asked.
    EXPECT_EQ(cloud->Requests().at(0).path, "/download/getfilesinfo.jsp");
    EXPECT_EQ(cloud->Requests().at(1).path, "/download/portlex-new");
}

// A server that keeps its list under the application path, and one that keeps it at the root
// only: each download is checked against the list where it is.
TEST_F(DownloadSelfUpgradeTest, ListIsAskedWhereItBelongsForTheDownload) {
    // A copy under app/activex, so the download's application path is "app".
    Write(cloud->data().filePath(QStringLiteral("www/app/activex/portlex-new")), program);
    const struct {
        const char* listPath;
        const char* download;
        QList<QByteArray> asked;
    } cases[] = {
        {"/app/getfilesinfo.jsp", "app/activex/portlex-new", {"/app/getfilesinfo.jsp"}},
        {"/getfilesinfo.jsp",
         "app/activex/portlex-new",
         {"/app/getfilesinfo.jsp", "/getfilesinfo.jsp"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.listPath);
        const QByteArray listPath = c.listPath;
        const QByteArray list = List(Entry(QStringLiteral("portlex.exe"), program));
        // The handler answers the list only at listPath and returns 404 elsewhere. When
        // /app/getfilesinfo.jsp is missing, the download falls back to the root list, so two list
        // requests are seen.
        cloud->AddPage(
            QStringLiteral("getfilesinfo.jsp"),
            [listPath, list](const httplib::Request& request, httplib::Response& response) {
                if (request.path == listPath.toStdString()) {
                    response.set_content(list.toStdString(), "text/xml");
                } else {
                    response.status = 404;
                }
            });
        cloud->ClearRequests();
        host.started.clear();
        host.quits = 0;
        DownloadSelfUpgrade(cloud->BaseUrl() + QLatin1String(c.download), host);
        EXPECT_EQ(host.quits, 1);
        host.AwaitStarted();
        QList<QByteArray> asked;
        for (const auto& request : cloud->Requests()) {
            if (request.path.endsWith("getfilesinfo.jsp")) asked << request.path;
        }
        EXPECT_EQ(asked, c.asked);
    }
}

TEST_F(DownloadSelfUpgradeTest, RefusedDownloadsStartNothing) {
    struct Case {
        const char* name;
        QString address;
        QByteArray listed;  // content of the list's program entry
        const char* error;
    };
    // In "differs from the list" the listed content has one extra byte, so size and crc disagree
    // with the download. In "not found" the list matches but the download answers 404. None of the
    // cases leaves a file at the target.
    const Case cases[] = {
        {"host not allowed",
         QStringLiteral("http://elsewhere.test:%1/download/portlex-new").arg(cloud->port()),
         program, "服务器地址不在允许"},
        {"differs from the list", address, program + "#", "与服务器文件列表不符"},
        {"not found", cloud->BaseUrl() + QStringLiteral("download/none"), program, "404"},
    };
    const QString target = host.folder + DownloadedProgramName();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case rewrites what the list says about the program.
        Write(cloud->data().filePath(QStringLiteral("files/portlex.exe")), c.listed);
        try {
            DownloadSelfUpgrade(c.address, host);
            ADD_FAILURE() << "no error";
        } catch (const Error& error) {
            EXPECT_TRUE(error.text().contains(QString::fromUtf8(c.error)))
                << error.text().toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(target));
    }
    EXPECT_TRUE(host.started.isEmpty());
    EXPECT_EQ(host.quits, 0);
}

// A download longer than the program the list names is read only up to the listed size;
// nothing is saved or started.
TEST_F(DownloadSelfUpgradeTest, DownloadLongerThanTheListedProgramStopsThere) {
    const QString target = host.folder + DownloadedProgramName();
    for (const test::LongAnswerForm form : kLongAnswerForms) {
        SCOPED_TRACE(test::LongAnswerFormName(form));
        const auto sent = std::make_shared<std::atomic<std::int64_t>>(0);
        cloud->AddPage(QStringLiteral("portlex-new"),
                       [form, sent](const httplib::Request&, httplib::Response& response) {
                           test::AnswerLong(response, form, kOffered, sent);
                       });
        EXPECT_TRUE(test::StopsAtTheBound([&] { DownloadSelfUpgrade(address, host); }, form, *sent,
                                          program.size()));
        EXPECT_FALSE(QFileInfo::exists(target));
    }
    EXPECT_TRUE(host.started.isEmpty());
    EXPECT_EQ(host.quits, 0);
}

// A list that names a program of gigabytes does not lift the download past the program bound.
TEST_F(DownloadSelfUpgradeTest, ProgramBoundHoldsWhateverTheListSays) {
    constexpr qint64 kBound = 1 << 20;
    Settings({QStringLiteral("update/max_program_bytes=%1").arg(kBound)});
    QByteArray entry = Entry(QStringLiteral("portlex.exe"), program);
    // A filesize of 3000000000 is above 2^31; the 1 MiB max_program_bytes setting must still cut
    // the download off.
    entry.replace("<filesize>" + QByteArray::number(program.size()) + "</filesize>",
                  "<filesize>3000000000</filesize>");
    ServeList(List(entry));
    const auto sent = std::make_shared<std::atomic<std::int64_t>>(0);
    cloud->AddPage(QStringLiteral("portlex-new"),
                   [sent](const httplib::Request&, httplib::Response& response) {
                       test::AnswerLong(response, test::LongAnswerForm::Chunked, kOffered, sent);
                   });
    EXPECT_TRUE(test::StopsAtTheBound([&] { DownloadSelfUpgrade(address, host); },
                                      test::LongAnswerForm::Chunked, *sent, kBound));
    EXPECT_FALSE(QFileInfo::exists(host.folder + DownloadedProgramName()));
    EXPECT_TRUE(host.started.isEmpty());
}

// The replacement at an "upgrade" start.
class ReplaceProgramTest : public SelfUpdateTest {
  protected:
    void SetUp() override {
        SelfUpdateTest::SetUp();
        record = Path("program.record");
        // The running program is the downloaded copy, a recorder script, while Program() holds
        // kOld. The arguments begin with "upgrade" and include a later "Upgrade" that differs only
        // in letter case.
        host.running = host.folder + DownloadedProgramName();
        WriteProgram(host.running, RecorderScript(record));
        WriteProgram(Program(), kOld);
        host.arguments = {QStringLiteral("upgrade"), QStringLiteral("callfromsys=2"),
                          QStringLiteral("Upgrade"), QStringLiteral("two words")};
    }
    QString Backup() const { return host.folder + BackupProgramName(); }

    QString record;
};

TEST_F(ReplaceProgramTest, ReplacesTheProgramAndRestartsItWithoutUpgrade) {
    // A backup left from before must be overwritten with the old program.
    Write(Backup(), "older backup");
    EXPECT_TRUE(ReplaceProgramAtUpgradeStart(host));

    EXPECT_EQ(Read(Program()), Read(host.running));
    EXPECT_TRUE(QFileInfo(Program()).isExecutable());
    EXPECT_EQ(Read(Backup()), kOld);
    EXPECT_EQ(host.quits, 1);
    ASSERT_EQ(host.started.size(), 1);
    host.AwaitStarted();
    // The program restarts as Program() in the test's current folder. Only the leading "upgrade"
    // is dropped; the later "Upgrade" is passed on.
    EXPECT_EQ(QString::fromUtf8(Read(record)).split(u'\n', Qt::SkipEmptyParts),
              QStringList({Program(), QDir::currentPath(), QStringLiteral("[callfromsys=2]"),
                           QStringLiteral("[Upgrade]"), QStringLiteral("[two words]")}));
    EXPECT_EQ(host.logs.first(), QStringLiteral("开始自动更新portlex应用程序！"));
    EXPECT_TRUE(
        host.logs.contains(QStringLiteral("自动更新将portlex~.exe重命名为portlex.exe成功！")));
    EXPECT_EQ(host.logs.last(), QStringLiteral("自动更新portlex应用程序成功！"));
}

// A program kept as a link to its versioned file (portlex -> portlex-1.0) is replaced by the
// running program itself, never written through; a link whose file is gone too.
TEST_F(ReplaceProgramTest, ProgramKeptAsALinkIsReplacedByTheRunningProgram) {
    // The link in the program folder is relative and names this file.
    const QString versioned = host.folder + QStringLiteral("portlex-1.0");
    struct Case {
        const char* name;
        mode_t versionedMode;  // 0: the link's file is gone
    };
    const Case cases[] = {
        {"link to the program", 0755}, {"link to a 0644 file", 0644}, {"dangling link", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Program, versioned file and backup are removed each round, so nothing left by the
        // previous round can satisfy the checks.
        QFile::remove(Program());
        QFile::remove(versioned);
        QFile::remove(Backup());
        if (c.versionedMode != 0) {
            Write(versioned, kOld);
            ASSERT_EQ(::chmod(QFile::encodeName(versioned).constData(), c.versionedMode), 0);
        }
        ASSERT_EQ(::symlink("portlex-1.0", QFile::encodeName(Program()).constData()), 0);
        host.started.clear();
        host.quits = 0;

        EXPECT_TRUE(ReplaceProgramAtUpgradeStart(host));

        struct stat info {};
        // lstat looks at the link itself rather than following it, so a regular file here shows
        // the link was replaced.
        ASSERT_EQ(::lstat(QFile::encodeName(Program()).constData(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode)) << "the link is replaced";
        EXPECT_EQ(Read(Program()), Read(host.running));
        EXPECT_TRUE(QFileInfo(Program()).isExecutable());
        if (c.versionedMode != 0) {
            EXPECT_EQ(Read(versioned), kOld) << "never written through";
        }
        EXPECT_EQ(host.quits, 1);
        ASSERT_EQ(host.started.size(), 1);
        host.AwaitStarted();
        EXPECT_TRUE(Read(record).startsWith(QFile::encodeName(Program()) + '\n'));
    }

    // A failed copy puts the link back.
    QFile::remove(Program());
    QFile::remove(versioned);
    ASSERT_EQ(::symlink("portlex-1.0", QFile::encodeName(Program()).constData()), 0);
    // A running file that cannot be read makes the copy fail. The call returns false and the link
    // is back, its target read as the absolute path of versioned.
    host.running = Path("gone/portlex~");
    EXPECT_FALSE(ReplaceProgramAtUpgradeStart(host));
    EXPECT_EQ(QFileInfo(Program()).symLinkTarget(), versioned);
}

TEST_F(ReplaceProgramTest, FailedReplacementKeepsTheOldProgram) {
    struct Case {
        const char* name;
        QString running;  // the running program's file
    };
    // An empty running field means the running file is Program() itself, which cannot replace
    // itself.
    const Case cases[] = {
        {"running file cannot be read", Path("gone/portlex~")},
        {"running file is the program", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.running = c.running.isEmpty() ? Program() : c.running;
        EXPECT_FALSE(ReplaceProgramAtUpgradeStart(host));
        EXPECT_EQ(Read(Program()), kOld);
        EXPECT_TRUE(QFileInfo(Program()).isExecutable());
    }
    // Neither failure starts a program or asks the host to quit.
    EXPECT_TRUE(host.started.isEmpty());
    EXPECT_EQ(host.quits, 0);
}

TEST_F(ReplaceProgramTest, ProgramThatCannotStartIsReported) {
    // The running file loses its execute bit, so the restart fails. The call returns false, shows
    // one message beginning with the expected text, and does not quit.
    QFile::setPermissions(host.running, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_FALSE(ReplaceProgramAtUpgradeStart(host));
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_TRUE(ui.shown.front().text.startsWith(QStringLiteral("无法启动")));
    EXPECT_EQ(host.quits, 0);
}

}  // namespace
}  // namespace portlex
