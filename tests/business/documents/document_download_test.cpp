#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <vector>

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include "business/catalogue/business_classes.h"
#include "business/documents/rnv_doc.h"
#include "business/transfer/download_record.h"
#include "cloud/local_cloud.h"
#include "foundation/crc32.h"
#include "foundation/data_transfer_form.h"
#include "foundation/error.h"
#include "foundation/file_helpers.h"
#include "foundation/registry.h"
#include "foundation/sys_var_obj.h"
#include "foundation/sys_vars.h"
#include "foundation/text_helpers.h"
#include "foundation/zlb_archive.h"
#include "platform/spawn.h"
#include "tests/business/documents/fs_steps.h"
#include "tests/business/documents/test_login.h"
#include "tests/common/fake_message_box_ui.h"
#include "tests/common/fake_transfer_wait_ui.h"
#include "tests/common/file_holder.h"
#include "tests/common/qt_printers.h"
#include "tests/common/recording_notification_hub.h"
#include "tests/common/refusing_file_system.h"
#include "tests/common/test_files.h"
#include "tests/foundation/zip_test_support.h"

// Documents fetched from the local cloud: file information, plain and zlb stored files.
namespace portlex {
namespace {

constexpr const char* kFileTime = "2024-05-06 07:08:10";

QByteArray Pattern(int size, int seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 state = quint32(seed) * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        bytes[i] = char(state >> 24);
    }
    return bytes;
}

using test::ReadAll;
using test::WriteAll;

class DocumentDownloadTest : public ::testing::Test {
  protected:
    DocumentDownloadTest() : cloud(dir.filePath(QStringLiteral("cloud"))) {
        RegisterBusinessClasses();
        cloud.Start();
        ServerUrl = cloud.BaseUrl();
        FileServerUrl.clear();
        SessionCookie.clear();
        TransPackageBytes = 4096;  // several packages a file
        DataTransferForm =
            new TDataTransferForm(&owner, std::make_unique<test::FakeTransferWaitUi>());
    }
    ~DocumentDownloadTest() override {
        DataTransferForm = nullptr;
        ServerUrl.clear();
        SessionCookie.clear();
        TransPackageBytes = 102400;
    }

    // Stores a document's file on the cloud, plain or packed into a zlb archive (with an
    // appended picture of `pictureBytes`).
    void Store(int docId, const QString& name, const QByteArray& content, bool zlb,
               const QString& extra = QString(), int pictureBytes = 0) {
        const QString temp = QStringLiteral("t%1").arg(docId);
        const QString stored = dir.filePath(QStringLiteral("cloud/fileman/") + temp);
        QDir().mkpath(QFileInfo(stored).path());
        if (zlb) {
            const QString source = dir.filePath(QStringLiteral("src/") + name);
            WriteAll(source, content);
            PackFileToZlb(source, stored, false, TFileCompressionLevel::fcDefault);
            if (pictureBytes > 0) {
                QFile file(stored);
                ASSERT_TRUE(file.open(QIODevice::Append));
                file.write(QByteArray(pictureBytes, 'P'));
            }
        } else {
            WriteAll(stored, content);
        }
        WriteAll(dir.filePath(QStringLiteral("cloud/documents/%1.txt").arg(docId)),
                 QStringLiteral("tmpfilename=%1\nfiletime=%2\nisziped=%3\n%4")
                     .arg(temp, QLatin1String(kFileTime),
                          zlb ? QStringLiteral("2") : QStringLiteral("0"), extra)
                     .toUtf8());
    }

    std::unique_ptr<TRNVDoc> Doc(int docId, const QString& name) {
        auto doc = std::make_unique<TRNVDoc>();
        doc->DocId = docId;
        doc->Rev = 1;
        doc->DocName = name;
        doc->VaultCacheRoot() = dir.filePath(QStringLiteral("cache"));
        return doc;
    }

    int Asked(const char* action) const {
        int count = 0;
        for (const cloud::CloudRequest& request : cloud.Requests()) {
            if (request.Param("action") == action) ++count;
        }
        return count;
    }
    int Downloads() const { return Asked("download"); }

    // The cloud answers every family question with these members.
    void AnswerFamilyMembers(const QByteArray& members) {
        WriteAll(dir.filePath(QStringLiteral("cloud/services/docman/rnvdoc.selectfamilydoc.xml")),
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Response><Data><docofsubdraws>" +
                     members + "</docofsubdraws></Data></Response>");
    }

    // Generic document 100, drawing "GEN", stored on the cloud.
    std::unique_ptr<TRNVDoc> StoredGeneric() {
        Store(100, QStringLiteral("generic.prt"), "generic", false);
        auto generic = Doc(100, QStringLiteral("generic.prt"));
        generic->IsFamily = 2;
        generic->DrawId = QStringLiteral("GEN");
        return generic;
    }

    QTemporaryDir dir;
    cloud::LocalCloud cloud;
    QWidget owner;
    test::TestLogin login;
};

TEST_F(DocumentDownloadTest, AssemblyWithTwoSubDrawingsThroughTheZlbRoad) {
    const QByteArray assembly = Pattern(10000, 1);
    const QByteArray part1 = Pattern(9000, 2);
    const QByteArray part2 = Pattern(3, 3);
    Store(10, QStringLiteral("asm.asm"), assembly, true, QStringLiteral("subdraws=11,12\n"));
    Store(11, QStringLiteral("p1.prt"), part1, true);
    Store(12, QStringLiteral("p2.prt"), part2, true);
    auto doc = Doc(10, QStringLiteral("asm.asm"));
    doc->DocType = 2;
    doc->DocOfSubDraw = std::make_unique<TBizList>();
    doc->DocOfSubDraw->Add(Doc(11, QStringLiteral("p1.prt")));
    doc->DocOfSubDraw->Add(Doc(12, QStringLiteral("p2.prt")));
    auto virtualDraw = Doc(13, QStringLiteral("v.prt"));
    virtualDraw->isvirtual = 2;  // dropped before the download
    doc->DocOfSubDraw->Add(std::move(virtualDraw));

    test::RecordingNotificationHub hub;
    const QString target = dir.filePath(QStringLiteral("target"));
    DownloadOptions options;
    options.queryFileInfo = true;
    options.progressWindow = 42;
    options.readOnlyUnlessMine = true;
    ASSERT_NO_THROW(doc->DownloadTo(target, dir.filePath(QStringLiteral("work")), options));

    EXPECT_EQ(ReadAll(target + QStringLiteral("/asm.asm")), assembly);
    EXPECT_EQ(ReadAll(target + QStringLiteral("/p1.prt")), part1);
    EXPECT_EQ(ReadAll(target + QStringLiteral("/p2.prt")), part2);
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("/v.prt")));
    EXPECT_EQ(doc->DocOfSubDraw->Count(), 2);
    // The cache holds each document under its id and revision, with the document's time.
    const QString cache = doc->GetVaultCacheFolder();
    EXPECT_EQ(ReadAll(cache + QStringLiteral("11_1.tmp")), part1);
    EXPECT_EQ(QFileInfo(cache + QStringLiteral("10_1.tmp")).lastModified().toString(Qt::ISODate),
              QStringLiteral("2024-05-06T07:08:10"));
    EXPECT_FALSE(QFileInfo::exists(cache + QStringLiteral("10_1.zlb")));
    // Not checked out: read-only.
    EXPECT_EQ(QFile::permissions(target + QStringLiteral("/asm.asm")) & QFile::WriteOwner, 0);
    const std::vector<platform::WindowNotification> progress{
        {42, 1125, 0, 3}, {42, 1125, 1, 3}, {42, 1125, 0, 0}};
    EXPECT_EQ(hub.posted, progress);
}

TEST_F(DocumentDownloadTest, AppendedPictureIsCutBeforeUnpacking) {
    const QByteArray content = Pattern(5000, 4);
    Store(20, QStringLiteral("fam.prt"), content, true, QString(), 77);
    auto doc = Doc(20, QStringLiteral("fam.prt"));
    doc->PicSize = QStringLiteral("77");
    DownloadOptions options;
    options.queryFileInfo = true;
    const QString target = dir.filePath(QStringLiteral("target"));
    ASSERT_NO_THROW(doc->DownloadTo(target, target, options));
    EXPECT_EQ(ReadAll(target + QStringLiteral("/fam.prt")), content);
}

TEST_F(DocumentDownloadTest, CorruptedStoredFileIsRetriedThenRefusedLeavingNothing) {
    for (const bool zlb : {false, true}) {
        cloud.ClearRequests();
        const int id = zlb ? 31 : 30;
        Store(id, QStringLiteral("bad.dwg"), Pattern(6000, id), zlb,
              QStringLiteral("crc32=12345\n"));
        auto doc = Doc(id, QStringLiteral("bad.dwg"));
        const QString target = dir.filePath(QStringLiteral("bad%1").arg(id));
        DownloadOptions options;
        options.queryFileInfo = true;
        try {
            doc->DownloadTo(target, dir.filePath(QStringLiteral("work")), options);
            ADD_FAILURE() << "no failure";
        } catch (const Error& error) {
            EXPECT_TRUE(error.text().contains(QStringLiteral("下载物理文件：bad.dwg失败")))
                << error.text().toStdString();
        }
        EXPECT_EQ(Downloads(), 3 * 2) << zlb;  // 6000 bytes: two packages, three times
        EXPECT_EQ(QDir(target).entryList(QDir::Files), QStringList()) << zlb;
        EXPECT_EQ(QDir(doc->GetVaultCacheFolder())
                      .entryList({QStringLiteral("%1_*").arg(id)}, QDir::Files),
                  QStringList())
            << zlb;
        EXPECT_EQ(doc->CrcRetryCount, 0);
    }
}

TEST_F(DocumentDownloadTest, CurrentFileIsNotFetchedAgain) {
    const QByteArray content = Pattern(7000, 5);
    Store(40, QStringLiteral("plain.txt"), content, false);
    auto doc = Doc(40, QStringLiteral("plain.txt"));
    DownloadOptions options;
    options.queryFileInfo = true;
    const QString work = dir.filePath(QStringLiteral("work"));
    ASSERT_NO_THROW(doc->DownloadTo(work, work, options));
    const int fetched = Downloads();
    EXPECT_EQ(fetched, 2);
    // Into another folder: copied from the cache.
    const QString other = dir.filePath(QStringLiteral("other"));
    ASSERT_NO_THROW(doc->DownloadTo(other, work, options));
    EXPECT_EQ(ReadAll(other + QStringLiteral("/plain.txt")), content);
    // The current user's checked-out file in the work folder is kept.
    WriteAll(work + QStringLiteral("/plain.txt"), "my edits");
    doc->Locked = 2;
    doc->UserId = login.userId;
    ASSERT_NO_THROW(doc->DownloadTo(work, work, options));
    EXPECT_EQ(ReadAll(work + QStringLiteral("/plain.txt")), QByteArray("my edits"));
    // ForceOverwrite replaces it.
    options.forceOverwrite = true;
    ASSERT_NO_THROW(doc->DownloadTo(work, work, options));
    EXPECT_EQ(ReadAll(work + QStringLiteral("/plain.txt")), content);
    EXPECT_EQ(Downloads(), fetched);
}

TEST_F(DocumentDownloadTest, TargetHeldOpenByAnotherProcessIsReportedNotReplaced) {
    const QString work = dir.filePath(QStringLiteral("work"));
    struct Case {
        const char* name;
        QString target;  // the work folder, or another folder (copied without the copy step)
    };
    for (const Case& c :
         {Case{"work folder", work}, Case{"other folder", dir.filePath(QStringLiteral("other"))}}) {
        SCOPED_TRACE(c.name);
        const int id = c.target == work ? 45 : 46;
        Store(id, QStringLiteral("held.txt"), "revision 1", false);
        auto doc = Doc(id, QStringLiteral("held.txt"));
        DownloadOptions options;
        options.queryFileInfo = true;
        ASSERT_NO_THROW(doc->DownloadTo(c.target, work, options));
        const QString path = c.target + QStringLiteral("/held.txt");
        ASSERT_EQ(ReadAll(path), "revision 1");

        Store(id, QStringLiteral("held.txt"), "revision 2", false);
        doc->Rev = 2;
        test::FileHolder holder(path);
        ASSERT_TRUE(holder.ok());
        try {
            doc->DownloadTo(c.target, work, options);
            ADD_FAILURE() << "reported as success";
        } catch (const Error& error) {
            EXPECT_TRUE(error.text().contains(path)) << error.text().toStdString();
        }
        EXPECT_EQ(ReadAll(path), "revision 1");
    }
}

TEST_F(DocumentDownloadTest, ResumedPartOfAnotherFileIsFetchedAgainWhole) {
    // Downloads resume under the vault's record key.
    TSysVarObj vars;
    vars.DownRegisterKey = QStringLiteral("Software\\Tavrel\\resume-test\\DownloadFiles");
    SysVarList.append(&vars);
    CurSysVarIndex = int(SysVarList.size()) - 1;
    const QByteArray content = Pattern(9000, 8);
    Store(60, QStringLiteral("part.prt"), content, false);
    // As a sub-drawing is fetched: the file information is already in the document.
    auto doc = Doc(60, QStringLiteral("part.prt"));
    doc->ServerTempName = QStringLiteral("t60");
    doc->FileTime = QLatin1String(kFileTime);
    doc->ZipSize = 9000;
    doc->CRC32 = Crc32OfBytes(content);
    // Another file's start lies where the cache copy goes, recorded for this server file.
    const QString cache = doc->CachePath();
    WriteAll(cache, Pattern(5000, 9));
    WriteRegistryString(kHKeyCurrentUser, vars.DownRegisterKey, cache,
                        DownloadRecord{QLatin1String(kFileTime), "t60", 9000}.Text());

    const QString target = dir.filePath(QStringLiteral("resumed"));
    EXPECT_NO_THROW(doc->DownloadTo(target, target, DownloadOptions{}));
    EXPECT_EQ(ReadAll(target + QStringLiteral("/part.prt")), content);
    EXPECT_EQ(ReadAll(cache), content);
    SysVarList.removeAll(&vars);
    CurSysVarIndex = 0;
}

TEST_F(DocumentDownloadTest, ExportOfAZipInExportModeReplacesItsFolderWithTheUnpackedArchive) {
    const QString exportFolder = dir.filePath(QStringLiteral("export"));
    // An archive the unpack refuses is an error that names it; nothing of it is unpacked.
    const QByteArray whole = test::BuildZip({{"pack/a.txt", "new a"}, {"b.txt", "b"}});
    struct Refused {
        const char* name;
        QByteArray archive;
    } refused[] = {
        {"traversal.zip",
         test::BuildZip({{"traversal/a.txt", "new a"}, {"b.txt", "b"}, {"../outside.txt", "x"}})},
        {"damaged.zip", whole.left(whole.size() / 2)},
    };
    int id = 68;
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        const QString stem = QFileInfo(name).completeBaseName();
        Store(id, name, c.archive, false);
        WriteAll(exportFolder + u'/' + stem + QStringLiteral("/stale.txt"), "old");
        auto doc = Doc(id++, name);
        doc->Flag = 99;
        try {
            doc->ExportToFolder(exportFolder);
            ADD_FAILURE() << "reported as success";
        } catch (const Error& error) {
            EXPECT_TRUE(error.text().contains(exportFolder + u'/' + name))
                << error.text().toStdString();
        }
        EXPECT_TRUE(QFileInfo::exists(exportFolder + u'/' + name));
        // The earlier export of the archive's folder is left as it was.
        EXPECT_EQ(ReadAll(exportFolder + u'/' + stem + QStringLiteral("/stale.txt")),
                  QByteArray("old"));
        EXPECT_FALSE(QFileInfo::exists(exportFolder + u'/' + stem + QStringLiteral("/a.txt")));
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("outside.txt"))));
        EXPECT_FALSE(QFileInfo::exists(exportFolder + QStringLiteral("/b.txt")));
    }

    Store(71, QStringLiteral("good.zip"), test::BuildZip({{"good/a.txt", "a"}, {"b.txt", "b"}}),
          false);
    WriteAll(exportFolder + QStringLiteral("/good/stale.txt"), "old");
    auto good = Doc(71, QStringLiteral("good.zip"));
    good->Flag = 99;
    ASSERT_NO_THROW(good->ExportToFolder(exportFolder));
    EXPECT_EQ(ReadAll(exportFolder + QStringLiteral("/good/a.txt")), QByteArray("a"));
    EXPECT_EQ(ReadAll(exportFolder + QStringLiteral("/b.txt")), QByteArray("b"));
    EXPECT_FALSE(QFileInfo::exists(exportFolder + QStringLiteral("/good/stale.txt")));
    // Nothing of the earlier exports is left beside them.
    QStringList expected{QStringLiteral("b.txt"),        QStringLiteral("damaged"),
                         QStringLiteral("damaged.zip"),  QStringLiteral("good"),
                         QStringLiteral("good.zip"),     QStringLiteral("traversal"),
                         QStringLiteral("traversal.zip")};
    EXPECT_EQ(QDir(exportFolder)
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
              expected);
    // A current export is left alone: no request at all.
    cloud.ClearRequests();
    ASSERT_NO_THROW(good->ExportToFolder(exportFolder));
    EXPECT_TRUE(cloud.Requests().isEmpty());
}

// The earlier export of an archive's folder waits under a name that fits however long the
// document's name, and a failed unpack leaves the archive not current: tried again, the export
// fails again with its error, and a good archive then replaces the folder.
TEST_F(DocumentDownloadTest, ExportOfAnArchiveNeverLosesTheEarlierOneNorPassesAFailureAsCurrent) {
    const QString exportFolder = dir.filePath(QStringLiteral("export"));
    const auto leftOver = [&] {
        return QDir(exportFolder)
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
            .filter(QRegularExpression(QStringLiteral("^\\.")));
    };
    const QByteArray whole = test::BuildZip({{"x/a.txt", "new a"}});
    const QString stems[] = {
        QStringLiteral("plain"), QString(240, u'n'),
        QString(79, QChar(0x4E2D)),  // 237 bytes in UTF-8
    };
    int id = 90;
    for (const QString& stem : stems) {
        SCOPED_TRACE(stem.left(8).toStdString());
        const QString name = stem + QStringLiteral(".zip");
        const QString earlier = exportFolder + u'/' + stem + QStringLiteral("/stale.txt");
        WriteAll(earlier, "old");
        Store(id, name, whole.left(whole.size() / 2), false);
        auto damaged = Doc(id++, name);
        damaged->Flag = 99;
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_THROW(damaged->ExportToFolder(exportFolder), Error) << attempt;
            EXPECT_EQ(ReadAll(earlier), QByteArray("old")) << attempt;
            EXPECT_EQ(leftOver(), QStringList()) << attempt;
        }

        const QByteArray good =
            test::BuildZip({{(stem + QStringLiteral("/a.txt")).toUtf8(), "a"}, {"b.txt", "b"}});
        Store(id, name, good, false);
        auto replaced = Doc(id++, name);
        replaced->Flag = 99;
        for (int attempt = 0; attempt < 2; ++attempt) {
            cloud.ClearRequests();
            ASSERT_NO_THROW(replaced->ExportToFolder(exportFolder)) << attempt;
            EXPECT_EQ(ReadAll(exportFolder + u'/' + stem + QStringLiteral("/a.txt")),
                      QByteArray("a"));
            EXPECT_FALSE(QFileInfo::exists(earlier));
            EXPECT_EQ(leftOver(), QStringList());
        }
        // The second time, the export was current.
        EXPECT_EQ(Downloads(), 0);
    }
}

// Two versions of one archive document, "pack.zip", and what its folder holds.
const std::vector<std::pair<QByteArray, QByteArray>> kEarlierPack = {{"pack/stale.txt", "old"},
                                                                     {"pack/f0.txt", "v1-0"},
                                                                     {"pack/f1.txt", "v1-1"},
                                                                     {"pack/f2.txt", "v1-2"}};
const std::vector<std::pair<QByteArray, QByteArray>> kNewPack = {
    {"pack/f0.txt", "v2-0"}, {"pack/f1.txt", "v2-1"},    {"pack/f2.txt", "v2-2"},
    {"pack/f3.txt", "v2-3"}, {"pack/sub/g.txt", "v2-g"}, {"notes.txt", "v2-notes"}};

QByteArray ZipOf(const std::vector<std::pair<QByteArray, QByteArray>>& version) {
    QList<test::ZipTestEntry> entries;
    for (const auto& [name, data] : version) entries.append({name, data});
    return test::BuildZip(entries);
}

// The files below `folder` (relative, with their contents); a link or anything else unread
// shows as such.
std::map<QByteArray, QByteArray> TreeOf(const QString& folder) {
    std::map<QByteArray, QByteArray> files;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        if (info.isDir() && !info.isSymLink()) continue;
        files[QDir(folder).relativeFilePath(info.filePath()).toUtf8()] =
            info.isFile() && !info.isSymLink() ? ReadAll(info.filePath()) : "?";
    }
    return files;
}

// "earlier" or "new" when the export folder's "pack" is exactly that version, else what it
// holds.
std::string PackVersion(const QString& exportFolder) {
    const auto files = TreeOf(exportFolder + QStringLiteral("/pack"));
    const auto expect = [](const std::vector<std::pair<QByteArray, QByteArray>>& version) {
        std::map<QByteArray, QByteArray> files;
        for (const auto& [name, data] : version)
            if (name.startsWith("pack/")) files[name.mid(5)] = data;
        return files;
    };
    if (files == expect(kEarlierPack)) return "earlier";
    if (files == expect(kNewPack)) return "new";
    std::string text = "partial:";
    for (const auto& [name, data] : files)
        text += ' ' + name.toStdString() + '=' + data.toStdString();
    return text;
}

// The hidden entries of the export folder.
QStringList HiddenIn(const QString& exportFolder) {
    return QDir(exportFolder)
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
        .filter(QRegularExpression(QStringLiteral("^\\.")));
}

// The threads of this process that still run: one that is exiting (a joined thread can stay
// listed a moment) runs none of our code and holds no lock.
int RunningThreadCount() {
    constexpr unsigned kExiting = 0x4;  // PF_EXITING in the task's flags
    int count = 0;
    const QString tasks = QStringLiteral("/proc/self/task/");
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks + task + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly)) continue;  // gone
        const QByteArray text = stat.readAll();
        // After the command: state, parent, group, session, terminal, terminal group, flags.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 6 && (fields[6].toUInt() & kExiting) != 0) continue;
        ++count;
    }
    return count;
}

// Runs `body` in a forked child, which ends with its result (2 for an exception). A child of
// a process with other threads may find a lock one of them held (the allocator's) taken for
// good, so such a process does not fork: -1.
pid_t ForkRunning(const std::function<int()>& body) {
    if (const int threads = RunningThreadCount(); threads != 1) {
        ADD_FAILURE() << "forking a process of " << threads << " threads";
        return -1;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        int code = 2;
        try {
            code = body();
        } catch (...) {
        }
        ::_exit(code);
    }
    return pid;
}

// A child's exit code, or 128 + the signal that ended it.
int Reaped(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class ArchiveExportTest : public DocumentDownloadTest {
  protected:
    ArchiveExportTest() {
        exportFolder = dir.filePath(QStringLiteral("export"));
        Store(kNewId, QStringLiteral("pack.zip"), ZipOf(kNewPack), false);
        // A loopback port nothing answers on: the cloud as seen offline.
        refused = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(refused, reinterpret_cast<sockaddr*>(&address), size);
        ::getsockname(refused, reinterpret_cast<sockaddr*>(&address), &size);
        offlineUrl = QStringLiteral("http://127.0.0.1:%1/").arg(ntohs(address.sin_port));
    }
    ~ArchiveExportTest() override {
        ::close(refused);
        if (cloudProcess > 0) {
            ::close(cloudHold);  // the cloud's process ends when this closes
            Reaped(cloudProcess);
        }
    }

    // Moves the cloud to a process of its own, so that this one runs one thread and may fork
    // exports. Its requests are no longer recorded here.
    void ServeCloudFromOwnProcess() {
        cloud.Stop();
        int ready[2];
        int hold[2];
        ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
        const QString data = dir.filePath(QStringLiteral("cloud"));
        cloudProcess = ForkRunning([&] {
            ::close(ready[0]);
            ::close(hold[1]);
            cloud::LocalCloud served(data);
            const int port = served.Start();
            if (::write(ready[1], &port, sizeof port) != sizeof port) return 1;
            ::close(ready[1]);
            char byte;
            while (::read(hold[0], &byte, 1) < 0 && errno == EINTR) {
            }
            served.Stop();
            return 0;
        });
        ::close(ready[1]);
        ::close(hold[0]);
        cloudHold = hold[1];
        int port = 0;
        const bool started =
            cloudProcess > 0 && ::read(ready[0], &port, sizeof port) == sizeof port;
        ::close(ready[0]);
        ASSERT_TRUE(started && port > 0) << "the cloud's process did not start";
        ServerUrl = QStringLiteral("http://127.0.0.1:%1/").arg(port);
    }

    // The export folder with the earlier export of the document as a user has it.
    void PutEarlierExport() {
        QDir(exportFolder).removeRecursively();
        for (const auto& [name, data] : kEarlierPack)
            WriteAll(exportFolder + u'/' + QString::fromUtf8(name), data);
        WriteAll(exportFolder + QStringLiteral("/pack.zip"), ZipOf(kEarlierPack));
        exportFolder = QFileInfo(exportFolder).canonicalFilePath();
    }

    // Exports the new version of the document: 0 on success, 1 on an error.
    int Export(bool online) {
        const QString saved = ServerUrl;
        if (!online) ServerUrl = offlineUrl;
        auto doc = Doc(kNewId, QStringLiteral("pack.zip"));
        doc->Flag = 99;
        int result = 0;
        try {
            doc->ExportToFolder(exportFolder);
        } catch (const Error& error) {
            lastError = error.text();
            result = 1;
        }
        ServerUrl = saved;
        return result;
    }

    static constexpr int kNewId = 120;
    QString exportFolder;
    QString offlineUrl;
    QString lastError;
    int refused = -1;
    pid_t cloudProcess = -1;
    int cloudHold = -1;
};

// One export of the document is held right after it moved the earlier export away, while a
// second export of the same document runs (online, and offline so that it fails). Afterwards
// the folder holds the earlier export whole or the new one complete, never a mix, and an
// export that reported success left the new one in place.
TEST_F(ArchiveExportTest, ExportsOfOneFolderAtOnceLeaveTheEarlierWholeOrTheNewComplete) {
    ServeCloudFromOwnProcess();
    for (const bool secondOnline : {true, false}) {
        SCOPED_TRACE(secondOnline ? "second online" : "second offline");
        PutEarlierExport();
        const pid_t first = ForkRunning([&] {
            test::StopAfterRenameFrom(QFile::encodeName(exportFolder + QStringLiteral("/pack")));
            return Export(true);
        });
        ASSERT_GT(first, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(first, &status, WUNTRACED), first);
        ASSERT_TRUE(WIFSTOPPED(status)) << "the first export never moved the earlier one";

        int notes[2];
        ASSERT_EQ(::pipe2(notes, O_CLOEXEC), 0);
        const pid_t second = ForkRunning([&] {
            test::NoteLockWaitsTo(notes[1]);
            return Export(secondOnline);
        });
        ASSERT_GT(second, 0);
        ::close(notes[1]);
        // The second export either waits for the first one's lock or runs to its end.
        const int secondEnd = static_cast<int>(::syscall(SYS_pidfd_open, second, 0));
        ASSERT_GE(secondEnd, 0);
        pollfd events[2] = {{notes[0], POLLIN, 0}, {secondEnd, POLLIN, 0}};
        ASSERT_GT(::poll(events, 2, -1), 0);
        ::close(secondEnd);
        ::close(notes[0]);

        ::kill(first, SIGCONT);
        const int firstResult = Reaped(first);
        const int secondResult = Reaped(second);
        EXPECT_LE(firstResult, 1);
        EXPECT_LE(secondResult, 1);
        const std::string version = PackVersion(exportFolder);
        if (firstResult == 0 || secondResult == 0) {
            EXPECT_EQ(version, "new") << firstResult << secondResult;
        } else {
            EXPECT_EQ(version, "earlier");
        }
        EXPECT_EQ(HiddenIn(exportFolder), QStringList());
    }
}

// An export killed before each step by which it changes the file system: an export offline
// then leaves the earlier export whole or the new one complete (and reports success only with
// the new one in place), and an export online then puts the new one in place and leaves
// nothing hidden behind.
TEST_F(ArchiveExportTest, ExportKilledAtAnyStepIsWholeAfterTheNextExport) {
    ServeCloudFromOwnProcess();
    bool finished = false;
    for (long step = 1; !finished && step < 2000; ++step) {
        SCOPED_TRACE(step);
        PutEarlierExport();
        const pid_t child = ForkRunning([&] {
            test::KillAtStep(step);
            return Export(true);
        });
        ASSERT_GT(child, 0);
        const int result = Reaped(child);
        ASSERT_TRUE(result == 0 || result == 128 + SIGKILL) << result;
        finished = result == 0;
        if (finished) {
            EXPECT_EQ(PackVersion(exportFolder), "new");
        }

        const int offline = Export(false);
        const std::string afterOffline = PackVersion(exportFolder);
        if (offline == 0) {
            EXPECT_EQ(afterOffline, "new");
        } else {
            EXPECT_TRUE(afterOffline == "earlier" || afterOffline == "new") << afterOffline;
        }
        ASSERT_EQ(Export(true), 0) << lastError.toStdString();
        EXPECT_EQ(PackVersion(exportFolder), "new");
        EXPECT_EQ(ReadAll(exportFolder + QStringLiteral("/notes.txt")), QByteArray("v2-notes"));
        EXPECT_EQ(HiddenIn(exportFolder), QStringList());
        if (HasFailure()) break;
    }
    EXPECT_TRUE(finished);
}

// An earlier export deeper than the longest path the system takes (200 levels of 30-character
// names) is replaced, and nothing of it stays behind.
TEST_F(ArchiveExportTest, AnEarlierExportDeeperThanPathMaxIsReplaced) {
    PutEarlierExport();
    const int pack = ::open(QFile::encodeName(exportFolder + QStringLiteral("/pack")).constData(),
                            O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_TRUE(test::MakeFolderChain(pack, QByteArray(30, 'n'), 200));
    ::close(pack);
    for (int attempt = 0; attempt < 2; ++attempt) {
        ASSERT_EQ(Export(true), 0) << lastError.toStdString();
        EXPECT_EQ(PackVersion(exportFolder), "new");
        EXPECT_EQ(HiddenIn(exportFolder), QStringList());
    }
}

// Folders of the user's whose names look like the export's own are never touched, nor is a
// marked folder of an export that another process left unfinished taken for this one's.
TEST_F(ArchiveExportTest, TheUsersLookAlikeFoldersAreLeftAlone) {
    PutEarlierExport();
    const QStringList mine = {
        QStringLiteral(".portlex-export-new-0123456789abcdef/tree/pack/f0.txt"),
        QStringLiteral(".PORTLEX-EXPORT-OLD-0123456789ABCDEF/portlex-export"),
        QStringLiteral(".portlex-export-old-0123456789abcdef/notes.txt"),
        QStringLiteral(".portlex-export-old-01234567/portlex-export"),
        QStringLiteral(".portlex-previous-0123456789abcdef/a.txt"),
    };
    for (const QString& file : mine) WriteAll(exportFolder + u'/' + file, "mine");
    ASSERT_EQ(Export(true), 0) << lastError.toStdString();
    EXPECT_EQ(PackVersion(exportFolder), "new");
    for (const QString& file : mine)
        EXPECT_EQ(ReadAll(exportFolder + u'/' + file), QByteArray("mine")) << file.toStdString();
}

// One row of the table below, run in a child on the file-system stand-in (everything of the
// child, its runtime folder included, lies under the stand-in's root). A damaged archive fails
// with its reason and is not current when tried again; a good one is exported complete, or
// stops with an error that names the refused call, leaving the earlier export whole; nothing
// hidden is left either way.
TEST_F(ArchiveExportTest, DISABLED_RowOnARefusingFileSystem) {
    const QByteArray expected = qgetenv("PORTLEX_TEST_EXPECTED_REFUSAL");
    PutEarlierExport();
    Store(kNewId + 1, QStringLiteral("pack.zip"), ZipOf(kNewPack).left(200), false);
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto damaged = Doc(kNewId + 1, QStringLiteral("pack.zip"));
        damaged->Flag = 99;
        EXPECT_THROW(damaged->ExportToFolder(exportFolder), Error) << attempt;
        EXPECT_EQ(PackVersion(exportFolder), "earlier") << attempt;
        EXPECT_EQ(HiddenIn(exportFolder), QStringList()) << attempt;
    }
    auto good = Doc(kNewId, QStringLiteral("pack.zip"));
    good->Flag = 99;
    for (int attempt = 0; attempt < 2; ++attempt) {
        cloud.ClearRequests();
        try {
            good->ExportToFolder(exportFolder);
            EXPECT_EQ(PackVersion(exportFolder), "new") << attempt;
            // The second time the export is current.
            if (attempt == 1) {
                EXPECT_EQ(Downloads(), 0);
            }
        } catch (const Error& error) {
            EXPECT_FALSE(expected.isEmpty()) << error.text().toStdString();
            EXPECT_TRUE(error.text().contains(QString::fromUtf8(expected)))
                << error.text().toStdString();
            EXPECT_EQ(PackVersion(exportFolder), "earlier");
        }
        EXPECT_EQ(HiddenIn(exportFolder), QStringList()) << attempt;
    }
}

// Exports on file systems that refuse rename flags (NFS, sshfs, FUSE), locks (NFS without a
// lock service), modes (FAT through FUSE) or keep no times (exFAT and FAT through FUSE).
TEST_F(ArchiveExportTest, ExportOnFileSystemsThatRefuseCalls) {
    const struct {
        const char* name;
        test::FileSystemRefusals refusals;
        const char* refusal;  // what an error must name; nullptr: the export must succeed
    } rows[] = {
        {"rename flags refused", {.renameFlags = EINVAL}, nullptr},
        {"flock refused: no locks", {.locks = ENOLCK}, "No locks available"},
        {"flock refused: not supported", {.locks = EOPNOTSUPP}, "not supported"},
        {"times kept by nothing", {.frozenTimes = true}, nullptr},
        {"modes refused", {.modes = ENOSYS}, nullptr},
        {"links refused", {.links = EPERM}, nullptr},
        {"all of these", {EINVAL, 0, ENOSYS, EPERM, true}, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), root.path());
        if (row.refusal != nullptr)
            environment.insert(QStringLiteral("PORTLEX_TEST_EXPECTED_REFUSAL"),
                               QString::fromUtf8(row.refusal));
        const test::ChildRun run = test::RunOnRefusingFileSystem(
            row.refusals, root.path(), QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_also_run_disabled_tests"),
             QStringLiteral("--gtest_filter=ArchiveExportTest.DISABLED_RowOnARefusingFileSystem")},
            environment);
        EXPECT_TRUE(run.ended);
        EXPECT_EQ(run.exitCode, 0)
            << run.output.right(4000).toStdString() << run.errors.right(2000).toStdString();
    }
}

// An archive's folder is a plain name inside the export folder: a name whose stem is empty,
// "." or ".." is refused before anything is fetched or deleted.
TEST_F(DocumentDownloadTest, ExportModeRefusesAnArchiveNameThatLeavesTheExportFolder) {
    const QString outer = dir.filePath(QStringLiteral("outer"));
    const QString exportFolder = outer + QStringLiteral("/export");
    WriteAll(exportFolder + QStringLiteral("/kept.txt"), "kept");
    WriteAll(outer + QStringLiteral("/beside/mine.txt"), "mine");
    int id = 72;
    for (const char* name : {"...zip", "..zip", ".zip", "...ZIP"}) {
        Store(id, QString::fromLatin1(name), test::BuildZip({{"a.txt", "a"}}), false);
        cloud.ClearRequests();
        auto doc = Doc(id++, QString::fromLatin1(name));
        doc->Flag = 99;
        EXPECT_THROW(doc->ExportToFolder(exportFolder), Error) << name;
        EXPECT_EQ(Downloads(), 0) << name;
        EXPECT_EQ(ReadAll(exportFolder + QStringLiteral("/kept.txt")), QByteArray("kept")) << name;
        EXPECT_EQ(ReadAll(outer + QStringLiteral("/beside/mine.txt")), QByteArray("mine")) << name;
        EXPECT_FALSE(QFileInfo::exists(exportFolder + QStringLiteral("/a.txt"))) << name;
    }
}

// A document takes no request of the named-lists kind: such an action posts no request text.
TEST_F(DocumentDownloadTest, ActionOfAKindTheClassDoesNotTakePostsNothing) {
    WriteAll(dir.filePath(QStringLiteral("cloud/services/docman/rnvdoc.lists.xml")),
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Response><Data/></Response>");
    auto doc = Doc(5, QStringLiteral("a.txt"));
    for (const quint8 kind : {quint8(kKindNamedLists), quint8(kKindSelect)}) {
        try {
            doc->ExecuteAction(QStringLiteral("lists"), kind, 105, 0);
        } catch (const Error&) {
        }
        ASSERT_FALSE(cloud.ServicePosts().isEmpty());
        const cloud::ServicePost post = cloud.ServicePosts().last();
        EXPECT_EQ(post.action, QStringLiteral("lists"));
        if (kind == kKindNamedLists) {
            EXPECT_EQ(post.body, QString());
        } else {
            EXPECT_TRUE(post.body.contains(QStringLiteral("<docid>5</docid>")))
                << post.body.toStdString();
        }
    }
}

TEST_F(DocumentDownloadTest, SubDrawingsAreAskedForOnce) {
    Store(80, QStringLiteral("top.asm"), "top", false, QStringLiteral("subdraws=81\n"));
    Store(81, QStringLiteral("leaf.prt"), "leaf", false);
    WriteAll(dir.filePath(QStringLiteral("cloud/services/docman/rnvdoc.getsubdraws.xml")),
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Response><Data><docofsubdraws>"
             "<trnvdoc><docid>81</docid><rev>1</rev><docname>leaf.prt</docname></trnvdoc>"
             "<trnvdoc><docid>82</docid><docname>ghost.prt</docname><isvirtual>2</isvirtual>"
             "</trnvdoc></docofsubdraws></Data></Response>");
    auto doc = Doc(80, QStringLiteral("top.asm"));
    doc->DocType = 2;
    DownloadOptions options;
    options.queryFileInfo = true;
    options.loadSubDraws = true;
    const QString target = dir.filePath(QStringLiteral("sub"));
    ASSERT_NO_THROW(doc->DownloadTo(target, target, options));
    EXPECT_EQ(ReadAll(target + QStringLiteral("/leaf.prt")), QByteArray("leaf"));
    ASSERT_NE(doc->DocOfSubDraw, nullptr);
    EXPECT_EQ(doc->DocOfSubDraw->Count(), 1);
    ASSERT_NO_THROW(doc->DownloadTo(target, target, options));
    EXPECT_EQ(Asked("getsubdraws"), 1);
}

TEST_F(DocumentDownloadTest, GenericDocumentIndexesItsInstancesAndMembersTakeItsName) {
    AnswerFamilyMembers(
        "<trnvdoc><docid>101</docid><isfamily>1</isfamily><drawid>INST-1</drawid></trnvdoc>"
        "<trnvdoc><docid>102</docid><isfamily>0</isfamily><drawid>OTHER</drawid></trnvdoc>"
        "<trnvdoc><docid>103</docid><isfamily>1</isfamily><drawid>INST-2</drawid></trnvdoc>");
    auto generic = StoredGeneric();
    const QString work = dir.filePath(QStringLiteral("family"));
    DownloadOptions options;
    options.queryFileInfo = true;
    ASSERT_NO_THROW(generic->DownloadTo(work, work, options));
    const QByteArray header = "INST_IDX       2\r\n";
    const QByteArray tail = QByteArray(30, ' ') + "GEN" + QByteArray(32, ' ') + "\r\n";
    EXPECT_EQ(ReadAll(work + QStringLiteral("/proeidxfile.idx")),
              header + "1   INST-1" + tail + "1   INST-2" + tail + header);
    EXPECT_EQ(ReadAll(work + QStringLiteral("/generic.prt")), QByteArray("generic"));

    // A member is stored under the generic document's name.
    Store(104, QStringLiteral("member.prt"), "member", false);
    auto member = Doc(104, QStringLiteral("member.prt"));
    member->FamilyDocId = 100;
    member->FamilyDocName = QStringLiteral("base.prt");
    ASSERT_NO_THROW(member->DownloadTo(work, work, options));
    EXPECT_EQ(ReadAll(work + QStringLiteral("/base.prt")), QByteArray("member"));
    EXPECT_FALSE(QFileInfo::exists(work + QStringLiteral("/member.prt")));
}

// The server answers every family question with the same list, so a generic document among the
// members makes a cycle: through itself, or through another generic document.
TEST_F(DocumentDownloadTest, GenericDocumentListedAmongItsOwnMembersIsAskedForOnce) {
    struct Case {
        const char* genericMember;
        int questions;
    };
    for (const Case& c : {Case{"<docid>100</docid><drawid>GEN</drawid>", 1},
                          Case{"<docid>105</docid><drawid>GEN2</drawid>", 2}}) {
        SCOPED_TRACE(c.genericMember);
        AnswerFamilyMembers(QByteArray("<trnvdoc><isfamily>2</isfamily>") + c.genericMember +
                            "</trnvdoc><trnvdoc><docid>101</docid><isfamily>1</isfamily>"
                            "<drawid>INST-1</drawid></trnvdoc>");
        auto generic = StoredGeneric();
        const QString work = dir.filePath(QStringLiteral("cycle-%1").arg(c.questions));
        DownloadOptions options;
        options.queryFileInfo = true;
        cloud.ClearRequests();
        ASSERT_NO_THROW(generic->DownloadTo(work, work, options));
        EXPECT_EQ(Asked("selectfamilydoc"), c.questions);
        const QByteArray tail = QByteArray(30, ' ') + "GEN" + QByteArray(32, ' ') + "\r\n";
        EXPECT_TRUE(
            ReadAll(work + QStringLiteral("/proeidxfile.idx")).contains("1   INST-1" + tail));
    }
}

TEST_F(DocumentDownloadTest, EncipheringStepOfTheDownload) {
    const QString savedAppDir = AppDir;
    AppDir = QStringLiteral(CIPHER_PLUGIN_DIR "/");
    struct RestoreAppDir {
        QString saved;
        ~RestoreAppDir() { AppDir = saved; }
    } restoreAppDir{savedAppDir};
    login.settings = {{QStringLiteral("EncryptionGear"), QStringLiteral("2")},
                      {QStringLiteral("EncryptionFlag"), QStringLiteral("2")},
                      {QStringLiteral("EncryptFileExt"), QStringLiteral(".dwg")},
                      {QStringLiteral("EncryptionDLLName"), QStringLiteral("2|libtestcipher.so")},
                      {QStringLiteral("EncryptionDLLFun1"), QStringLiteral("CipherAbsent")},
                      {QStringLiteral("EncryptionDLLFun2"), QStringLiteral("CipherFile")}};
    const QString target = dir.filePath(QStringLiteral("cipher"));
    DownloadOptions options;
    options.queryFileInfo = true;
    options.progressWindow = 7;
    // Flag 2: the target and the cache copy are enciphered; other extensions stay in clear.
    Store(110, QStringLiteral("secret.dwg"), "AB", false);
    Store(111, QStringLiteral("open.txt"), "AB", false);
    auto secret = Doc(110, QStringLiteral("secret.dwg"));
    auto open = Doc(111, QStringLiteral("open.txt"));
    ASSERT_NO_THROW(secret->DownloadTo(target, target, options));
    ASSERT_NO_THROW(open->DownloadTo(target, target, options));
    EXPECT_EQ(ReadAll(target + QStringLiteral("/secret.dwg")), QByteArray("\x1b\x18"));
    EXPECT_EQ(ReadAll(secret->CachePath()), QByteArray("\x1b\x18"));
    EXPECT_EQ(ReadAll(target + QStringLiteral("/open.txt")), QByteArray("AB"));

    // A virtual document transfers nothing, still runs the step and reports its end.
    cloud.ClearRequests();
    test::RecordingNotificationHub hub;
    auto virtualDoc = Doc(112, QStringLiteral("v.dwg"));
    virtualDoc->isvirtual = 3;
    ASSERT_NO_THROW(virtualDoc->DownloadTo(target, target, options));
    EXPECT_TRUE(cloud.Requests().isEmpty());
    const std::vector<platform::WindowNotification> end{{7, 1125, 0, 0}};
    EXPECT_EQ(hub.posted, end);

    // Flag 1 with the software missing: told, and nothing fetched.
    login.settings[QStringLiteral("EncryptionFlag")] = QStringLiteral("1");
    test::FakeMessageBoxUi boxes;
    Store(113, QStringLiteral("again.dwg"), "AB", false);
    auto refused = Doc(113, QStringLiteral("again.dwg"));
    EXPECT_THROW(refused->DownloadTo(target, target, options), SilentAbort);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown.front().text, QStringLiteral("没有安装加密软件，不允许操作文件"));
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("/again.dwg")));
}

TEST_F(DocumentDownloadTest, DeleteRemovesTheDocumentsCacheCopiesOnly) {
    auto doc = Doc(5, QStringLiteral("gone.dwg"));
    const QString cache = doc->GetVaultCacheFolder();
    for (const char* name : {"5_1.tmp", "5_2.tmp", "sub/5_3.tmp", "50_1.tmp", "15_1.tmp"}) {
        WriteAll(cache + QLatin1String(name), "x");
    }
    ASSERT_NO_THROW(doc->Delete());
    EXPECT_EQ(cloud.ServicePosts().last().action, QStringLiteral("delete"));
    EXPECT_EQ(QDir(cache).entryList(QDir::Files), QStringList({"15_1.tmp", "50_1.tmp"}));
    EXPECT_FALSE(QFileInfo::exists(cache + QStringLiteral("sub/5_3.tmp")));
}

TEST_F(DocumentDownloadTest, FileServiceAddressFromTheAnswerMustBeAllowed) {
    const QString port = QString::number(cloud.port());
    for (const QString& url : {QStringLiteral("http://allowed:1@127.0.0.1:%1/").arg(port),
                               QStringLiteral("http://other.example:%1/").arg(port),
                               QStringLiteral("http://127.0.0.1:%1\r\nX: y/").arg(port)}) {
        Store(90, QStringLiteral("far.txt"), "far", false, QStringLiteral("url=") + url + u'\n');
        cloud.ClearRequests();
        auto doc = Doc(90, QStringLiteral("far.txt"));
        DownloadOptions options;
        options.queryFileInfo = true;
        const QString target = dir.filePath(QStringLiteral("far"));
        EXPECT_THROW(doc->DownloadTo(target, target, options), Error) << url.toStdString();
        EXPECT_EQ(Downloads(), 0) << url.toStdString();
        EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("/far.txt")));
        EXPECT_FALSE(QFileInfo::exists(doc->CachePath()));
    }
}

TEST_F(DocumentDownloadTest, ServerNamesStayInsideTheTargetFolder) {
    Store(50, QStringLiteral("x.txt"), "x", false);
    for (const char* name : {"../escape.txt", "a/b.txt", "..", "c:\\x.txt", ""}) {
        auto doc = Doc(50, QString::fromUtf8(name));
        DownloadOptions options;
        options.queryFileInfo = true;
        const QString target = dir.filePath(QStringLiteral("in/target"));
        EXPECT_THROW(doc->DownloadTo(target, target, options), Error) << name;
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("in/escape.txt"))));
        EXPECT_EQ(QDir(target).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
                  QStringList())
            << name;
    }
}

TEST_F(DocumentDownloadTest, OpenStartsTheDesktopHandlerAndGivesItsProcessId) {
    // Only the test's handler may start: the system's entries are kept out.
    const QByteArray savedDataDirs = qgetenv("XDG_DATA_DIRS");
    QDir().mkpath(dir.filePath(QStringLiteral("system-data")));
    QFile::link(QStringLiteral("/usr/share/mime"),
                dir.filePath(QStringLiteral("system-data/mime")));
    qputenv("XDG_DATA_DIRS", dir.filePath(QStringLiteral("system-data")).toUtf8());
    struct RestoreDataDirs {
        QByteArray saved;
        ~RestoreDataDirs() { qputenv("XDG_DATA_DIRS", saved); }
    } restoreDataDirs{savedDataDirs};
    const QString handler = dir.filePath(QStringLiteral("handler.sh"));
    const QString marker = dir.filePath(QStringLiteral("marker"));
    WriteAll(handler, "#!/bin/sh\necho \"$$|$1\" > '" + marker.toUtf8() + ".part'\nmv '" +
                          marker.toUtf8() + ".part' '" + marker.toUtf8() + "'\nexec sleep 30\n");
    QFile::setPermissions(handler, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    WriteAll(QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation) +
                 QStringLiteral("/portlex-doc-handler.desktop"),
             "[Desktop Entry]\nType=Application\nName=Doc\nExec=" + handler.toUtf8() +
                 " %f\nMimeType=text/plain;\n");
    WriteAll(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                 QStringLiteral("/mimeapps.list"),
             "[Default Applications]\ntext/plain=portlex-doc-handler.desktop;\n");
    Store(60, QStringLiteral("note.txt"), "hello\n", false);
    WriteAll(dir.filePath(QStringLiteral("cloud/services/docman/rnvdoc.select.xml")),
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Response><Data><docid>60</docid>"
             "<docname>note.txt</docname><rev>1</rev><revlabel>B</revlabel></Data></Response>");
    auto doc = Doc(60, QString());
    const QString folder = dir.filePath(QStringLiteral("open"));
    qint64 pid = -1;
    ASSERT_NO_THROW(pid = doc->OpenDocument(folder, folder, true, true, true));
    ASSERT_GT(pid, 0);
    const QString opened = folder + QStringLiteral("/note_B.txt");  // the version copy
    const QDeadlineTimer deadline(10000);
    while (!QFile::exists(marker) && !deadline.hasExpired()) QThread::msleep(10);
    EXPECT_EQ(QString::fromUtf8(ReadAll(marker)).trimmed(),
              QStringLiteral("%1|%2").arg(pid).arg(opened));
    EXPECT_EQ(ReadAll(opened), QByteArray("hello\n"));
    ::kill(pid_t(pid), SIGTERM);
    EXPECT_TRUE(platform::WaitForProcessEnd(pid_t(pid), 10000));

    // A control text that cannot be printed keeps the document closed.
    login.settings[QStringLiteral("AddCtrlTextWhenArchive")] = QStringLiteral("1");
    doc->CtrlText = QStringLiteral("Controlled copy");
    QFile::remove(marker);
    EXPECT_THROW(doc->OpenDocument(folder, folder, true, true, false), Error);
    // An application that opens specially opens nothing.
    login.settings.clear();
    doc->AppId = 5;
    login.specialApp = 5;
    EXPECT_EQ(doc->OpenDocument(folder, folder, true, true, false), -1);
    EXPECT_FALSE(QFile::exists(marker));
}

}  // namespace
}  // namespace portlex
