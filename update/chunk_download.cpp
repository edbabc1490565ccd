#include "update/chunk_download.h"

#include <fcntl.h>
#include <unistd.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QCursor>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/diagnostic_dump.h"
#include "foundation/error.h"
#include "foundation/exception_text.h"
#include "foundation/http_errors.h"
#include "foundation/url_address.h"
#include "platform/code_page.h"
#include "platform/tcp_socket.h"
#include "platform/user_folders.h"
#include "platform/write_all.h"
#include "update/chunk_fetchers.h"
#include "update/chunk_window.h"
#include "update/lang_strings.h"
#include "update/resume_file.h"
#include "update/update_file_helpers.h"
#include "update/update_registry.h"
#include "update/update_text_helpers.h"
#include "update/upgrade_log.h"

namespace portlex {
namespace {

constexpr char kMarker = '\x03';
constexpr int kMaxAttempts = 6;  // per file

// The file-name part of a server name, which may use "\" or "/" for sub-folders.
QString NamePart(const QString& docName) {
    return docName.mid(qMax(docName.lastIndexOf(u'\\'), docName.lastIndexOf(u'/')) + 1);
}

class BusyCursor {
  public:
    explicit BusyCursor(TDownloadFrontEnd& frontEnd) : frontEnd_(frontEnd) {
        frontEnd_.SetBusyCursor(true);
    }
    ~BusyCursor() { frontEnd_.SetBusyCursor(false); }

  private:
    TDownloadFrontEnd& frontEnd_;
};

// Appends one block at a time to a file on a thread of its own. The caller keeps the bytes
// and leaves the file alone until Wait() has returned.
class ChunkAppender {
  public:
    explicit ChunkAppender(int fd) : fd_(fd) {}
    ~ChunkAppender() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    ChunkAppender(const ChunkAppender&) = delete;
    ChunkAppender& operator=(const ChunkAppender&) = delete;

    void Start(const char* data, qint64 size) {
        if (!thread_.joinable()) {
            try {
                thread_ = std::thread([this] { Run(); });
            } catch (const std::system_error&) {
                error_ = platform::WriteAll(fd_, data, size);  // no thread to spare: append here
                return;
            }
        }
        {
            std::lock_guard lock(mutex_);
            data_ = data;
            size_ = size;
            busy_ = true;
        }
        changed_.notify_all();
    }

    // Waits for the append; its error number, 0 when it went through or none ran.
    int Wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !busy_; });
        return std::exchange(error_, 0);
    }

  private:
    void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return busy_ || stopping_; });
            if (!busy_) return;
            lock.unlock();
            const int error = platform::WriteAll(fd_, data_, size_);
            lock.lock();
            error_ = error;
            busy_ = false;
            changed_.notify_all();
        }
    }

    const int fd_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    const char* data_ = nullptr;
    qint64 size_ = 0;
    bool busy_ = false;
    bool stopping_ = false;
    int error_ = 0;
};

// How one variant keeps its bookkeeping.
struct Bookkeeping {
    std::function<bool()> resume;  // true: the partial file belongs to this download
    std::function<void()> begin;   // before the first chunk
    std::function<void()> cancelled;
    std::function<void()> end;  // after the last chunk
};

[[noreturn]] void RaiseCancel(const Bookkeeping& book, bool useBookkeeping) {
    if (useBookkeeping && book.cancelled) book.cancelled();
    throw Error(LoadLangStr(60));
}

// The address of a chunk, refused when the HTTP client would take it to a host off the
// allow-list.
QString AllowedChunkUrl(const QString& serverUrl, const QString& docName, qint64 position) {
    const QString url = GetDownloadUrl(serverUrl, docName, position);
    if (IsAllowedAddress(url)) return url;
    WriteUpgradeLog(QStringLiteral("refused download address:") + OneLine(url));
    throw Error(RefusedServerText(url));
}

qint64 ChunkLength(qint64 fileSize, qint64 position) {
    return qMin<qint64>(fileSize - position, ChunkSize);
}

// Where the chunks come from.
class ChunkSource {
  public:
    virtual ~ChunkSource() = default;
    virtual int Capacity() const = 0;
    virtual int InFlight() const = 0;
    virtual void Request(qint64 position, const QString& url, QByteArray buffer) = 0;
    // The next finished request; raises Error when the wait for it is cancelled.
    virtual FetchedChunk Next() = 0;
    // Forgets every request.
    virtual void Drop() = 0;
};

// One request at a time on the front end's own client, run when its answer is asked for.
class FrontEndSource final : public ChunkSource {
  public:
    explicit FrontEndSource(TDownloadFrontEnd& frontEnd) : frontEnd_(frontEnd) {}
    int Capacity() const override { return 1; }
    int InFlight() const override { return pending_ ? 1 : 0; }
    void Request(qint64 position, const QString& url, QByteArray buffer) override {
        pending_ = true;
        url_ = url;
        chunk_ = {position, std::move(buffer), false, {}, {}};
    }
    FetchedChunk Next() override {
        pending_ = false;
        chunk_.answer.resize(0);
        chunk_.error = RequestChunk(
            frontEnd_.Http(), [this] { return frontEnd_.CancelRequested; }, url_, chunk_.answer);
        chunk_.failed = !chunk_.error.isEmpty();
        chunk_.finished = ChunkWindow::Clock::now();
        return std::move(chunk_);
    }
    void Drop() override { pending_ = false; }

  private:
    TDownloadFrontEnd& frontEnd_;
    bool pending_ = false;
    QString url_;
    FetchedChunk chunk_;
};

// Several requests at once on the helper threads; while it waits for them, the front end's
// client runs its idle hook, so the window stays alive and the cancel button works.
class HelperSource final : public ChunkSource {
  public:
    HelperSource(TDownloadFrontEnd& frontEnd, ChunkFetchers& fetchers)
        : frontEnd_(frontEnd), fetchers_(fetchers) {
        fetchers_.Configure(frontEnd_.Http());
    }
    ~HelperSource() override { fetchers_.Drop(); }
    int Capacity() const override { return fetchers_.count(); }
    int InFlight() const override { return fetchers_.InFlight(); }
    void Request(qint64 position, const QString& url, QByteArray buffer) override {
        fetchers_.Request(position, url, std::move(buffer));
    }
    FetchedChunk Next() override {
        for (;;) {
            if (std::optional<FetchedChunk> chunk = fetchers_.Take(platform::TcpSocket::kSliceMs))
                return std::move(*chunk);
            frontEnd_.Http().RunIdleHook();
            if (frontEnd_.CancelRequested) throw Error(QStringLiteral("cancel by hand!\r"));
        }
    }
    void Drop() override { fetchers_.Drop(); }

  private:
    TDownloadFrontEnd& frontEnd_;
    ChunkFetchers& fetchers_;
};

// One call of DownloadFile: the temporary file, the chunks asked for and the ones that wait
// for their turn to be written.
class FileDownload {
  public:
    FileDownload(TDownloadFrontEnd& frontEnd, const QString& serverUrl, const QString& docName,
                 bool useBookkeeping, qint64 fileSize, const QString& tempPath,
                 const Bookkeeping& book)
        : frontEnd_(frontEnd),
          serverUrl_(serverUrl),
          docName_(docName),
          useBookkeeping_(useBookkeeping),
          fileSize_(fileSize),
          tempPath_(tempPath),
          book_(book),
          file_(tempPath),
          fileLabel_(QStringLiteral("文件名：") + NamePart(docName)),
          window_(qBound(1, frontEnd.ChunksInFlight, kMaxChunksInFlight)) {}

    void Run() {
        AllowedChunkUrl(serverUrl_, docName_, 0);
        OpenTemporaryFile();
        startPosition_ = frontEnd_.ProgressPosition();
        const BusyCursor busy(frontEnd_);
        if (file_.size() == fileSize_) return;
        if (useBookkeeping_ && book_.begin) book_.begin();
        held_ = next_ = file_.size();
        appender_.emplace(file_.handle());
        const int cap = qBound(1, frontEnd_.ChunksInFlight, kMaxChunksInFlight);
        ChunkFetchers* fetchers = cap > 1 ? frontEnd_.Fetchers(cap) : nullptr;
        if (fetchers != nullptr) {
            HelperSource source(frontEnd_, *fetchers);
            FetchChunks(source);
        } else {
            FrontEndSource source(frontEnd_);
            FetchChunks(source);
        }
        if (useBookkeeping_ && book_.end) book_.end();
    }

  private:
    // A partial file that is not this download's, or that is longer than the file, is
    // started again; otherwise new chunks are appended to it.
    void OpenTemporaryFile() {
        const bool resume = useBookkeeping_ && book_.resume();
        if (!resume || QFileInfo(tempPath_).size() > fileSize_) {
            if (!DeleteFileForce(tempPath_))
                throw Error(QStringLiteral("Cannot delete file \"%1\"").arg(tempPath_));
        }
        if (!file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
            throw Error(QStringLiteral("Cannot create file \"%1\". %2")
                            .arg(tempPath_, file_.errorString()));
        }
    }

    // Asks for chunks until the file is whole. A failed chunk is asked for again at once; a
    // failed write drops everything after the file's end and goes on from there.
    void FetchChunks(ChunkSource& source) {
        for (;;) {
            if (frontEnd_.CancelRequested) RaiseCancel(book_, useBookkeeping_);
            RequestChunks(source);
            FetchedChunk chunk = source.Next();
            if (!TakeAnswer(chunk)) continue;
            try {
                if (!WriteReadyChunks()) continue;
                if (held_ == fileSize_) FinishAppend();
            } catch (const Error&) {
                if (CountFailure()) throw;
                RestartFromDisk(source);
                continue;
            }
            ShowProgress();
            if (held_ == fileSize_) return;
            if (frontEnd_.CancelRequested) RaiseCancel(book_, useBookkeeping_);
            frontEnd_.ProcessMessages();
        }
    }

    // Fills the window up with the lowest chunks not yet asked for: first the ones to be
    // asked for again, then the next ones, never further ahead of the file's end than the
    // window is wide.
    void RequestChunks(ChunkSource& source) {
        const int width = qMin(window_.size(), source.Capacity());
        const qint64 end = held_ + qint64(width) * ChunkSize;
        while (source.InFlight() < width) {
            qint64 position;
            if (!again_.empty()) {
                position = *again_.begin();
                again_.erase(again_.begin());
            } else if (next_ < fileSize_ && next_ < end) {
                position = next_;
                next_ += ChunkLength(fileSize_, next_);
            } else {
                return;
            }
            frontEnd_.RateLastPosition = frontEnd_.ProgressPosition();
            window_.Sent(position, ChunkWindow::Clock::now());
            source.Request(position, AllowedChunkUrl(serverUrl_, docName_, position),
                           SpareBuffer());
        }
    }

    // Checks an answer and keeps it for its turn; false when it failed and is to be asked for
    // again. Raises the error when it ends the download.
    bool TakeAnswer(FetchedChunk& chunk) {
        if (chunk.failed) {
            window_.Forget(chunk.position);
        } else {
            window_.Delivered(chunk.position, chunk.answer.size(), chunk.finished);
        }
        try {
            if (chunk.failed) throw Error(chunk.error);
            QByteArray& answer = chunk.answer;
            QString error;
            StripResponseFrame(answer, error);
            if (!error.isEmpty()) throw Error(error);
            const qint64 wanted = ChunkLength(fileSize_, chunk.position);
            // The status first, so that an error answer of the server reaches the user.
            if (!answer.isEmpty() && answer[0] != '\0') SkipResponseStatus(answer);
            if (answer.size() != wanted + 1) {
                WriteDiagnosticDump(QStringLiteral("getfile.err"), answer);
                throw Error(FormatText(
                    QStringLiteral("%d:%d\r%s"),
                    {wanted, qint64(answer.size() - 1), QStringLiteral("download file error!")}));
            }
        } catch (const Error&) {
            if (CountFailure()) throw;
            again_.insert(chunk.position);
            spare_.push_back(std::move(chunk.answer));
            return false;
        }
        ready_.emplace(chunk.position, std::move(chunk.answer));
        return true;
    }

    // Hands the chunks that continue the file to the appender; false when none does.
    bool WriteReadyChunks() {
        bool wrote = false;
        while (!ready_.empty() && ready_.begin()->first == held_) {
            QByteArray data = std::move(ready_.begin()->second);
            ready_.erase(ready_.begin());
            const qint64 wanted = ChunkLength(fileSize_, held_);
            FinishAppend();
            spare_.push_back(std::exchange(writing_, std::move(data)));
            appender_->Start(writing_.constData() + 1, wanted);
            held_ += wanted;
            wrote = true;
        }
        return wrote;
    }

    void FinishAppend() {
        if (const int error = appender_->Wait()) {
            throw Error(QStringLiteral("Cannot write file \"%1\". %2")
                            .arg(tempPath_, qt_error_string(error)));
        }
    }

    // After a failed write: the file's size tells what arrived.
    void RestartFromDisk(ChunkSource& source) {
        source.Drop();
        appender_->Wait();
        held_ = next_ = file_.size();
        ready_.clear();
        again_.clear();
        window_.ForgetAll();
    }

    // Counts a failed attempt; true when the error is to leave the download.
    bool CountFailure() {
        ++failures_;
        return frontEnd_.CancelRequested || failures_ >= kMaxAttempts;
    }

    void ShowProgress() {
        frontEnd_.SetProgressPosition(startPosition_ + held_);
        frontEnd_.SetHintText(FormatText(
            frontEnd_.ProgressFormat(),
            {frontEnd_.ProgressPosition() / 1024.0, frontEnd_.ProgressMaximum() / 1024.0}));
        frontEnd_.ShowFileName(fileLabel_);
        ShowRate(frontEnd_);
    }

    QByteArray SpareBuffer() {
        if (spare_.empty()) return {};
        QByteArray buffer = std::move(spare_.back());
        spare_.pop_back();
        return buffer;
    }

    TDownloadFrontEnd& frontEnd_;
    const QString& serverUrl_;
    const QString& docName_;
    const bool useBookkeeping_;
    const qint64 fileSize_;
    const QString& tempPath_;
    const Bookkeeping& book_;
    QFile file_;
    const QString fileLabel_;
    qint64 startPosition_ = 0;
    // Bytes on disk and in the running append, without a gap from the file's start.
    qint64 held_ = 0;
    qint64 next_ = 0;  // the first position never asked for
    int failures_ = 0;
    ChunkWindow window_;
    std::set<qint64> again_;                 // positions to ask for again
    std::map<qint64, QByteArray> ready_;     // checked answers that wait for their turn
    std::vector<QByteArray> spare_;          // answer buffers to fill again
    QByteArray writing_;                     // the answer in the running append
    std::optional<ChunkAppender> appender_;  // last: it stops before the bytes it writes go
};

void RunDownload(TDownloadFrontEnd& frontEnd, const QString& serverUrl, const QString& docName,
                 bool useBookkeeping, qint64 fileSize, const QString& tempPath,
                 const Bookkeeping& book) {
    // A negative size leaves no chunk to ask for and none to wait for.
    if (fileSize < 0)
        throw Error(QStringLiteral("文件'%1'的大小无效（%2），未下载！")
                        .arg(OneLine(docName))
                        .arg(fileSize));
    FileDownload(frontEnd, serverUrl, docName, useBookkeeping, fileSize, tempPath, book).Run();
}

}  // namespace

TDownloadFrontEnd::TDownloadFrontEnd() : ChunksInFlight(platform::SettingInt(kChunksInFlight)) {}

TDownloadFrontEnd::~TDownloadFrontEnd() = default;

ChunkFetchers* TDownloadFrontEnd::Fetchers(int count) {
    if (fetchers_ && fetchers_->count() == count) return fetchers_.get();
    fetchers_.reset();
    try {
        fetchers_ = std::make_unique<ChunkFetchers>(count);
    } catch (const std::system_error&) {
        // No threads to spare: one chunk after the other.
    }
    return fetchers_.get();
}

void TDownloadFrontEnd::SetBusyCursor(bool busy) {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return;
    if (busy) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    } else {
        QGuiApplication::restoreOverrideCursor();
    }
}

void TDownloadFrontEnd::ProcessMessages() { QCoreApplication::processEvents(); }

qint64 TDownloadFrontEnd::TickCount() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QString TDownloadFrontEnd::RateFormat() const { return LoadLangStr(7); }

QString TDownloadFrontEnd::ProgressFormat() const { return LoadLangStr(54); }

QString GetDownloadUrl(const QString& serverUrl, const QString& fileName, qint64 filePos) {
    return QStringLiteral(
               "%1jsp/fileupgrade.jsp?classid=file&action=download&tmpfilename=%2&filepos=%3"
               "&packagesize=%4")
        .arg(IncludeUrlSlash(serverUrl),
             QString::fromLatin1(platform::ToLegacy(fileName).toPercentEncoding()),
             QString::number(filePos), QString::number(ChunkSize));
}

bool IsAllowedDownloadServer(const QString& serverUrl) {
    return IsAllowedAddress(GetDownloadUrl(serverUrl, QString(), 0));
}

QString RefusedServerText(const QString& address) {
    return QStringLiteral("服务器地址不在允许的主机列表中：") + OneLine(address);
}

void StripResponseFrame(QByteArray& answer, QString& errorText) {
    if (answer.isEmpty()) {
        errorText = QStringLiteral("No data returned!\r");
        return;
    }
    const qsizetype first = answer.indexOf(kMarker);
    if (first < 0) {
        WriteDiagnosticDump(QStringLiteral("NoHead.data"), answer);
        errorText = QStringLiteral("No start-flag '\x03' of return data!\r");
        return;
    }
    const qsizetype start = first + 2;  // after the marker and the flag byte
    const qsizetype end = answer.lastIndexOf(kMarker);
    const qsizetype length = end >= start ? end - start : 0;
    // In place, so the buffer keeps its capacity for the next chunk.
    if (length > 0) std::memmove(answer.data(), answer.constData() + start, size_t(length));
    answer.resize(length);
}

void SkipResponseStatus(const QByteArray& chunk) {
    if (chunk.isEmpty()) throw Error(QStringLiteral("No data returned!\r"));
    if (chunk[0] != '\0') throw Error(platform::FromLegacy(chunk.mid(1)));
}

QString RequestChunk(TNewIDHttp& http, const std::function<bool()>& cancelled, const QString& url,
                     QByteArray& answer) {
    const ScopedMaxBodySize bound(http, kMaxChunkAnswerBytes);
    try {
        QBuffer device(&answer);
        device.open(QIODevice::WriteOnly);
        http.Get(url, &device);
        device.close();
    } catch (const StreamError&) {
        return QStringLiteral("error,internet is down!\r");
    } catch (const std::exception& e) {
        if (cancelled()) return QStringLiteral("cancel by hand!\r");
        const auto* protocol = dynamic_cast<const HttpProtocolError*>(&e);
        const int code = protocol != nullptr ? protocol->replyCode() : http.ResponseCode();
        QString error = code == 407 ? QStringLiteral("error,proxy config is wrong!\r")
                                    : QStringLiteral("error,internet is down!\r");
        error += ExceptionText(e);
        http.Disconnect();
        return error;
    }
    return {};
}

void GetChunk(TDownloadFrontEnd& frontEnd, const QString& url, QByteArray& answer) {
    QString error = RequestChunk(
        frontEnd.Http(), [&frontEnd] { return frontEnd.CancelRequested; }, url, answer);
    if (error.isEmpty()) StripResponseFrame(answer, error);
    if (!error.isEmpty()) throw Error(error);
}

void DownloadFile(TDownloadFrontEnd& frontEnd, const QString& serverUrl, const QString& docName,
                  bool useBookkeeping, qint64 fileSize, const QString& resumeKey,
                  const QString& tempPath) {
    const QString key = QLatin1String(kResumeRegistryKey);
    Bookkeeping book;
    book.resume = [&] {
        QString stored;
        ReadRegStr(kHKeyCurrentUser, key, tempPath, stored, true);
        return !resumeKey.isEmpty() && stored == resumeKey;
    };
    book.begin = [&] { WriteRegStr(kHKeyCurrentUser, key, tempPath, resumeKey); };
    book.end = [&] { DeleteRegVal(kHKeyCurrentUser, key, tempPath); };
    RunDownload(frontEnd, serverUrl, docName, useBookkeeping, fileSize, tempPath, book);
}

void DownloadFile(TDownloadFrontEnd& frontEnd, const QString& serverUrl, const QString& docName,
                  bool useBookkeeping, qint32 crc, qint64 fileSize, const QString& tempPath) {
    const QString orz = tempPath + QStringLiteral(".orz");
    Bookkeeping book;
    book.resume = [&] {
        const OrzInfo info = ReadOrz(orz);
        if (info.ok && info.fileSize == fileSize && info.crc == crc) return true;
        WriteOrz(orz, fileSize, crc);
        return false;
    };
    book.cancelled = [] { WriteUpgradeLog(QStringLiteral("user cancel ")); };
    book.end = [&] { DeleteFileForce(orz); };
    RunDownload(frontEnd, serverUrl, docName, useBookkeeping, fileSize, tempPath, book);
}

void ShowRate(TDownloadFrontEnd& frontEnd) {
    const qint64 position = frontEnd.ProgressPosition();
    if (position == frontEnd.RateLastPosition) return;
    const qint64 now = frontEnd.TickCount();
    qint64 elapsed = now - frontEnd.RateLastTick;
    if (elapsed == 0) elapsed = 1;
    const double rate =
        double(position - frontEnd.RateLastPosition) / double(elapsed) * 1000.0 / 1024.0;
    frontEnd.RateLastTick = now;
    frontEnd.RateLastPosition = position;
    frontEnd.SetRateText(FormatText(frontEnd.RateFormat(), {rate}));
}

}  // namespace portlex
