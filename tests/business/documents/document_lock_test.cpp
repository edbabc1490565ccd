/*
 * Drives TRNVDoc's check-out, undo check-out, check-in and upload against a local cloud started by
 * TransferFixture, then reads the cloud's document records and stored files to see what changed.
 * The fixture writes a sessions file mapping two login GUIDs to the users ann and bob, so a
 * document can act as either user, and sets the transfer package size small enough that each test
 * file needs several packages. Store packs a source file into a zlb archive on the server and
 * writes the document record by hand; Doc builds a TRNVDoc whose vault cache lies in the test
 * folder; CheckedOut does both and then checks the document out with its download. Record,
 * StoredContent, Actions and Uploads read the cloud state back, and the tests compare it with the
 * lock, revision, file permissions and cache left on the local side.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

#include "business/biz_texts.h"
#include "business/catalogue/business_classes.h"
#include "business/documents/doc_request_poster.h"
#include "business/documents/document_files.h"
#include "business/documents/rnv_doc.h"
#include "cloud/document_files.h"
#include "cloud/local_cloud.h"
#include "foundation/error.h"
#include "foundation/registry.h"
#include "foundation/sys_vars.h"
#include "foundation/zlb_archive.h"
#include "tests/business/documents/test_login.h"
#include "tests/business/transfer_fixture.h"
#include "tests/common/qt_printers.h"
#include "tests/common/test_files.h"

// Check-out, undo check-out and check-in against the local cloud's document service.
namespace portlex {
namespace {

// The file time written into every record by Store.
constexpr const char* kFileTime = "2024-05-06 07:08:10";

using test::ReadAll;

// Writes the file whole, also over a read-only one.
void WriteFile(const QString& path, const QByteArray& bytes) {
    // Making the file owner-writable first lets the write replace a file a check-in or undo left
    // read-only.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    test::WriteAll(path, bytes);
}

// Only the owner's write bit is read; the tests use it to tell a file held under a lock (writable)
// from one that was released (read-only).
bool Writable(const QString& path) { return (QFile::permissions(path) & QFile::WriteOwner) != 0; }

class DocumentLockTest : public ::testing::Test {
  protected:
    DocumentLockTest() {
        RegisterBusinessClasses();
        // With 4096-byte packages a 10000-byte pattern goes up in three packages, and file
        // position 4096 is the start of the second one.
        TransPackageBytes = 4096;  // several packages a file
        net.vars->SysLoginGUID = QStringLiteral("guid-ann");
        // Maps each login GUID to its user, so a document whose GUID is changed to guid-bob acts
        // as bob.
        WriteFile(net.cloud.data().filePath(QStringLiteral("services/loginman/sessions.txt")),
                  "guid-ann ann\nguid-bob bob\n");
        work = net.dir.filePath(QStringLiteral("work/"));
    }

    // A document stored on the cloud (packed into a zlb archive), not checked out.
    void Store(int docId, const QString& name, const QByteArray& content,
               const QString& extra = QString()) {
        const QString source = net.dir.filePath(QStringLiteral("src/") + name);
        WriteFile(source, content);
        // The server-side temporary name is unique to each document id, so stored archives of
        // different documents never collide.
        const QString temp = QStringLiteral("t%1").arg(docId);
        QDir().mkpath(net.dir.filePath(QStringLiteral("cloud/fileman")));
        // Packs the source with the default compression level straight into the server's file
        // store.
        ASSERT_TRUE(
            PackFileToZlb(source, net.ServerPath(temp), false, TFileCompressionLevel::fcDefault));
        // The record says the stored file is packed (isziped=2) at revision 1; extra lines, such
        // as subdraws or a lock, go at its end.
        WriteFile(net.dir.filePath(QStringLiteral("cloud/documents/%1.txt").arg(docId)),
                  QStringLiteral("tmpfilename=%1\nfiletime=%2\nisziped=2\nrev=1\n%3")
                      .arg(temp, QLatin1String(kFileTime), extra)
                      .toUtf8());
    }

    std::unique_ptr<TRNVDoc> Doc(int docId, const QString& name) {
        auto doc = std::make_unique<TRNVDoc>();
        doc->DocId = docId;
        doc->Rev = 1;
        doc->DocName = name;
        // Keeps the vault cache inside the test folder, so the cache checks below see only this
        // test's files.
        doc->VaultCacheRoot() = net.dir.filePath(QStringLiteral("cache"));
        return doc;
    }

    // Stores, checks out with the download and gives the document.
    std::unique_ptr<TRNVDoc> CheckedOut(int docId, const QString& name, const QByteArray& content) {
        Store(docId, name, content);
        auto doc = Doc(docId, name);
        CheckoutOptions options;
        options.downloadAfter = true;
        doc->Checkout(work, options);
        return doc;
    }

    cloud::DocumentRecord Record(int docId) const {
        return cloud::ReadDocumentRecord(net.cloud.data(), QString::number(docId));
    }

    // The stored file of a document as the cloud holds it, unpacked when it is a zlb.
    QByteArray StoredContent(int docId) {
        const cloud::DocumentRecord record = Record(docId);
        const QString stored = net.ServerPath(record.Value(QStringLiteral("tmpfilename")));
        // A record that does not mark the file as packed is read as it stands.
        if (record.Value(QStringLiteral("isziped")) != QLatin1String("2")) return ReadAll(stored);
        const QString out = net.dir.filePath(QStringLiteral("unpacked%1").arg(docId));
        QString name;
        // Gives a marker text instead of failing, so a wrong format shows up as a content
        // mismatch.
        if (!ExtractFirstFromZlb(stored, out, name)) return "not a zlb archive";
        return ReadAll(out + u'/' + name);
    }

    QStringList Actions() const {
        QStringList actions;
        // Lists the action of each service post in order of arrival, leaving out file transfers.
        for (const cloud::ServicePost& post : net.cloud.ServicePosts()) actions << post.action;
        return actions;
    }

    // Counts the upload requests by their filepos parameter, one for each package sent.
    int Uploads() const { return net.Params("upload", "filepos").size(); }

    test::TransferFixture net;
    test::TestLogin login;
    QString work;
};

TEST_F(DocumentLockTest, CheckoutLocksDownloadsAndRefusesAnotherUsersLock) {
    const QByteArray content = test::TransferFixture::Pattern(10000);
    // Ann's GUID is the fixture default, so she is the one checking out.
    auto doc = CheckedOut(10, QStringLiteral("part.dwg"), content);
    EXPECT_EQ(Actions(), QStringList({"checkout"}));
    // Locked 2 marks a document checked out; the record mirrors it with locked=2 and the user.
    EXPECT_EQ(doc->Locked, 2);
    EXPECT_EQ(doc->UserId, QStringLiteral("ann"));
    EXPECT_EQ(doc->Location, work);
    EXPECT_EQ(Record(10).Value(QStringLiteral("locked")), QStringLiteral("2"));
    EXPECT_EQ(Record(10).Value(QStringLiteral("userid")), QStringLiteral("ann"));
    EXPECT_EQ(ReadAll(work + QStringLiteral("part.dwg")), content);
    EXPECT_TRUE(Writable(work + QStringLiteral("part.dwg")));

    // Bob cannot take it; the lock stays Ann's and Bob's document records no folder.
    auto bobs = Doc(10, QStringLiteral("part.dwg"));
    // Switches only this document's requests to bob's session.
    bobs->SetLoginGuid(QStringLiteral("guid-bob"));
    EXPECT_THROW(bobs->Checkout(net.dir.filePath(QStringLiteral("bob")), {}), Error);
    // A refused check-out records no location on bob's document.
    EXPECT_EQ(bobs->Location, QString());
    EXPECT_EQ(Record(10).Value(QStringLiteral("userid")), QStringLiteral("ann"));
    // Nor undo Ann's check-out.
    EXPECT_THROW(bobs->UndoCheckout(QString(), false), Error);
    EXPECT_EQ(Record(10).Value(QStringLiteral("locked")), QStringLiteral("2"));

    // Undo: unlocked, the local file read-only.
    ASSERT_NO_THROW(doc->UndoCheckout(work + QStringLiteral("part.dwg"), false));
    // Undo sets locked back to 1 and makes Ann's local copy read-only.
    EXPECT_EQ(Record(10).Value(QStringLiteral("locked")), QStringLiteral("1"));
    EXPECT_EQ(doc->Act, 1);
    EXPECT_FALSE(Writable(work + QStringLiteral("part.dwg")));
}

TEST_F(DocumentLockTest, UndoCheckoutGoesThroughAnAttachedPoster) {
    auto doc = CheckedOut(12, QStringLiteral("posted.dwg"), "content");
    // A poster takes over the undo request and hands the service's answer to OnAnswer along with
    // the document and a kind, here 17.
    TDocRequestPoster poster;
    poster.ServerBase = net.cloud.BaseUrl();
    poster.ServicePath = QStringLiteral("docman.jsp");
    poster.LoginGuid = QStringLiteral("guid-ann");
    QStringList answers;
    poster.OnAnswer = [&](const QString& text, TRNVDoc& document, quint8 kind) {
        EXPECT_EQ(&document, doc.get());
        EXPECT_EQ(kind, 17);
        answers << text;
    };
    // The poster is held as a plain pointer and must outlive the undo call.
    doc->RequestPoster = &poster;
    ASSERT_NO_THROW(doc->UndoCheckout(work + QStringLiteral("posted.dwg"), false));
    EXPECT_EQ(Record(12).Value(QStringLiteral("locked")), QStringLiteral("1"));
    ASSERT_EQ(answers.size(), 1);
    // The answer is the service's XML text, holding the new act and lock values.
    EXPECT_TRUE(answers[0].contains(QStringLiteral("<act>1</act>"))) << answers[0].toStdString();
    EXPECT_TRUE(answers[0].contains(QStringLiteral("<locked>1</locked>")));
    EXPECT_FALSE(Writable(work + QStringLiteral("posted.dwg")));
}

TEST_F(DocumentLockTest, CheckoutWithoutDownloadStillMakesTheFileWritable) {
    Store(11, QStringLiteral("old.dwg"), "stored");
    WriteFile(work + QStringLiteral("old.dwg"), "local");
    // A read-only local copy whose content differs from the stored file.
    QFile::setPermissions(work + QStringLiteral("old.dwg"), QFile::ReadOwner);
    auto doc = Doc(11, QStringLiteral("old.dwg"));
    // Without downloadAfter the local file is kept as it is yet made writable, and no transfer is
    // made in either direction.
    ASSERT_NO_THROW(doc->Checkout(work, {}));
    EXPECT_TRUE(Writable(work + QStringLiteral("old.dwg")));
    EXPECT_EQ(ReadAll(work + QStringLiteral("old.dwg")), QByteArray("local"));
    EXPECT_EQ(Uploads() + net.Params("download", "filepos").size(), 0);
}

TEST_F(DocumentLockTest, CheckinOfAChangedOrUnchangedFile) {
    struct Case {
        const char* name;
        bool change;
        bool keep;
        bool replace;
        const char* noZip;  // "NozipFileExt"
        QStringList actions;
        const char* flag;  // sent with "checkin"
        int rev;           // on the cloud afterwards
        bool zlb;          // stored packed
        bool locked;
    };
    const QStringList checkin{"checkout", "checkin"};
    // flag 2 makes a new revision and flag 3 replaces the current one, so its rev stays 1; an
    // unchanged file sends no upload and either undoes the check-out or, when kept, sends nothing;
    // "txt,.DWG" shows that the no-zip list matches the extension regardless of case.
    const Case cases[] = {
        {"new revision", true, false, false, "", checkin, "2", 2, true, false},
        {"replace current", true, false, true, "", checkin, "3", 1, true, false},
        {"kept checked out", true, true, false, "", checkin, "2", 2, true, true},
        {"sent unpacked", true, false, false, "txt,.DWG", checkin, "2", 2, false, false},
        {"unchanged gives the lock back",
         false,
         false,
         false,
         "",
         {"checkout", "undocheckout"},
         nullptr,
         1,
         true,
         false},
        {"unchanged and kept sends nothing",
         false,
         true,
         false,
         "",
         {"checkout"},
         nullptr,
         1,
         true,
         true},
    };
    int docId = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        net.cloud.ClearRequests();
        // An empty setting leaves every file packed.
        login.settings[QStringLiteral("NozipFileExt")] = QLatin1String(c.noZip);
        // Each case uses fresh document ids and distinct patterns, so no case can pass on another
        // case's data.
        const QByteArray original = test::TransferFixture::Pattern(9000, docId);
        const QByteArray edited = test::TransferFixture::Pattern(9500, docId + 1);
        const QString name = QStringLiteral("d%1.dwg").arg(++docId);
        auto doc = CheckedOut(docId, name, original);
        const QString file = work + name;
        if (c.change) WriteFile(file, edited);

        CheckinOptions options;
        options.keepCheckedOut = c.keep;
        options.replaceCurrent = c.replace;
        // Asks for packing; the no-zip extensions still win over it in the "sent unpacked" case.
        options.packZlb = true;
        options.revLabel = QStringLiteral("B");
        ASSERT_NO_THROW(doc->Checkin(file, options));

        QStringList actions;
        for (const cloud::ServicePost& post : net.cloud.ServicePosts()) actions << post.action;
        EXPECT_EQ(actions, c.actions);
        if (c.flag != nullptr) {
            EXPECT_TRUE(net.cloud.ServicePosts().last().body.contains(
                QStringLiteral("<flag>%1</flag>").arg(QLatin1String(c.flag))));
        }
        // A package is uploaded exactly when the file changed.
        EXPECT_EQ(Uploads() > 0, c.change);
        const cloud::DocumentRecord record = Record(docId);
        EXPECT_EQ(record.Value(QStringLiteral("rev")).toInt(), c.rev);
        EXPECT_EQ(record.Value(QStringLiteral("locked")) == QLatin1String("2"), c.locked);
        EXPECT_EQ(StoredContent(docId), c.change ? edited : original);
        EXPECT_EQ(record.Value(QStringLiteral("isziped")) == QLatin1String("2"), c.zlb);
        EXPECT_EQ(ReadAll(file), c.change ? edited : original);
        // The local file stays writable only while the document stays checked out.
        EXPECT_EQ(Writable(file), c.locked);
        EXPECT_EQ(doc->Locked == 2, c.locked);
        // Nothing is left in the cache but the copy of each revision.
        EXPECT_EQ(
            QDir(doc->GetVaultCacheFolder()).entryList({QStringLiteral("*.zlb")}, QDir::Files),
            QStringList());
        if (c.change) {
            EXPECT_EQ(doc->Rev, c.rev);
            // After a changed check-in the cache holds the new revision's content under the new
            // revision.
            EXPECT_EQ(ReadAll(doc->CachePath()), edited);
            // The file carries the new revision's time, so it is current now.
            EXPECT_EQ(doc->FileTime, record.Value(QStringLiteral("filetime")));
            EXPECT_TRUE(doc->IsFileCurrent(file));
            EXPECT_EQ(doc->RevLabel, QStringLiteral("B"));
        }
    }
}

TEST_F(DocumentLockTest, FailedUploadLeavesTheDocumentLockedAndTheFileIntact) {
    const QByteArray edited = test::TransferFixture::Pattern(20000, 9);
    // The same failure and recovery run once with an HTTP fault and once with the cloud stopped.
    for (const bool closedPort : {false, true}) {
        SCOPED_TRACE(closedPort ? "closed port" : "server error");
        const int docId = closedPort ? 201 : 200;
        // Distinct ids keep the two runs' records apart.
        auto doc = CheckedOut(docId, QStringLiteral("f%1.dwg").arg(docId), "first");
        const QString file = work + doc->DocName;
        WriteFile(file, edited);
        // The label set before the failure, to see whether the failed check-in changed it.
        doc->RevLabel = QStringLiteral("A");
        net.cloud.ClearRequests();
        // The second package fails every time: the first stays on the server.
        cloud::CloudFault fault;
        fault.page = QStringLiteral("fileman.jsp");
        // Fails each request at position 4096, the second package, so the first package's bytes
        // stay on the server.
        fault.filePos = 4096;
        if (closedPort) {
            net.cloud.Stop();
        } else {
            net.cloud.AddFault(fault);
        }
        CheckinOptions options;
        options.packZlb = true;
        options.revLabel = QStringLiteral("B");
        // A failed upload throws before the checkin post, so lock, revision, label and file stay
        // as they were.
        EXPECT_THROW(doc->Checkin(file, options), Error);
        EXPECT_EQ(doc->Locked, 2);
        EXPECT_EQ(doc->RevLabel, QStringLiteral("A"));
        EXPECT_EQ(ReadAll(file), edited);
        EXPECT_TRUE(Writable(file));
        EXPECT_FALSE(Actions().contains(QStringLiteral("checkin")));
        EXPECT_EQ(Record(docId).Value(QStringLiteral("locked")), QStringLiteral("2"));
        EXPECT_EQ(Record(docId).Value(QStringLiteral("rev")), QStringLiteral("1"));
        // The packed file stays for the next attempt, which goes on where this one stopped.
        const QString packed =
            doc->GetVaultCacheFolder() + QStringLiteral("%1_%2.zlb").arg(docId).arg(doc->DocName);
        EXPECT_TRUE(QFileInfo::exists(packed));

        // Once the service answers again the same check-in goes through.
        if (closedPort) {
            // Restarts on the same port, as the document still holds the cloud's address.
            ASSERT_GT(net.cloud.Start(QStringLiteral("127.0.0.1"), net.cloud.port()), 0);
        } else {
            net.cloud.ClearFaults();
        }
        net.cloud.ClearRequests();
        ASSERT_NO_THROW(doc->Checkin(file, options));
        if (!closedPort) {
            // The retry starts its upload at 4096, where the failed attempt stopped, rather than
            // at 0.
            EXPECT_EQ(net.Params("upload", "filepos").first(), "4096");
        }
        // A finished check-in removes the packed file from the cache.
        EXPECT_FALSE(QFileInfo::exists(packed));
        EXPECT_EQ(StoredContent(docId), edited);
        EXPECT_EQ(Record(docId).Value(QStringLiteral("locked")), QStringLiteral("1"));
        EXPECT_EQ(Record(docId).Value(QStringLiteral("revlabel")), QStringLiteral("B"));
    }
}

TEST_F(DocumentLockTest, ArchiveLeftByAFailedCheckinGoesOnlyWithTheFileItHolds) {
    // The same file time, to the second, for every file of the test.
    const QDateTime when = QDateTime::currentDateTime().addSecs(-60);
    // Gives every file the same modification time, one minute back and whole to the second, so
    // file name and time cannot tell the two contents apart.
    auto writeAt = [&](const QString& path, const QByteArray& bytes) {
        WriteFile(path, bytes);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    };
    struct Case {
        const char* name;
        bool sameDocument;  // else another document of the same file name
    };
    int docId = 400;
    for (const Case& c : {Case{"another document", false}, Case{"same document", true}}) {
        SCOPED_TRACE(c.name);
        const QString folderA = net.dir.filePath(QStringLiteral("a%1/").arg(docId));
        const QString folderB = net.dir.filePath(QStringLiteral("b%1/").arg(docId));
        Store(docId, QStringLiteral("same.txt"), "stored");
        auto a = Doc(docId, QStringLiteral("same.txt"));
        CheckoutOptions checkout;
        checkout.downloadAfter = true;
        a->Checkout(folderA, checkout);
        writeAt(folderA + QStringLiteral("same.txt"), "text of the first check-in");

        // The upload fails: the packed file stays in the cache.
        CheckinOptions options;
        options.packZlb = true;
        // Every fileman.jsp request answers with status 500, so the upload fails and its archive
        // stays behind.
        net.cloud.AddFault({cloud::CloudFault::Kind::Status, QStringLiteral("fileman.jsp"), 500});
        EXPECT_THROW(a->Checkin(folderA + QStringLiteral("same.txt"), options), Error);
        net.cloud.ClearFaults();

        std::unique_ptr<TRNVDoc> b;
        QString fileB;
        if (c.sameDocument) {
            // Edited again within the same second.
            fileB = folderA + QStringLiteral("same.txt");
            // The same document checks in again from the same file, now with different text.
            b = std::move(a);
        } else {
            // A second document with the same file name, checked out to another folder.
            Store(docId + 1, QStringLiteral("same.txt"), "stored");
            b = Doc(docId + 1, QStringLiteral("same.txt"));
            b->Checkout(folderB, checkout);
            fileB = folderB + QStringLiteral("same.txt");
        }
        writeAt(fileB, "text of the second file");
        ASSERT_NO_THROW(b->Checkin(fileB, options));
        // Name and time match the leftover archive, yet the stored text must be the second file's.
        EXPECT_EQ(StoredContent(b->DocId), "text of the second file");
        docId += 10;
    }
}

TEST_F(DocumentLockTest, CadFilesAreCheckedInFromTheirOwnFolders) {
    net.vars->DwgWorkingFolder = net.dir.filePath(QStringLiteral("dwg/"));
    struct Road {
        const char* name;
        int openMode;
        const char* separateCad;  // "SepOfCAD"
        std::function<QString()> folder;
    };
    // In open mode 3 the file is taken from the DWG working folder; with a SepOfCAD list naming
    // the document's program, it is taken from the CAD working folder.
    const Road roads[] = {
        {"open mode 3: the CAD drawing folder", 3, "", [&] { return net.vars->DwgWorkingFolder; }},
        {"a CAD program with its own working folder", 1, "ZWCAD,ACAD",
         [] { return GetCadWorkingFolder(); }},
    };
    int docId = 800;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        login.openMode = road.openMode;
        login.settings[QStringLiteral("SepOfCAD")] = QLatin1String(road.separateCad);
        // Application 7 is named "acad", which the list holds as "ACAD", so the match ignores
        // case.
        login.appNames[7] = QStringLiteral("acad");
        Store(++docId, QStringLiteral("cad.dwg"), "stored");
        auto doc = Doc(docId, QStringLiteral("cad.dwg"));
        doc->AppId = 7;
        // Already locked by ann, so check-in goes ahead without a check-out first.
        doc->Locked = 2;
        doc->UserId = QStringLiteral("ann");
        const QString folder = road.folder();
        WriteFile(folder + QStringLiteral("cad.dwg"), "drawn in CAD");
        // A different copy in the folder passed to Checkin, to show which file gets read.
        WriteFile(work + QStringLiteral("cad.dwg"), "elsewhere");
        ASSERT_NO_THROW(doc->Checkin(work + QStringLiteral("cad.dwg"), {}));
        // Location moves to the CAD folder the file was taken from.
        EXPECT_EQ(doc->Location, folder);
        EXPECT_EQ(StoredContent(docId), QByteArray("drawn in CAD"));
        // Only the CAD copy is made read-only; the copy in the work folder is left writable.
        EXPECT_FALSE(Writable(folder + QStringLiteral("cad.dwg")));
        EXPECT_TRUE(Writable(work + QStringLiteral("cad.dwg")));
    }
}

TEST_F(DocumentLockTest, RefusalsBeforeAnythingIsSent) {
    auto doc = CheckedOut(300, QStringLiteral("r.dwg"), "content");
    net.cloud.ClearRequests();
    // A missing file: nothing changes.
    doc->Locked = 1;
    try {
        doc->Checkin(work + QStringLiteral("missing.dwg"), {});
        ADD_FAILURE() << "no failure";
    } catch (const Error& error) {
        // The error text is the message plus the missing path.
        EXPECT_EQ(error.text(), BizText(1406) + work + QStringLiteral("missing.dwg"));
    }
    EXPECT_EQ(doc->Locked, 1);
    // An emptied file is not checked in; the document stays checked out.
    WriteFile(work + QStringLiteral("r.dwg"), "");
    try {
        doc->Checkin(work + QStringLiteral("r.dwg"), {});
        ADD_FAILURE() << "no failure";
    } catch (const Error& error) {
        EXPECT_EQ(error.text(), BizText(1400));
    }
    EXPECT_EQ(doc->Locked, 2);
    // Both refusals come before any request reaches the cloud.
    EXPECT_TRUE(net.cloud.Requests().isEmpty());
}

TEST_F(DocumentLockTest, ViewFileIsInsertedOnceThenCheckedInWithTheDocument) {
    // Documents ending in .dwg have a view file with the same base name and the extension dwf.
    login.viewExtensions[QStringLiteral(".dwg")] = QStringLiteral("dwf");
    auto doc = CheckedOut(400, QStringLiteral("plan.dwg"), "plan");
    const QString view = work + QStringLiteral("plan.dwf");
    WriteFile(view, "first view");
    net.cloud.ClearRequests();
    CheckinOptions options;
    options.keepCheckedOut = true;
    // The document file is unchanged, yet the new view document makes it a new revision.
    ASSERT_NO_THROW(doc->Checkin(work + QStringLiteral("plan.dwg"), options));
    // The first check-in inserts the view as a new document, then checks in the main one with flag
    // 2, naming the view's id.
    EXPECT_EQ(Actions(), QStringList({"insert", "checkin"}));
    const QList<cloud::ServicePost> posts = net.cloud.ServicePosts();
    EXPECT_TRUE(posts[0].body.contains(QStringLiteral("<docname>plan.dwf</docname>")));
    // The new view document gets an id above the main document's.
    ASSERT_GT(doc->ViewDocId, 400);
    EXPECT_TRUE(posts[1].body.contains(QStringLiteral("<flag>2</flag>")));
    EXPECT_TRUE(
        posts[1].body.contains(QStringLiteral("<viewdocid>%1</viewdocid>").arg(doc->ViewDocId)));
    EXPECT_EQ(Record(doc->ViewDocId).Value(QStringLiteral("docname")), QStringLiteral("plan.dwf"));

    // The next check-in takes the view file along as its own document.
    WriteFile(view, "second view");
    WriteFile(work + QStringLiteral("plan.dwg"), "plan 2");
    // Written within the second of the check-in's file time: told apart by an older time.
    QFile changed(work + QStringLiteral("plan.dwg"));
    ASSERT_TRUE(changed.open(QIODevice::ReadWrite));
    changed.setFileTime(QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5)),
                        QFileDevice::FileModificationTime);
    changed.close();
    net.cloud.ClearRequests();
    ASSERT_NO_THROW(doc->Checkin(work + QStringLiteral("plan.dwg"), options));
    // Once the view has a document, it is looked up with select and checked in by itself before
    // the main document.
    EXPECT_EQ(Actions(), QStringList({"select", "checkin", "checkin"}));
    EXPECT_EQ(StoredContent(doc->ViewDocId), QByteArray("second view"));
    EXPECT_EQ(StoredContent(400), QByteArray("plan 2"));
    // The check-in keeps the name of the view's temporary file on the document.
    EXPECT_FALSE(doc->ViewDocTempFile.isEmpty());
}

TEST_F(DocumentLockTest, AssemblyChecksOutOnlyTheSubDrawingsThatGoAlong) {
    // The extra line lists the assembly's sub-drawings on the cloud record.
    Store(500, QStringLiteral("asm.asm"), "assembly", QStringLiteral("subdraws=501,502\n"));
    Store(501, QStringLiteral("a.prt"), "part a");
    Store(502, QStringLiteral("b.prt"), "part b");
    auto make = [&] {
        auto doc = Doc(500, QStringLiteral("asm.asm"));
        doc->DocType = 2;
        doc->DocOfSubDraw = std::make_unique<TBizList>();
        auto a = Doc(501, QStringLiteral("a.prt"));
        // Only sub-drawing A has Flag 2, so only A is to be checked out with the assembly.
        a->Flag = 2;
        doc->DocOfSubDraw->Add(std::move(a));
        doc->DocOfSubDraw->Add(Doc(502, QStringLiteral("b.prt")));
        return doc;
    };
    // Refused (A is Bob's): both sub-drawings are still there.
    WriteFile(net.dir.filePath(QStringLiteral("cloud/documents/501.txt")),
              ReadAll(net.dir.filePath(QStringLiteral("cloud/documents/501.txt"))) +
                  "locked=2\nuserid=bob\n");
    auto refused = make();
    CheckoutOptions options;
    options.downloadAfter = true;
    EXPECT_THROW(refused->Checkout(work, options), Error);
    // The refusal leaves the sub-drawing list whole, and the assembly itself stays unlocked.
    ASSERT_EQ(refused->DocOfSubDraw->Count(), 2);
    EXPECT_EQ(static_cast<TRNVDoc*>(refused->DocOfSubDraw->At(1))->DocName,
              QStringLiteral("b.prt"));
    EXPECT_EQ(Record(500).Value(QStringLiteral("locked")), QString());
    // Storing again rewrites A's record without bob's lock.
    Store(501, QStringLiteral("a.prt"), "part a");

    net.cloud.ClearRequests();
    auto doc = make();
    ASSERT_NO_THROW(doc->Checkout(work, options));
    const QString request = net.cloud.ServicePosts().first().body;
    // The checkout request names A but not B.
    EXPECT_TRUE(request.contains(QStringLiteral("<docid>501</docid>")));
    EXPECT_FALSE(request.contains(QStringLiteral("<docid>502</docid>")));
    EXPECT_EQ(Record(501).Value(QStringLiteral("locked")), QStringLiteral("2"));
    EXPECT_NE(Record(502).Value(QStringLiteral("locked")), QStringLiteral("2"));
    EXPECT_EQ(ReadAll(work + QStringLiteral("asm.asm")), QByteArray("assembly"));
    EXPECT_EQ(ReadAll(work + QStringLiteral("a.prt")), QByteArray("part a"));
    // B is downloaded too but not locked, so its file stays read-only.
    EXPECT_EQ(ReadAll(work + QStringLiteral("b.prt")), QByteArray("part b"));
    EXPECT_TRUE(Writable(work + QStringLiteral("a.prt")));
    EXPECT_FALSE(Writable(work + QStringLiteral("b.prt")));
    // After the check-out the list keeps only the sub-drawing that was checked out.
    ASSERT_EQ(doc->DocOfSubDraw->Count(), 1);
    EXPECT_EQ(static_cast<TRNVDoc*>(doc->DocOfSubDraw->At(0))->DocId, 501);
}

TEST_F(DocumentLockTest, UploadOnlyUploadsAndKeepsTheResumeState) {
    auto doc = CheckedOut(600, QStringLiteral("u.dwg"), "before");
    const QString file = work + QStringLiteral("u.dwg");
    WriteFile(file, "after");
    net.cloud.ClearRequests();
    CheckinOptions options;
    options.uploadOnly = true;
    // Upload only sends the file's packages and no service action, so the lock stays on the
    // record.
    ASSERT_NO_THROW(doc->Checkin(file, options));
    EXPECT_GT(Uploads(), 0);
    EXPECT_EQ(Actions(), QStringList());
    // The server's temporary file holds the plain uploaded bytes under the document's TmpFileName.
    EXPECT_EQ(ReadAll(net.ServerPath(doc->TmpFileName)), QByteArray("after"));
    // The resume entry for this file stays in the registry under UpRegisterKey after the upload.
    EXPECT_TRUE(ReadRegistryString(kHKeyCurrentUser, net.vars->UpRegisterKey, file, false)
                    .startsWith(QStringLiteral("0;")));
    EXPECT_TRUE(Writable(file));
    EXPECT_EQ(Record(600).Value(QStringLiteral("locked")), QStringLiteral("2"));
}

TEST_F(DocumentLockTest, ServerFileNamesStayInsideTheFolder) {
    const QString outside = net.dir.filePath(QStringLiteral("outside.txt"));
    WriteFile(outside, "keep");
    // Read-only with known content, so a write or permission change through a bad name would show.
    QFile::setPermissions(outside, QFile::ReadOwner);
    QDir().mkpath(work);
    // A link in the work folder that points to the file outside it.
    QFile::link(outside, work + QStringLiteral("link.txt"));
    for (const char* name : {"../outside.txt", "sub/../../outside.txt", "link.txt"}) {
        SCOPED_TRACE(name);
        // The record is stored under the last section of the name, while the document carries the
        // whole name.
        Store(700, QString::fromUtf8(name).section(u'/', -1), "x");
        auto doc = Doc(700, QString::fromUtf8(name));
        // A check-out without the download must leave the outside file's permissions alone.
        ASSERT_NO_THROW(doc->Checkout(work, {}));
        EXPECT_FALSE(Writable(outside));
        // With the download the name is refused, and nothing lands outside.
        CheckoutOptions options;
        options.downloadAfter = true;
        // Names that climb with ".." must throw; for the link only the outcome on the outside file
        // is checked, whether or not it throws.
        if (QByteArray(name) != "link.txt") {
            EXPECT_THROW(doc->Checkout(work, options), Error);
        } else {
            try {
                doc->Checkout(work, options);
            } catch (const Error&) {
            }
        }
        EXPECT_EQ(ReadAll(outside), QByteArray("keep"));
        EXPECT_FALSE(Writable(outside));
    }
}

TEST_F(DocumentLockTest, OpenTypesFollowTheCurrentUsersLocks) {
    auto doc = Doc(1, QStringLiteral("a.asm"));
    doc->Locked = 2;
    // The user id differs from the login user "ann" only in case, and still counts as the current
    // user.
    doc->UserId = QStringLiteral("ANN");
    doc->DocOfSubDraw = std::make_unique<TBizList>();
    // Locked by another user, not locked, and locked by the current user in another case.
    for (const auto& [locked, user] : {std::pair{2, "bob"}, {1, "ann"}, {2, "Ann"}}) {
        auto sub = Doc(2, QStringLiteral("s.prt"));
        sub->Locked = locked;
        sub->UserId = QLatin1String(user);
        doc->DocOfSubDraw->Add(std::move(sub));
    }
    doc->SetOpenTypes();
    // OpenType 2 goes with a lock held by the current user; bob's lock and no lock both give 1.
    EXPECT_EQ(doc->OpenType, 2);
    QList<qint32> types;
    for (int i = 0; i < 3; ++i) types << static_cast<TRNVDoc*>(doc->DocOfSubDraw->At(i))->OpenType;
    EXPECT_EQ(types, QList<qint32>({1, 1, 2}));
}

}  // namespace
}  // namespace portlex
