/*
 * Drives the updater's main form through whole runs against a local HTTP cloud, and checks what it
 * downloads, installs, restarts and shows. The fixture starts the cloud on a temporary data
 * folder, points the settings at its port, and gives each run temporary program and system
 * folders. JobFile writes the XML job the form reads, and Serve puts file bytes where the cloud
 * answers chunk requests. Form builds a form whose program start is recorded into fixture fields,
 * and whose per-entry install is recorded too unless a real install is asked for. FakeUpgradeUi
 * keeps what the form sets on screen, and its ProcessMessages hook lets a test act in the middle
 * of a download. Each test then reads the form's FileList, TotalBytes and ErrorText, the recorded
 * message boxes, and the cloud's request log.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <limits>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "cloud/cloud_framing.h"
#include "cloud/local_cloud.h"
#include "foundation/folder_helpers.h"
#include "tests/common/fake_message_box_ui.h"
#include "tests/common/long_answer.h"
#include "tests/common/qt_printers.h"
#include "tests/common/test_environment.h"
#include "tests/common/test_files.h"
#include "tests/foundation/zip_test_support.h"
#include "tests/update/update_fixtures.h"
#include "update/chunk_download.h"
#include "update/com_server.h"
#include "update/upgrade_log.h"
#include "updater/shell_main_form.h"

namespace portlex::updater {
namespace {

using test::ReadAll;
using test::WriteAll;

// Records what the run shows.
class FakeUpgradeUi : public UpgradeUi {
  public:
    void SetCaption(const QString& text) override { caption = text; }
    void SetInfoCaption(const QString& text) override { infoCaption = text; }
    void SetStopCaption(const QString& text) override { stopCaption = text; }
    // Hints are appended, not replaced, so tests can check both the first hint set at creation and
    // the last one set during install.
    void SetHintText(const QString& text) override { hints << text; }
    void ShowFileName(const QString& text) override { fileNames << text; }
    // The rate text is dropped; no test checks it.
    void SetRateText(const QString&) override {}
    // Only the latest position and maximum are kept, so a test sees the final values, such as the
    // total set from the job's sizes.
    void SetProgress(qint64 p, qint64 m) override {
        position = p;
        maximum = m;
    }
    void SetStopEnabled(bool enabled) override { stopEnabled = enabled; }
    void StartAnimation() override { animating = true; }
    // This is the one point where a test can run code while StartUpgrade is still working; the
    // cancel test presses stop from here.
    void ProcessMessages() override {
        if (onProcessMessages) onProcessMessages();
    }
    void CloseWindow() override { closed = true; }

    QString caption, infoCaption, stopCaption;
    QStringList hints, fileNames;
    qint64 position = 0, maximum = 0;
    // stopEnabled starts true so that a run which disables the stop button is visible afterwards.
    bool stopEnabled = true, animating = false, closed = false;
    std::function<void()> onProcessMessages;
};

// One recorded program start: the path, its argument list and the working folder.
struct Started {
    QString program;
    QStringList arguments;
    QString folder;
};

// A file as the cloud serves it and as a job lists it; regType is written unchanged into the job's
// regtype element.
struct ServedFile {
    QString name;
    QByteArray bytes;
    int regType = 0;
};

// One run of the updater against the local cloud, with a recording installer.
class ShellMainFormTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The cloud serves from data_, so Serve and the tests can edit its files directly;
        // ASSERT_GT aborts SetUp if Start gave no port.
        cloud_ = std::make_unique<cloud::LocalCloud>(data_.path());
        ASSERT_GT(cloud_->Start(), 0);
        // Points the client's cloud host at this cloud's port for the duration of the test.
        test::WriteSettings({QStringLiteral("cloud/host=127.0.0.1:%1").arg(cloud_->port())});
        // The folders end in "/" because every path below is built by plain string concatenation.
        programFolder_ = program_.path() + u'/';
        systemFolder_ = system_.path() + u'/';
    }
    void TearDown() override {
        cloud_->Stop();
        // Writing empty settings keeps the cloud host of this test from leaking into the next one.
        test::WriteSettings({});
    }

    QString JobFile(const QList<ServedFile>& files, const QString& serverUrl,
                    const QString& callParam = QStringLiteral("portlex://login/?QUJD \"a b\""),
                    const QByteArray& moreOther = {}) {
        QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><files>";
        for (const ServedFile& file : files) {
            // The CRC is computed from the bytes given here, so changing the served bytes after
            // the job is written makes the download fail its check. The url equals the name, so
            // chunk requests carry the listed name.
            xml += "<basefile><docname>" + file.name.toUtf8() + "</docname><filesize>" +
                   QByteArray::number(file.bytes.size()) + "</filesize><regtype>" +
                   QByteArray::number(file.regType) + "</regtype><crc>" +
                   QByteArray::number(cloud::SignedCrc32(file.bytes)) + "</crc><url>" +
                   file.name.toUtf8() + "</url></basefile>";
        }
        // callParam is HTML-escaped so the quotes in the default survive as XML entities;
        // moreOther is raw XML inserted inside other, for example proxy elements.
        xml += "<other><serverurl>" + serverUrl.toUtf8() + "</serverurl><entcode/><callparam>" +
               callParam.toHtmlEscaped().toUtf8() + "</callparam>" + moreOther + "</other></files>";
        // The counter gives every job in a test its own file name, so a second job never
        // overwrites the first.
        const QString path = GetTempFolder() + QStringLiteral("job%1.xml").arg(++jobs_);
        WriteAll(path, xml);
        // Owner-only read and write, that is mode 0600.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        return path;
    }
    void Serve(const ServedFile& file) {
        // Files live under files/ in the cloud's data folder, which is where the chunk page reads
        // them.
        WriteAll(data_.filePath(QStringLiteral("files/") + file.name), file.bytes);
    }
    std::unique_ptr<TShellMainForm> Form(bool realInstall = false) {
        UpdaterSetup setup;
        setup.programFolder = programFolder_;
        setup.systemFolder = systemFolder_;
        // Records every start. With startFails_ set it reports ENOENT through error and returns 0;
        // otherwise it returns the fixed pid 4242.
        setup.startProgram = [this](const QString& program, const QStringList& arguments,
                                    const QString& folder, int* error) -> pid_t {
            started_.push_back({program, arguments, folder});
            if (startFails_) {
                *error = ENOENT;
                return 0;
            }
            return 4242;
        };
        // With realInstall the form's own installer runs. Otherwise each entry's DocName is
        // recorded and installResult_ returned, and a false result first writes the log line that
        // the InstallStop test expects to see in the box.
        if (!realInstall)
            setup.installEntry = [this](TShellMainForm&, const TUpgradeFile& entry) {
                installed_ << entry.DocName;
                if (!installResult_)
                    WriteUpgradeLog(entry.DocName + QStringLiteral(" is use，user cancel setup"));
                return installResult_;
            };
        return std::make_unique<TShellMainForm>(ui_, setup);
    }
    // Counts only chunk requests, by the path suffix, and ignores any other request the cloud has
    // logged.
    int ChunkRequests() const {
        int count = 0;
        for (const cloud::CloudRequest& request : cloud_->Requests())
            count += request.path.endsWith("fileupgrade.jsp");
        return count;
    }
    // The updater's temporary download folder; the tests expect a clean run to remove it and a
    // failed download to keep it.
    QString DownloadFolder() const { return programFolder_ + QStringLiteral("dwdownloadtmp"); }

    // Members are destroyed in reverse order, so cloud_ is stopped and freed before its data
    // folder is removed.
    QTemporaryDir data_, program_, system_;
    std::unique_ptr<cloud::LocalCloud> cloud_;
    QString programFolder_, systemFolder_;
    // ui_ outlives each form, so its recorded captions, hints and progress can be checked after
    // the form's scope has ended.
    FakeUpgradeUi ui_;
    test::FakeMessageBoxUi boxes_;
    std::vector<Started> started_;
    QStringList installed_;
    // Switch per test: false makes the recording installer refuse every entry.
    bool installResult_ = true;
    // Switch per test: true makes every program start fail.
    bool startFails_ = false;
    int jobs_ = 0;
};

TEST_F(ShellMainFormTest, CreationShowsTheCaptionsAndLogsBesideTheProgram) {
    // Construction alone, with no StartUpgrade call, must set the captions and the first hint.
    auto form = Form();
    EXPECT_EQ(ui_.caption, QStringLiteral("自动更新"));
    EXPECT_EQ(ui_.stopCaption, QStringLiteral("取消(&C)"));
    EXPECT_EQ(ui_.infoCaption, QStringLiteral("详情>>"));
    EXPECT_EQ(ui_.hints.value(0), QStringLiteral("正在更新, 请稍等..."));
}

TEST_F(ShellMainFormTest, MissingOrBadArgumentEndsTheProgram) {
    // Two cases: no argument at all, and a path to a job file that does not exist. Each must end
    // the program after exactly one box.
    const struct {
        QStringList arguments;
        QString box;
    } cases[] = {
        {{}, QStringLiteral("未定义有效参数")},
        {{programFolder_ + QStringLiteral("nothing.xml")}, QStringLiteral("无效的参数！")},
    };
    for (const auto& c : cases) {
        // boxes_ is shared across iterations, so it is cleared before each case.
        boxes_.shown.clear();
        auto form = Form();
        EXPECT_EQ(form->StartUpgrade(c.arguments), RunEnd::EndProgram);
        ASSERT_EQ(boxes_.shown.size(), 1u);
        EXPECT_EQ(boxes_.shown[0].text, c.box);
    }
    EXPECT_TRUE(started_.empty());
}

TEST_F(ShellMainFormTest, CurrentFilesRestartTheProgramAtOnceWithTheLaunchText) {
    const ServedFile current{QStringLiteral("portlex.exe"), "program"};
    // The job lists portlex.exe, but the main program is stored as "portlex" without extension;
    // equal bytes make it current.
    WriteAll(programFolder_ + QStringLiteral("portlex"), current.bytes);
    // Nothing listens on port 1, so the test passes only if no request is made at all.
    const QString job = JobFile({current}, QStringLiteral("127.0.0.1:1/"));
    {
        // The braces destroy the form before the checks, so the checks see the state left after it
        // is gone.
        auto form = Form();
        EXPECT_EQ(form->StartUpgrade({job}), RunEnd::EndProgram);
    }
    EXPECT_TRUE(installed_.isEmpty());
    EXPECT_EQ(ChunkRequests(), 0);
    ASSERT_EQ(started_.size(), 1u);
    EXPECT_EQ(started_[0].program, programFolder_ + QStringLiteral("portlex"));
    // The callparam is split into two arguments: the unquoted part, and "a b" with its quotes
    // removed.
    EXPECT_EQ(started_[0].arguments, QStringList({"portlex://login/?QUJD", "a b"}));
    EXPECT_EQ(started_[0].folder, programFolder_);
    EXPECT_FALSE(QFile::exists(job)) << "the job file is deleted once read";
    EXPECT_FALSE(QFileInfo::exists(DownloadFolder()));
}

TEST_F(ShellMainFormTest, DownloadsCheckedFilesThenInstallsAndRestarts) {
    // 307201 bytes for the program plus 7 for the library give the expected TotalBytes of 307208.
    const ServedFile program{QStringLiteral("portlex.exe"), QByteArray(307201, 'p')};
    const ServedFile library{QStringLiteral("lib.so"), "library", 12};
    Serve(program);
    Serve(library);
    // An old program with different bytes makes the entry out of date, so it must be downloaded.
    WriteAll(programFolder_ + QStringLiteral("portlex"), "old");
    QFile::setPermissions(programFolder_ + QStringLiteral("portlex"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    {
        auto form = Form();
        EXPECT_EQ(form->StartUpgrade({JobFile({program, library}, cloud_->BaseUrl() + "activex/")}),
                  RunEnd::EndProgram);
        ASSERT_EQ(form->FileList.size(), 2);
        // The temporary copy takes the extension-less name inside the download folder.
        EXPECT_EQ(form->FileList[0].TempPath, DownloadFolder() + QStringLiteral("/portlex"));
        EXPECT_EQ(ReadAll(form->FileList[0].TempPath), program.bytes);
        EXPECT_EQ(ReadAll(form->FileList[1].TempPath), library.bytes);
        EXPECT_EQ(form->TotalBytes, program.bytes.size() + library.bytes.size());
        EXPECT_TRUE(form->ErrorText.isEmpty()) << form->ErrorText.toStdString();
    }
    // Three chunk requests in all are expected for the two files.
    EXPECT_EQ(ChunkRequests(), 3);
    EXPECT_EQ(installed_, QStringList({"portlex.exe", "lib.so"}));
    // The stop button must be disabled by the time the install runs.
    EXPECT_FALSE(ui_.stopEnabled);
    // The last hint counts the installed entries, here two of two.
    EXPECT_EQ(ui_.hints.last(), QStringLiteral("正在解压文件(2/2)"));
    EXPECT_EQ(started_.size(), 1u);
    EXPECT_FALSE(QFileInfo::exists(DownloadFolder())) << "a clean run leaves no temporary folder";
}

TEST_F(ShellMainFormTest, FailedDownloadInstallsNothingAndKeepsTheTemporaryFolder) {
    const ServedFile first{QStringLiteral("a.so"), "first"};
    const ServedFile second{QStringLiteral("b.so"), "second"};
    const ServedFile third{QStringLiteral("c.so"), "third"};
    Serve(first);
    Serve(second);
    Serve(third);
    // The second file arrives with wrong bytes.
    WriteAll(data_.filePath(QStringLiteral("files/b.so")), "secomd");
    {
        auto form = Form();
        EXPECT_EQ(form->StartUpgrade({JobFile({first, second, third}, cloud_->BaseUrl())}),
                  RunEnd::WindowStays);
        EXPECT_TRUE(form->ErrorText.startsWith(QStringLiteral("下载文件'b.so'失败,错误信息: ")))
            << form->ErrorText.toStdString();
    }
    EXPECT_TRUE(installed_.isEmpty()) << "nothing may be installed after a failed download";
    EXPECT_TRUE(started_.empty());
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_TRUE(boxes_.shown[0].text.contains(QStringLiteral("'b.so'")));
    // The good files stay in the download folder after the failure, ready for the next run.
    EXPECT_EQ(ReadAll(DownloadFolder() + QStringLiteral("/a.so")), first.bytes);
    EXPECT_EQ(ReadAll(DownloadFolder() + QStringLiteral("/c.so")), third.bytes);

    // The next run takes the good files from the folder and asks only for the one that failed.
    Serve(second);
    // Clearing the log makes the count below cover the second run only: just b.so, one chunk.
    cloud_->ClearRequests();
    boxes_.shown.clear();
    {
        auto form = Form();
        EXPECT_EQ(form->StartUpgrade({JobFile({first, second, third}, cloud_->BaseUrl())}),
                  RunEnd::EndProgram);
    }
    EXPECT_EQ(ChunkRequests(), 1);
    EXPECT_EQ(installed_, QStringList({"a.so", "b.so", "c.so"}));
    EXPECT_EQ(started_.size(), 1u);
}

// A chunk answer far longer than a chunk is read only up to the chunk's bound, in every form
// an answer can take; the download fails with the refusal and nothing is installed.
TEST_F(ShellMainFormTest, OversizedChunkAnswerInstallsNothing) {
    const ServedFile file{QStringLiteral("a.so"), QByteArray(102400, 'a')};
    Serve(file);
    for (const test::LongAnswerForm form :
         {test::LongAnswerForm::DeclaredLength, test::LongAnswerForm::Chunked,
          test::LongAnswerForm::UntilClose}) {
        SCOPED_TRACE(test::LongAnswerFormName(form));
        // Shared with the handler, which runs on the server's thread, so the bytes it sent can be
        // read once the run has ended.
        const auto sent = std::make_shared<std::atomic<std::int64_t>>(0);
        // Replaces the chunk page with an answer far longer than a chunk.
        cloud_->AddPage(QStringLiteral("fileupgrade.jsp"),
                        [form, sent](const httplib::Request&, httplib::Response& response) {
                            // 600 << 20 is 629145600 bytes, far above kMaxChunkAnswerBytes.
                            test::AnswerLong(response, form, qint64(600) << 20, sent);
                        });
        // The run's ErrorText is thrown as an Error, so the helper can check the refusal text
        // together with how many bytes were sent.
        EXPECT_TRUE(test::StopsAtTheBound(
            [&] {
                auto updater = Form();
                EXPECT_EQ(updater->StartUpgrade({JobFile({file}, cloud_->BaseUrl())}),
                          RunEnd::WindowStays);
                throw Error(updater->ErrorText);
            },
            form, *sent, kMaxChunkAnswerBytes));
        EXPECT_TRUE(installed_.isEmpty());
        EXPECT_TRUE(started_.empty());
        // The temporary file is either absent or incomplete, never the full 102400 bytes.
        EXPECT_NE(ReadAll(DownloadFolder() + QStringLiteral("/a.so")), file.bytes);
    }
}

TEST_F(ShellMainFormTest, SystemFolderEntriesAreComparedAndCachedThere) {
    const ServedFile current{QStringLiteral("sys.so"), "system library", 12};
    const ServedFile cached{QStringLiteral("cached.so"), "cached copy", 3};
    // Both listed files already lie in the system folder. The first matches exactly; the second
    // should be taken from there rather than downloaded.
    WriteAll(systemFolder_ + current.name, current.bytes);
    WriteAll(systemFolder_ + cached.name, cached.bytes);
    {
        auto form = Form();
        EXPECT_EQ(form->StartUpgrade({JobFile({current, cached}, cloud_->BaseUrl())}),
                  RunEnd::EndProgram);
        // Only the cached entry remains to be installed, and its temporary copy holds the system
        // folder's bytes.
        ASSERT_EQ(form->FileList.size(), 1) << "the system file is current";
        EXPECT_EQ(ReadAll(form->FileList[0].TempPath), cached.bytes);
    }
    EXPECT_EQ(ChunkRequests(), 0) << "a good copy in the system folder is not downloaded";
    EXPECT_EQ(installed_, QStringList({"cached.so"}));
}

TEST_F(ShellMainFormTest, PackageInstallUnpacksRegistersAndCopiesIntoTheFormsFolders) {
    const ServedFile package{QStringLiteral("pkg.zip"),
                             test::BuildZip({{"a.txt", "A"}, {"sub/b.txt", "B"}})};
    // The bytes of the library that the VERSION_PROBE_COM path names, packed below as a COM
    // server.
    const QByteArray library = ReadAll(QStringLiteral(VERSION_PROBE_COM));
    const ServedFile server{QStringLiteral("viewer.zip"), test::BuildZip({{"viewer.so", library}}),
                            12};
    const QString classId = QStringLiteral("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
    Serve(package);
    Serve(server);
    const QString job = JobFile({package, server}, cloud_->BaseUrl());
    // Both are packages; the second holds a COM server for the system folder.
    QByteArray xml = ReadAll(job);
    // replace hits every closing docname, so both entries become packages with iszip 2.
    xml.replace("</docname>", "</docname><iszip>2</iszip>");
    // Only the viewer entry gets a regname and a guid, so only it is registered.
    xml.replace("<docname>viewer.zip</docname>",
                "<docname>viewer.zip</docname><regname>viewer.so</regname><guid>" +
                    classId.toLatin1() + "</guid>");
    WriteAll(job, xml);
    {
        // A real install, so the unpacking, copying and registration are all the form's own.
        auto form = Form(true);
        EXPECT_EQ(form->StartUpgrade({job}), RunEnd::EndProgram);
        EXPECT_TRUE(form->ErrorText.isEmpty()) << form->ErrorText.toStdString();
    }
    EXPECT_TRUE(boxes_.shown.empty());
    EXPECT_EQ(ReadAll(programFolder_ + QStringLiteral("a.txt")), "A");
    EXPECT_EQ(ReadAll(programFolder_ + QStringLiteral("sub/b.txt")), "B");
    // The package itself is also kept in the program folder; the later test removes it so that it
    // is not current.
    EXPECT_EQ(ReadAll(programFolder_ + QStringLiteral("pkg.zip")), package.bytes);
    EXPECT_EQ(ReadAll(systemFolder_ + QStringLiteral("viewer.so")), library);
    // Registration must have recorded the class ID under the program ID the probe library carries.
    EXPECT_EQ(RegisteredProgId(classId).value_or(QString()), QStringLiteral("Probe.Viewer.1"));
    EXPECT_EQ(started_.size(), 1u);
}

// Each file goes to its listed path with the mode of the file it replaces; the main program
// stays a program, also when it is installed for the first time. Installed, the files are
// current on the next run.
TEST_F(ShellMainFormTest, FilesGoToTheirListedPathsWithTheReplacedModes) {
    const ServedFile program{QStringLiteral("portlex.exe"), "new program"};
    // The name has a folder part, so the install must keep plugins/ and not drop the file at the
    // top.
    const ServedFile plugin{QStringLiteral("plugins/p.so"), "new plugin"};
    Serve(program);
    Serve(plugin);
    const QString portlex = programFolder_ + QStringLiteral("portlex");
    const QString installed = programFolder_ + QStringLiteral("plugins/p.so");
    WriteAll(portlex, "old");
    WriteAll(installed, "old plugin");
    QFile::setPermissions(portlex, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Modes 0700 and 0440, which the replacements must keep.
    QFile::setPermissions(installed, QFile::ReadOwner | QFile::ReadGroup);
    {
        auto form = Form(true);
        EXPECT_EQ(form->StartUpgrade({JobFile({program, plugin}, cloud_->BaseUrl())}),
                  RunEnd::EndProgram);
        EXPECT_TRUE(form->ErrorText.isEmpty()) << form->ErrorText.toStdString();
    }
    // stat failing returns 0, so a missing file fails the comparison; the mask keeps the
    // permission bits plus setuid, setgid and sticky.
    const auto modeOf = [](const QString& path) {
        struct stat info {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
    };
    EXPECT_EQ(ReadAll(portlex), program.bytes);
    EXPECT_EQ(modeOf(portlex), 0700u);
    EXPECT_EQ(ReadAll(installed), plugin.bytes);
    EXPECT_EQ(modeOf(installed), 0440u);
    // Nothing may be left at the bare file name in the program folder.
    EXPECT_FALSE(QFileInfo::exists(programFolder_ + QStringLiteral("p.so")));

    cloud_->ClearRequests();
    // With the program removed, the second run installs it as if for the first time.
    QFile::remove(portlex);
    {
        auto form = Form(true);
        EXPECT_EQ(form->StartUpgrade({JobFile({program, plugin}, cloud_->BaseUrl())}),
                  RunEnd::EndProgram);
        // The plug-in installed by the first run is now current, so only the program is fetched:
        // one chunk request.
        ASSERT_EQ(form->FileList.size(), 1) << "the plug-in is current";
    }
    EXPECT_EQ(ChunkRequests(), 1);
    EXPECT_TRUE(QFileInfo(portlex).isExecutable()) << "a new main program is a program";
}

// The main program may come in a package whose archive carries no execute bits: whatever
// stood at its name, the unpacked program ends executable (and closed to others).
TEST_F(ShellMainFormTest, MainProgramUnpackedFromAPackageEndsExecutable) {
    const ServedFile package{QStringLiteral("portlex.zip"),
                             test::BuildZip({{"portlex", "new program", ZIP_FL_ENC_UTF_8, 0100664},
                                             {"readme.txt", "notes", ZIP_FL_ENC_UTF_8, 0100664}})};
    Serve(package);
    const QString portlex = programFolder_ + QStringLiteral("portlex");
    struct Case {
        const char* installed;
        QFileDevice::Permissions mode;  // of the installed program; none: nothing there
        mode_t expected;
    };
    const QFileDevice::Permissions owner = QFile::ReadOwner | QFile::WriteOwner;
    // Whatever stood at the name before, the unpacked program must end at 0755.
    const Case cases[] = {
        {"nothing", {}, 0755},
        {"program at 0644", owner | QFile::ReadGroup | QFile::ReadOther, 0755},
        {"program at 0600", owner, 0755},
        {"program at 0775",
         owner | QFile::ExeOwner | QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
             QFile::ReadOther | QFile::ExeOther,
         0755},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.installed);
        QFile::remove(portlex);
        QFile::remove(programFolder_ + package.name);  // else the package is current
        // An empty mode means the case starts with no program present.
        if (c.mode) {
            WriteAll(portlex, "old");
            QFile::setPermissions(portlex, c.mode);
        }
        const QString job = JobFile({package}, cloud_->BaseUrl());
        QByteArray xml = ReadAll(job);
        xml.replace("</docname>", "</docname><iszip>2</iszip>");
        WriteAll(job, xml);
        {
            auto form = Form(true);
            EXPECT_EQ(form->StartUpgrade({job}), RunEnd::EndProgram);
            EXPECT_TRUE(form->ErrorText.isEmpty()) << form->ErrorText.toStdString();
        }
        struct stat info {};
        // lstat rather than stat, so a symbolic link at the program's name fails the S_ISREG
        // check.
        ASSERT_EQ(::lstat(QFile::encodeName(portlex).constData(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, c.expected);
        EXPECT_EQ(ReadAll(portlex), "new program");
        ASSERT_EQ(
            ::stat(QFile::encodeName(programFolder_ + QStringLiteral("readme.txt")).constData(),
                   &info),
            0);
        // readme.txt is packed at 0664 and must end at 0644, without the execute bits the program
        // gets.
        EXPECT_EQ(info.st_mode & 0777, 0644u) << "a file beside it stays a file";
    }
}

// The second package holds a file in use and the person cancels the dialog: the first
// package is not installed either, and the run stops without a restart.
TEST_F(ShellMainFormTest, FileInUseCancelledInstallsNoPackage) {
    const ServedFile first{QStringLiteral("first.zip"), test::BuildZip({{"a.txt", "new alpha"}})};
    const ServedFile second{QStringLiteral("second.zip"), test::BuildZip({{"b.txt", "new beta"}})};
    Serve(first);
    Serve(second);
    WriteAll(programFolder_ + QStringLiteral("a.txt"), "old alpha");
    WriteAll(programFolder_ + QStringLiteral("b.txt"), "old beta");
    // The holder keeps b.txt in use while it lives, so the install of the second package meets a
    // file in use.
    test::FileHolder holder(programFolder_ + QStringLiteral("b.txt"));
    ASSERT_TRUE(holder.ok());
    // The dialog answers false, which cancels the install; it records each path it is shown for in
    // shownFor.
    test::ScriptedUseAppUi dialog([](UseAppForm&) { return false; });
    const QString job = JobFile({first, second}, cloud_->BaseUrl());
    QByteArray xml = ReadAll(job);
    xml.replace("</docname>", "</docname><iszip>2</iszip>");
    WriteAll(job, xml);
    {
        auto form = Form(true);
        EXPECT_EQ(form->StartUpgrade({job}), RunEnd::WindowStays);
    }
    // The dialog comes up only for b.txt, so a.txt was never reported as in use.
    EXPECT_EQ(dialog.shownFor, QStringList{programFolder_ + QStringLiteral("b.txt")});
    EXPECT_EQ(ReadAll(programFolder_ + QStringLiteral("a.txt")), "old alpha");
    EXPECT_EQ(ReadAll(programFolder_ + QStringLiteral("b.txt")), "old beta");
    // The first package is not copied into the program folder either.
    EXPECT_FALSE(QFileInfo::exists(programFolder_ + QStringLiteral("first.zip")));
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_TRUE(boxes_.shown[0].text.contains(QStringLiteral("user cancel setup")));
    EXPECT_TRUE(started_.empty());
}

TEST_F(ShellMainFormTest, TheJobsProxyIsTheClientsProxy) {
    auto form = Form();
    // Loads job XML directly, without StartUpgrade, so no request and no install take place.
    form->LoadUpgradeInfo(
        "<files><other><serverurl>h</serverurl><proxyserver>proxy.example</proxyserver>"
        "<proxyport>abc</proxyport><proxyusername>u</proxyusername><proxypassword>p w"
        "</proxypassword></other></files>");
    EXPECT_EQ(form->Http().Request.ProxyServer, "proxy.example");
    // "abc" is no number, and the port falls back to 80.
    EXPECT_EQ(form->Http().Request.ProxyPort, 80);
    EXPECT_EQ(form->Http().Request.ProxyUsername, "u");
    EXPECT_EQ(form->Http().Request.ProxyPassword, "p w");
    EXPECT_EQ(form->JobServerUrl, "http://h");

    // A second load with an empty proxyserver clears the server and the password, although the job
    // gives a port.
    form->LoadUpgradeInfo("<files><other><proxyserver/><proxyport>81</proxyport></other></files>");
    EXPECT_TRUE(form->Http().Request.ProxyServer.isEmpty());
    EXPECT_TRUE(form->Http().Request.ProxyPassword.isEmpty());
}

// The sizes are the job's: the progress total neither overflows nor shrinks by them.
TEST_F(ShellMainFormTest, JobFileSizesSumWithoutOverflow) {
    auto form = Form();
    // The largest qint64 value.
    const QByteArray huge = "9223372036854775807";
    const auto job = [&](const QList<QByteArray>& sizes) {
        QByteArray xml =
            "<files><other><serverurl>http://127.0.0.1:" + QByteArray::number(cloud_->port()) +
            "/</serverurl></other>";
        for (int i = 0; i < sizes.size(); ++i) {
            xml += "<basefile><docname>f" + QByteArray::number(i) + ".txt</docname><filesize>" +
                   sizes[i] + "</filesize></basefile>";
        }
        return xml + "</files>";
    };
    // max plus max plus 5 saturates at the largest qint64, and the progress maximum follows it.
    form->LoadUpgradeInfo(job({huge, huge, "5"}));
    EXPECT_EQ(form->FileList.size(), 3);
    EXPECT_EQ(form->TotalBytes, std::numeric_limits<qint64>::max());
    EXPECT_EQ(ui_.maximum, std::numeric_limits<qint64>::max());

    // 7, the smallest qint64 and 3 total 10, so the negative size adds nothing rather than
    // wrapping or subtracting.
    form->LoadUpgradeInfo(job({"7", "-9223372036854775808", "3"}));
    EXPECT_EQ(form->TotalBytes, 10);
}

TEST_F(ShellMainFormTest, RefusedServerOrNameInstallsNothing) {
    const struct {
        ServedFile file;
        QString serverUrl;
    } cases[] = {
        {{QStringLiteral("a.so"), "a"}, QStringLiteral("http://127.0.0.1:1@evil.example/")},
        {{QStringLiteral("a.so"), "a"}, QStringLiteral("other.example/")},
        {{QStringLiteral("../a.so"), "a"}, cloud_->BaseUrl()},
        {{QStringLiteral("/etc/a.so"), "a"}, cloud_->BaseUrl()},
    };
    for (const auto& c : cases) {
        boxes_.shown.clear();
        auto form = Form();
        EXPECT_EQ(form->StartUpgrade({JobFile({c.file}, c.serverUrl)}), RunEnd::WindowStays)
            << c.serverUrl.toStdString();
        EXPECT_EQ(boxes_.shown.size(), 1u);
    }
    // None of the four cases sends a single request to the cloud.
    EXPECT_TRUE(cloud_->Requests().isEmpty());
    EXPECT_TRUE(installed_.isEmpty());
    EXPECT_TRUE(started_.empty());
}

// The server is read as the HTTP client reads the chunk addresses below it: a text in which
// the client finds no host is refused before anything goes out, also to the job's proxy
// (here the cloud), which would be asked for whatever address it is given.
TEST_F(ShellMainFormTest, ServerIsCheckedAsTheChunkAddressesAreRead) {
    const ServedFile file{QStringLiteral("a.so"), "a"};
    Serve(file);
    const QString hostPort = QStringLiteral("127.0.0.1:%1").arg(cloud_->port());
    // The proxy is the cloud itself, so anything the form sent through it would show up in the
    // request log.
    const QByteArray proxy = "<proxyserver>127.0.0.1</proxyserver><proxyport>" +
                             QByteArray::number(cloud_->port()) + "</proxyport>";
    // Two servers in which the HTTP client finds no host, each with the cloud's host and port
    // hidden later in the text.
    for (const QString& server : {QStringLiteral("http:/evil.example/x://") + hostPort + u'/',
                                  QStringLiteral("http:?://") + hostPort + u'/'}) {
        boxes_.shown.clear();
        auto form = Form();
        EXPECT_EQ(form->StartUpgrade({JobFile({file}, server, QStringLiteral("x"), proxy)}),
                  RunEnd::WindowStays)
            << server.toStdString();
        ASSERT_EQ(boxes_.shown.size(), 1u) << server.toStdString();
        EXPECT_TRUE(
            boxes_.shown[0].text.startsWith(QStringLiteral("服务器地址不在允许的主机列表中")))
            << boxes_.shown[0].text.toStdString();
    }
    EXPECT_TRUE(cloud_->Requests().isEmpty());
    EXPECT_TRUE(installed_.isEmpty());
    EXPECT_TRUE(started_.empty());

    // A listed name stays the query of a request to the server, or is refused.
    for (const char* name :
         {"@127.0.0.1:1/x", ":1@other.example/x", "//other.example/x", "x\ny", "../x"}) {
        cloud_->ClearRequests();
        auto form = Form();
        EXPECT_EQ(form->StartUpgrade({JobFile({{QString::fromLatin1(name), "n"}},
                                              QStringLiteral("http://") + hostPort)}),
                  RunEnd::WindowStays)
            << name;
        // Any request that did go out must keep the fixed chunk path and carry the name unchanged
        // as tmpfilename; a name refused outright sends none, and the loop is empty.
        for (const cloud::CloudRequest& r : cloud_->Requests()) {
            EXPECT_EQ(r.path, "/jsp/fileupgrade.jsp") << name;
            EXPECT_EQ(r.Param("tmpfilename"), QByteArray(name));
        }
    }
    EXPECT_TRUE(installed_.isEmpty());

    // Without a trailing "/" the chunk addresses stay on the server.
    auto form = Form();
    // A server with no trailing "/" still receives the chunk request, and the file installs.
    EXPECT_EQ(form->StartUpgrade({JobFile({file}, QStringLiteral("http://") + hostPort)}),
              RunEnd::EndProgram);
    EXPECT_EQ(ChunkRequests(), 1);
    EXPECT_EQ(installed_, QStringList({"a.so"}));
}

TEST_F(ShellMainFormTest, InstallStopWithoutErrorTextShowsTheLogsLastLine) {
    const ServedFile file{QStringLiteral("a.so"), "a"};
    Serve(file);
    // The recording installer refuses and logs, and the form has no error text of its own to show.
    installResult_ = false;
    auto form = Form();
    EXPECT_EQ(form->StartUpgrade({JobFile({file}, cloud_->BaseUrl())}), RunEnd::WindowStays);
    ASSERT_EQ(boxes_.shown.size(), 1u);
    // The box shows exactly the line logged by the installer, fullwidth comma included.
    EXPECT_EQ(boxes_.shown[0].text, QStringLiteral("a.so is use，user cancel setup"));
    EXPECT_TRUE(started_.empty());
}

TEST_F(ShellMainFormTest, FailedRestartIsLoggedAndShown) {
    startFails_ = true;
    auto form = Form();
    // With an empty file list the run goes straight to the restart, which fails.
    EXPECT_EQ(form->StartUpgrade({JobFile({}, cloud_->BaseUrl())}), RunEnd::EndProgram);
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_TRUE(boxes_.shown[0].text.startsWith(QStringLiteral("无法启动")));
    // The failure is also written to mylog.log in the program folder.
    EXPECT_TRUE(ReadAll(programFolder_ + QStringLiteral("mylog.log"))
                    .contains(QStringLiteral("无法启动").toUtf8()));
}

TEST_F(ShellMainFormTest, CancelDuringADownloadInstallsNothing) {
    // More chunks than may be in flight: the first one is written, and the window answers
    // the cancel button, before the last one can be asked for.
    const ServedFile big{QStringLiteral("big.so"),
                         QByteArray((kMaxChunksInFlight + 1) * qsizetype(ChunkSize), 'b')};
    Serve(big);
    auto form = Form();
    // Presses stop once the first chunk has been asked for; the Stopping check keeps it to a
    // single press.
    ui_.onProcessMessages = [&] {
        if (ChunkRequests() >= 1 && !form->Stopping) form->btnStopClick();
    };
    // A cancelled download ends the program and closes the window; it does not leave the window
    // open.
    EXPECT_EQ(form->StartUpgrade({JobFile({big}, cloud_->BaseUrl())}), RunEnd::EndProgram);
    EXPECT_TRUE(ui_.closed);
    EXPECT_TRUE(form->ErrorText.startsWith(QStringLiteral("下载文件'big.so'失败")))
        << form->ErrorText.toStdString();
    // The partial file is shorter than the full download, so not every chunk was written.
    EXPECT_LT(QFileInfo(DownloadFolder() + QStringLiteral("/big.so")).size(), big.bytes.size());
    ASSERT_FALSE(boxes_.shown.empty());
    EXPECT_EQ(boxes_.shown[0].text, QStringLiteral("用户手工取消!"));
    EXPECT_TRUE(installed_.isEmpty());
    EXPECT_TRUE(started_.empty());
}

}  // namespace
}  // namespace portlex::updater
