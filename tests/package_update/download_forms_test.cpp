#include <gtest/gtest.h>
#include <zlib.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>

#include "cloud/local_cloud.h"
#include "foundation/registry.h"
#include "shell/package_update/check_upgrade_form.h"
#include "shell/package_update/proxy_ini.h"
#include "shell/package_update/shell_main_form.h"
#include "shell/package_update/unzip_in_place.h"
#include "tests/common/fake_message_box_ui.h"
#include "tests/common/qt_printers.h"
#include "tests/common/test_environment.h"
#include "tests/update/update_fixtures.h"
#include "update/chunk_download.h"
#include "update/lang_strings.h"
#include "update/upgrade_log.h"

namespace portlex {
namespace {

using cloud::CloudFault;
using Kind = DownloadFormKind;

qint32 Crc(const QByteArray& bytes) {
    return qint32(crc32(0, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size())));
}

QByteArray Content(qint64 size, int seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i) bytes[i] = char((i * 7 + seed) % 253);
    return bytes;
}

void WriteFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// A real form that also records what the download shows on it.
template <class Form>
class Recording : public Form {
  public:
    using Form::Form;
    QStringList hints, fileNames, rates;
    std::function<void()> afterFileName;

    void SetHintText(const QString& text) override {
        hints << text;
        Form::SetHintText(text);
    }
    void ShowFileName(const QString& text) override {
        fileNames << text;
        Form::ShowFileName(text);
        if (afterFileName) afterFileName();
    }
    void SetRateText(const QString& text) override {
        rates << text;
        Form::SetRateText(text);
    }
};

// A package folder below a maker folder, a system folder and a local cloud serving the
// files of the list.
class DownloadFormsTest : public ::testing::Test {
  protected:
    DownloadFormsTest() : cloud_(dir_.filePath(QStringLiteral("cloud"))) {
        cloud_.Start();
        state_.MakerFolder = dir_.filePath(QStringLiteral("group/Tavrel/"));
        state_.PackageFolder = state_.MakerFolder + QStringLiteral("ACME/");
        state_.SystemFolder = dir_.filePath(QStringLiteral("system/"));
        state_.PackageServerUrl = cloud_.BaseUrl();
        QDir().mkpath(state_.PackageFolder);
        QDir().mkpath(state_.SystemFolder);
        UpgradeLogPath = state_.PackageFolder + QStringLiteral("upgrade.log");
        UseChinese = true;
        client_.SetIdleHook([] { QCoreApplication::processEvents(); });
    }
    ~DownloadFormsTest() override {
        client_.Disconnect();
        cloud_.ReleaseStalls();
        cloud_.Stop();
        UpgradeLogPath.clear();
        UseChinese = true;
    }

    // Serves `content` as `name` and lists it.
    void List(const QString& name, const QByteArray& content, bool isZip = false, int regType = 0) {
        WriteFile(dir_.filePath(QStringLiteral("cloud/files/") + name), content);
        TUpgradeFile record;
        record.DocName = name;
        record.FileSize = content.size();
        record.Crc = Crc(content);
        record.IsZip = isZip;
        record.RegType = regType;
        record.SrcUrl = QStringLiteral("127.0.0.1/") + name;
        record.LocalPath = state_.PackageFolder + name;
        state_.PackageFileList << record;
    }
    QString Installed(const QString& name) const { return state_.PackageFolder + name; }

    // Runs the form of that kind to its end; true when it closed with OK.
    template <class Form>
    bool Run(Form& form) {
        CloseDialogsLater();
        return form.exec() == QDialog::Accepted;
    }
    std::unique_ptr<DownloadForm> MakeForm(Kind kind) {
        if (kind == Kind::ShellMain) return std::make_unique<Recording<TShellMainForm>>(state_);
        return std::make_unique<Recording<TCheckUpgradeForm>>(state_, client_);
    }
    template <class Form>
    static Recording<Form>& As(DownloadForm& form) {
        return dynamic_cast<Recording<Form>&>(form);
    }

    // The file positions of the chunk requests of `name`.
    QList<qint64> ChunkRequests(const QString& name) const {
        QList<qint64> positions;
        for (const cloud::CloudRequest& r : cloud_.Requests()) {
            if (r.path.endsWith("fileupgrade.jsp") && r.Param("tmpfilename") == name.toUtf8())
                positions << r.Param("filepos").toLongLong();
        }
        // Several chunks may be in flight at once: their order is the server's.
        std::sort(positions.begin(), positions.end());
        return positions;
    }
    int ChunkRequestCount() const {
        int count = 0;
        for (const cloud::CloudRequest& r : cloud_.Requests())
            count += r.path.endsWith("fileupgrade.jsp");
        return count;
    }

    // Fails a test that would otherwise hang on an open form.
    static void CloseDialogsLater() {
        QTimer::singleShot(30000, [] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* dialog = qobject_cast<QDialog*>(widget)) dialog->done(QDialog::Rejected);
            }
        });
    }

    // In the child on the X server: each form waits on a stalled second chunk while its
    // window is grabbed, then is cancelled.
    void SaveMidDownloadShots(const QString& folder);

    QTemporaryDir dir_;
    cloud::LocalCloud cloud_;
    PackageUpdateState state_;
    TNewIDHttp client_;
    test::FakeMessageBoxUi boxes_;
};

void DownloadFormsTest::SaveMidDownloadShots(const QString& folder) {
    List(QStringLiteral("big.bin"), Content(3 * ChunkSize, 8));
    const QString names[] = {QStringLiteral("shell_main"), QStringLiteral("check_upgrade")};
    int index = 0;
    for (const Kind kind : {Kind::ShellMain, Kind::CheckUpgrade}) {
        cloud_.ReleaseStalls();
        cloud_.ClearFaults();
        auto form = MakeForm(kind);
        const QString path =
            folder + QStringLiteral("/download_form_") + names[index++] + QStringLiteral(".png");
        // The second chunk's answer waits, so however many chunks are in flight the file
        // stops after the first one.
        cloud_.AddFault(
            {CloudFault::Kind::Stall, QStringLiteral("fileupgrade.jsp"), 0, 1, ChunkSize});
        std::atomic<bool> stalled{false};
        DownloadForm* shown = form.get();
        cloud_.SetRequestLog([&, shown, path](const cloud::CloudRequest& request) {
            if (request.Param("filepos") != QByteArray::number(ChunkSize) || stalled.exchange(true))
                return;
            // The bar follows the chunks within 40 ms. It is looked at from the event loop
            // every 20 ms: a wait in place could hold up the first chunk's answer, whose
            // handling may lie below it on the stack.
            QMetaObject::invokeMethod(
                shown,
                [shown, path] {
                    auto* look = new QTimer(shown);
                    QElapsedTimer waited;
                    waited.start();
                    QObject::connect(look, &QTimer::timeout, shown, [shown, path, look, waited] {
                        const bool showing = shown->windowHandle() &&
                                             shown->windowHandle()->isExposed() &&
                                             shown->pbHint()->value() > 0;
                        if (!showing && waited.elapsed() < 60000) return;
                        look->stop();
                        shown->repaint();
                        shown->screen()->grabWindow(shown->winId()).save(path, "PNG");
                        shown->btnStop()->click();
                    });
                    look->start(20);
                },
                Qt::QueuedConnection);
        });
        CloseDialogsLater();
        form->exec();
        cloud_.SetRequestLog(nullptr);
        ASSERT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    }
}

// One file current on disk, one good copy under another company's folder, one fetched in
// chunks: both forms end with all of them installed, fetching only the third.
struct ThreeFilesCase {
    const char* what;
    Kind kind;
    bool chinese;
    QString caption, cachedLabel, installHint, unzipLabel, lastCount, rateStart;
};

class ThreeFilesTest : public DownloadFormsTest,
                       public ::testing::WithParamInterface<ThreeFilesCase> {};

TEST_P(ThreeFilesTest, EndInstalledWithTheFormsLabels) {
    const ThreeFilesCase& c = GetParam();
    UseChinese = c.chinese;
    const QByteArray current = Content(1000, 1), cached = Content(5000, 2),
                     fetched = Content(ChunkSize + 1234, 3);
    List(QStringLiteral("current.dll"), current);
    List(QStringLiteral("cached.dll"), cached);
    List(QStringLiteral("fetched.bin"), fetched);
    WriteFile(Installed(QStringLiteral("current.dll")), current);
    WriteFile(state_.MakerFolder + QStringLiteral("OTHER/bin/cached.dll"), cached);
    WriteFile(state_.MakerFolder + QStringLiteral("OTHER/cached.dll"), "stale");
    WriteFile(Installed(QStringLiteral("fetched.bin")), "old");

    auto form = MakeForm(c.kind);
    EXPECT_EQ(form->windowTitle(), c.caption);
    ASSERT_TRUE(Run(*form)) << state_.UpgradeErrorText.toStdString();

    EXPECT_EQ(test::ReadFile(Installed(QStringLiteral("cached.dll"))), cached);
    EXPECT_EQ(test::ReadFile(Installed(QStringLiteral("fetched.bin"))), fetched);
    EXPECT_EQ(ChunkRequests(QStringLiteral("fetched.bin")), (QList<qint64>{0, ChunkSize}));
    EXPECT_EQ(ChunkRequestCount(), 2);
    EXPECT_EQ(state_.UpgradeErrorText, QString());

    const bool main = c.kind == Kind::ShellMain;
    const QStringList& names =
        main ? As<TShellMainForm>(*form).fileNames : As<TCheckUpgradeForm>(*form).fileNames;
    const QStringList& hints =
        main ? As<TShellMainForm>(*form).hints : As<TCheckUpgradeForm>(*form).hints;
    const QStringList& rates =
        main ? As<TShellMainForm>(*form).rates : As<TCheckUpgradeForm>(*form).rates;
    QStringList expectedNames;
    if (!c.cachedLabel.isEmpty()) expectedNames << c.cachedLabel;
    expectedNames << QStringLiteral("文件名：fetched.bin")
                  << FormatText(c.unzipLabel, {QStringLiteral("cached.dll")})
                  << FormatText(c.unzipLabel, {QStringLiteral("fetched.bin")});
    // The file name shows once or with each chunk, as the chunks arrive.
    QStringList shownNames = names;
    shownNames.erase(std::unique(shownNames.begin(), shownNames.end()), shownNames.end());
    EXPECT_EQ(shownNames, expectedNames);
    ASSERT_FALSE(hints.isEmpty());
    EXPECT_TRUE(hints.contains(LangText(54, {5000 / 1024.0, (5000 + ChunkSize + 1234) / 1024.0})))
        << hints.join(u'|').toStdString();
    EXPECT_TRUE(hints.contains(c.installHint));
    EXPECT_EQ(hints.last(), c.lastCount);
    ASSERT_FALSE(rates.isEmpty());
    EXPECT_TRUE(rates.first().startsWith(c.rateStart)) << rates.first().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    BothForms, ThreeFilesTest,
    ::testing::Values(ThreeFilesCase{"main form", Kind::ShellMain, true, "自动更新",
                                     "文件名：cached.dll", "正在解压文件...", "解压文件'%s'",
                                     "正在解压文件(2/2)", "传输速度: "},
                      ThreeFilesCase{"main form, English", Kind::ShellMain, false, "auto upgrade",
                                     "文件名：cached.dll", "Unzip files...", "Unzip file '%s'",
                                     "Unzip files(2/2)", "Rate: "},
                      ThreeFilesCase{"updater's form, English", Kind::CheckUpgrade, false,
                                     "自动更新", "", "正在解压文件...", "解压文件'%s'",
                                     "正在解压文件(2/2)", "传输速度: "}),
    [](const auto& info) { return std::to_string(info.index); });

TEST_F(DownloadFormsTest, EveryFileCurrentClosesAtOnceWithOk) {
    const QByteArray current = Content(300, 4);
    List(QStringLiteral("a.dll"), current);
    WriteFile(Installed(QStringLiteral("a.dll")), current);
    // The proxy of the last link test: the log names it, the password masked.
    WriteProxyIni(state_.PackageFolder + QStringLiteral("proxy.ini"),
                  {QString(), 0, QStringLiteral("bob"), QStringLiteral("s3cret")});
    for (const Kind kind : {Kind::ShellMain, Kind::CheckUpgrade}) {
        auto form = MakeForm(kind);
        EXPECT_TRUE(Run(*form));
    }
    EXPECT_EQ(ChunkRequestCount(), 0);
    const QString log = QString::fromUtf8(test::ReadFile(UpgradeLogPath));
    const QStringList lines = log.split(u'\n');
    const auto logged = [&](const QString& text) {
        return std::any_of(lines.begin(), lines.end(), [&](const QString& line) {
            return line.trimmed().endsWith(u'\t' + text);
        });
    };
    EXPECT_TRUE(logged(QStringLiteral("proxy Username:bob"))) << log.toStdString();
    EXPECT_TRUE(logged(QStringLiteral("proxy Password :******")));
    EXPECT_FALSE(log.contains(QStringLiteral("s3cret")));
    EXPECT_EQ(log.count(QStringLiteral("proxy server:")), 1);  // the main form's only
    EXPECT_FALSE(QFileInfo::exists(state_.PackageFolder + QStringLiteral("dwdownloadtmp")));
    EXPECT_TRUE(QFileInfo(state_.PackageFolder + QStringLiteral("downloadtmp")).isDir());
}

// Cancel while the second chunk is on its way: the old file stays, the partial file and its
// ".orz" record too, and the next run asks only for what is missing.
TEST_F(DownloadFormsTest, CancelDuringAChunkKeepsTheOldFileAndTheNextRunResumes) {
    const QByteArray fresh = Content(2 * ChunkSize + 100, 5);
    List(QStringLiteral("big.bin"), fresh);
    WriteFile(Installed(QStringLiteral("big.bin")), "old");
    // Cancel once the first chunk is on the bar and the second one is held by the cloud.
    std::atomic<bool> stalled{false};
    bool shown = false, clicked = false;
    Recording<TShellMainForm> form(state_);
    const auto cancelWhenBoth = [&] {
        if (shown && stalled && !clicked) {
            clicked = true;
            form.btnStop()->click();
        }
    };
    form.afterFileName = [&] {
        shown = true;
        cancelWhenBoth();
    };
    cloud_.SetRequestLog([&](const cloud::CloudRequest& request) {
        if (request.Param("filepos") != QByteArray::number(ChunkSize) || stalled.exchange(true))
            return;
        // Only this chunk is held: a chunk asked for beside it must not take the stall.
        cloud_.AddFault(
            {CloudFault::Kind::Stall, QStringLiteral("fileupgrade.jsp"), 0, 1, ChunkSize});
        QMetaObject::invokeMethod(&form, cancelWhenBoth, Qt::QueuedConnection);
    });
    EXPECT_FALSE(Run(form));
    cloud_.ReleaseStalls();
    cloud_.SetRequestLog(nullptr);

    const QString temp = state_.PackageFolder + QStringLiteral("downloadtmp/big.bin");
    EXPECT_EQ(test::ReadFile(Installed(QStringLiteral("big.bin"))), "old");
    // Whole chunks from the start, at least the first, never the whole file.
    const QByteArray partial = test::ReadFile(temp);
    EXPECT_EQ(partial.size() % ChunkSize, 0);
    EXPECT_GE(partial.size(), ChunkSize);
    EXPECT_LT(partial.size(), fresh.size());
    EXPECT_EQ(partial, fresh.left(partial.size()));
    EXPECT_TRUE(QFileInfo::exists(temp + QStringLiteral(".orz")));
    // Cancelled inside the request, or between two chunks when the click came first.
    const QStringList cancelTexts{
        LangText(51, {QStringLiteral("big.bin"), QStringLiteral("cancel by hand!\r")}) +
            QStringLiteral("\r\n"),
        LangText(51, {QStringLiteral("big.bin"), LoadLangStr(60)}) + QStringLiteral("\r\n")};
    EXPECT_TRUE(cancelTexts.contains(state_.UpgradeErrorText))
        << state_.UpgradeErrorText.toStdString();
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(boxes_.shown[0].text, LoadLangStr(60));

    cloud_.ClearRequests();
    Recording<TShellMainForm> again(state_);
    ASSERT_TRUE(Run(again)) << state_.UpgradeErrorText.toStdString();
    QList<qint64> rest;
    for (qint64 position = partial.size(); position < fresh.size(); position += ChunkSize)
        rest << position;
    EXPECT_EQ(ChunkRequests(QStringLiteral("big.bin")), rest);
    EXPECT_EQ(test::ReadFile(Installed(QStringLiteral("big.bin"))), fresh);
    EXPECT_FALSE(QFileInfo::exists(temp + QStringLiteral(".orz")));
}

// The cloud changes a byte of the second file: neither form installs anything, not even
// the package that arrived intact before it, and the error names the CRC-32s.
class WrongBytesTest : public DownloadFormsTest, public ::testing::WithParamInterface<Kind> {};

TEST_P(WrongBytesTest, InstallsNothingAndReportsTheCrc) {
    const QByteArray inner = Content(700, 6);
    const QString zipPath = dir_.filePath(QStringLiteral("pkg.zip"));
    ASSERT_TRUE(test::WriteZip(zipPath, {{QStringLiteral("inner.txt"), inner}}));
    List(QStringLiteral("pkg.zip"), test::ReadFile(zipPath), true);
    const QByteArray good = Content(4000, 7);
    List(QStringLiteral("b.dll"), good);
    cloud_.SetRequestLog([&](const cloud::CloudRequest& request) {
        if (request.Param("tmpfilename") == "b.dll")
            cloud_.AddFault(
                {CloudFault::Kind::WrongBytes, QStringLiteral("fileupgrade.jsp"), 0, 1});
    });
    auto form = MakeForm(GetParam());
    EXPECT_FALSE(Run(*form));
    cloud_.SetRequestLog(nullptr);

    QByteArray corrupted = good;
    corrupted[0] = char(corrupted[0] ^ 0x5A);
    const QString temp = form->Engine().TempFolder() + QStringLiteral("b.dll");
    const QString text =
        LangText(51, {QStringLiteral("b.dll"),
                      LangText(49, {temp, QString::number(Crc(good)), Crc(corrupted)})});
    EXPECT_EQ(state_.UpgradeErrorText, text + QStringLiteral("\r\n"));
    EXPECT_FALSE(QFileInfo::exists(Installed(QStringLiteral("inner.txt"))));
    EXPECT_FALSE(QFileInfo::exists(Installed(QStringLiteral("pkg.zip"))));
    EXPECT_FALSE(QFileInfo::exists(Installed(QStringLiteral("b.dll"))));
    EXPECT_TRUE(test::ReadFile(UpgradeLogPath).contains(text.toUtf8()));
    if (GetParam() == Kind::ShellMain) {
        ASSERT_EQ(boxes_.shown.size(), 1u);
        EXPECT_EQ(boxes_.shown[0].text, text);
        EXPECT_FALSE(QFileInfo::exists(temp));
    } else {
        EXPECT_TRUE(boxes_.shown.empty());
        EXPECT_TRUE(QFileInfo::exists(temp));  // the folder stays after an error
    }
}

INSTANTIATE_TEST_SUITE_P(BothForms, WrongBytesTest,
                         ::testing::Values(Kind::ShellMain, Kind::CheckUpgrade));

// Presses and releases the left mouse button over the button's middle.
void ClickWithMouse(QPushButton* button) {
    const QPointF at = QRectF(button->rect()).center();
    const QPointF global = button->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(button, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(button, &release);
}

class BothFormsTest : public DownloadFormsTest, public ::testing::WithParamInterface<Kind> {
  protected:
    std::function<void()>& AfterFileName(DownloadForm& form) {
        return GetParam() == Kind::ShellMain ? As<TShellMainForm>(form).afterFileName
                                             : As<TCheckUpgradeForm>(form).afterFileName;
    }
};

// Cancel pressed while the last chunk of the last file comes in: the download completes, but
// the stop wins over the install.
TEST_P(BothFormsTest, CancelDuringTheLastFileInstallsNothing) {
    List(QStringLiteral("a.dll"), Content(1000, 9));
    WriteFile(Installed(QStringLiteral("a.dll")), "old");
    auto form = MakeForm(GetParam());
    bool clicked = false;
    AfterFileName(*form) = [&] {
        if (clicked) return;
        clicked = true;
        ClickWithMouse(form->btnStop());
    };
    EXPECT_FALSE(Run(*form));
    EXPECT_TRUE(clicked);
    EXPECT_EQ(test::ReadFile(Installed(QStringLiteral("a.dll"))), "old");
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(boxes_.shown[0].text, LoadLangStr(60));
}

// The forms ask for nothing at a server off the allow-list, however the package updater set
// it: the file fails with the refusal and nothing is installed.
TEST_P(BothFormsTest, ServerOffTheAllowListIsNeverAsked) {
    List(QStringLiteral("a.dll"), Content(1000, 9));
    WriteFile(Installed(QStringLiteral("a.dll")), "old");
    const QString hostPort = QStringLiteral("127.0.0.1:%1").arg(cloud_.port());
    const struct {
        const char* allowed;
        QString server;
    } cases[] = {
        {"allowed.test", QStringLiteral("http://") + hostPort},
        {"allowed.test", QStringLiteral("http://allowed.test:1@") + hostPort + u'/'},
        {"127.0.0.1", QStringLiteral("http://") + hostPort + QStringLiteral("\r\nHost: other/")},
    };
    for (const auto& c : cases) {
        test::WriteSettings({QStringLiteral("cloud/allowed_hosts=") + QLatin1String(c.allowed)});
        state_.PackageServerUrl = c.server;
        auto form = MakeForm(GetParam());
        EXPECT_FALSE(Run(*form)) << c.server.toStdString();
        EXPECT_TRUE(
            state_.UpgradeErrorText.contains(QStringLiteral("服务器地址不在允许的主机列表中")))
            << state_.UpgradeErrorText.toStdString();
    }
    test::WriteSettings({});
    EXPECT_EQ(ChunkRequestCount(), 0);
    EXPECT_EQ(test::ReadFile(Installed(QStringLiteral("a.dll"))), "old");
}

// The second of two packages has a file in use and the person cancels the dialog: the first
// package, ready before it, is not installed either.
TEST_P(BothFormsTest, FileInUseCancelledInstallsNoPackage) {
    const QString first = dir_.filePath(QStringLiteral("first.zip"));
    const QString second = dir_.filePath(QStringLiteral("second.zip"));
    ASSERT_TRUE(test::WriteZip(first, {{QStringLiteral("a.txt"), "new alpha"}}));
    ASSERT_TRUE(test::WriteZip(second, {{QStringLiteral("b.txt"), "new beta"}}));
    List(QStringLiteral("first.zip"), test::ReadFile(first), true);
    List(QStringLiteral("second.zip"), test::ReadFile(second), true);
    WriteFile(Installed(QStringLiteral("a.txt")), "old alpha");
    WriteFile(Installed(QStringLiteral("b.txt")), "old beta");
    test::FileHolder holder(Installed(QStringLiteral("b.txt")));
    ASSERT_TRUE(holder.ok());
    test::ScriptedUseAppUi dialog([](UseAppForm&) { return false; });
    auto form = MakeForm(GetParam());
    EXPECT_FALSE(Run(*form));
    EXPECT_EQ(dialog.shownFor, QStringList{Installed(QStringLiteral("b.txt"))});
    EXPECT_EQ(test::ReadFile(Installed(QStringLiteral("a.txt"))), "old alpha")
        << test::ReadFile(UpgradeLogPath).toStdString();
    EXPECT_EQ(test::ReadFile(Installed(QStringLiteral("b.txt"))), "old beta");
    EXPECT_FALSE(QFile::exists(Installed(QStringLiteral("first.zip"))));
    EXPECT_FALSE(QFile::exists(Installed(QStringLiteral("second.zip"))));
}

// A file name longer than its label keeps both ends, with "…" between them.
TEST_P(BothFormsTest, LongFileNameIsElided) {
    const QString name = QStringLiteral("a-") + QString(150, u'n') + QStringLiteral("-z.dll");
    List(name, Content(500, 10));
    auto form = MakeForm(GetParam());
    QStringList shown;
    AfterFileName(*form) = [&] { shown << form->lblFileName()->text(); };
    ASSERT_TRUE(Run(*form)) << state_.UpgradeErrorText.toStdString();
    ASSERT_FALSE(shown.isEmpty());
    const QFontMetrics metrics(form->lblFileName()->font());
    for (const QString& text : shown) {
        EXPECT_TRUE(text.contains(QChar(0x2026))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("-z.dll"))) << text.toStdString();
        EXPECT_LE(metrics.horizontalAdvance(text), form->lblFileName()->width());
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, BothFormsTest,
                         ::testing::Values(Kind::ShellMain, Kind::CheckUpgrade));

TEST_F(DownloadFormsTest, AServerNameLeavingItsFolderIsNeverFetchedNorWritten) {
    for (const QString& name : {QStringLiteral("..\\evil.dll"), QStringLiteral("/tmp/evil.dll")}) {
        state_.PackageFileList.clear();
        TUpgradeFile record;
        record.DocName = name;
        record.FileSize = 3;
        record.Crc = Crc("bad");
        state_.PackageFileList << record;
        Recording<TShellMainForm> form(state_);
        EXPECT_FALSE(Run(form)) << name.toStdString();
        EXPECT_TRUE(state_.UpgradeErrorText.startsWith(LangText(51, {name, QString()})))
            << state_.UpgradeErrorText.toStdString();
    }
    EXPECT_EQ(ChunkRequestCount(), 0);
    EXPECT_FALSE(QFileInfo::exists(state_.MakerFolder + QStringLiteral("evil.dll")));
    EXPECT_FALSE(QFileInfo::exists(state_.PackageFolder + QStringLiteral("evil.dll")));
}

TEST_F(DownloadFormsTest, UnZipFilesUnpacksInstalledPackagesButNotThePackageDll) {
    const auto zip = [&](const QString& name, const QString& entry) {
        EXPECT_TRUE(test::WriteZip(Installed(name), {{entry, entry.toUtf8()}}));
        TUpgradeFile record;
        record.DocName = name;
        record.LocalPath = Installed(name);
        return record;
    };
    TUpgradeFileList files{zip(QStringLiteral("app.zip"), QStringLiteral("app.txt")),
                           zip(QStringLiteral("pkg.zip"), QStringLiteral("pkg.txt")),
                           zip(QStringLiteral("sys.zip"), QStringLiteral("sys.txt"))};
    files[1].RegType = 5;
    files[2].RegType = 10;
    TUpgradeFile missing;
    missing.LocalPath = Installed(QStringLiteral("missing.zip"));
    files.insert(0, missing);
    TShellMainForm form(state_);
    form.UnZipFiles(files);
    EXPECT_EQ(test::ReadFile(Installed(QStringLiteral("app.txt"))), "app.txt");
    EXPECT_FALSE(QFileInfo::exists(Installed(QStringLiteral("pkg.txt"))));
    EXPECT_EQ(test::ReadFile(state_.SystemFolder + QStringLiteral("sys.txt")), "sys.txt");
    EXPECT_EQ(state_.UpgradeErrorText, QString());
}

// Both forms on a real X server in the middle of a download; the pictures are saved in the
// test program's folder.
constexpr char kShotVariable[] = "PORTLEX_DOWNLOAD_FORM_SHOT";
constexpr char kShotTest[] = "DownloadFormsTest.RenderMidDownloadOnAnXServer";

TEST_F(DownloadFormsTest, RenderMidDownloadOnAnXServer) {
    if (!qEnvironmentVariableIsEmpty(kShotVariable)) {
        SaveMidDownloadShots(qEnvironmentVariable(kShotVariable));
        return;
    }
    const test::XvfbServer* x = test::SharedXvfb();
    if (x == nullptr) GTEST_SKIP() << "no Xvfb on this machine";
    const QString folder = QCoreApplication::applicationDirPath();
    const QString shots[] = {folder + QStringLiteral("/download_form_shell_main.png"),
                             folder + QStringLiteral("/download_form_check_upgrade.png")};
    for (const QString& shot : shots) QFile::remove(shot);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QString::fromLatin1(kShotVariable), folder);
    // The X platform plugin leaves an allocation behind that the leak checker cannot place;
    // the forms' own code runs under the checker in the tests above.
    const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       asan + (asan.isEmpty() ? "" : ":") + QStringLiteral("detect_leaks=0"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("-display"), x->display(),
                 QStringLiteral("--gtest_filter=") + QLatin1String(kShotTest)});
    ASSERT_TRUE(child.waitForFinished(90000));
    const QByteArray output = child.readAll();
    ASSERT_EQ(child.exitCode(), 0) << output.toStdString();

    const QSize sizes[] = {{343, 167}, {338, 114}};
    const QRect bars[] = {{66, 84, 266, 16}, {62, 70, 267, 16}};
    for (int i = 0; i < 2; ++i) {
        const QImage image(shots[i]);
        ASSERT_FALSE(image.isNull()) << shots[i].toStdString() << output.toStdString();
        EXPECT_EQ(image.size(), sizes[i]);
        // The hint, file name and rate labels carry text.
        int dark = 0;
        for (int y = 0; y < 60; ++y)
            for (int x2 = 60; x2 < 330; ++x2) dark += qGray(image.pixel(x2, y)) < 110;
        EXPECT_GT(dark, 100) << shots[i].toStdString();
        // A third of the file has arrived: the bar is filled at its left end only.
        const QPoint middle = bars[i].center();
        const QRgb done = image.pixel(bars[i].left() + 20, middle.y());
        const QRgb open = image.pixel(bars[i].right() - 20, middle.y());
        EXPECT_GT(std::abs(qGray(done) - qGray(open)) + std::abs(qBlue(done) - qBlue(open)), 40)
            << shots[i].toStdString();
    }
}

}  // namespace
}  // namespace portlex
