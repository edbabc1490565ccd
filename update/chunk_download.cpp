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
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "foundation/diagnostic_dump.h"
#include "foundation/error.h"
#include "foundation/exception_text.h"
#include "foundation/http_errors.h"
#include "platform/code_page.h"
#include "platform/tcp_socket.h"
#include "platform/user_folders.h"
#include "platform/write_all.h"
#include "update/lang_strings.h"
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

void RunDownload(TDownloadFrontEnd& frontEnd, const QString& serverUrl, const QString& docName,
                 bool useBookkeeping, qint64 fileSize, const QString& tempPath,
                 const Bookkeeping& book) {
    const bool resume = useBookkeeping && book.resume();
    // A partial file that is not this download's, or that is longer than the file, is
    // started again.
    if (!resume || QFileInfo(tempPath).size() > fileSize) {
        if (!DeleteFileForce(tempPath))
            throw Error(QStringLiteral("Cannot delete file \"%1\"").arg(tempPath));
    }

    QFile file(tempPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        throw Error(
            QStringLiteral("Cannot create file \"%1\". %2").arg(tempPath, file.errorString()));
    }
    const qint64 startPosition = frontEnd.ProgressPosition();
    const BusyCursor busy(frontEnd);
    if (file.size() == fileSize) return;
    if (useBookkeeping && book.begin) book.begin();

    // Each chunk goes to the file on a helper thread while the next one is asked for; the two
    // answer buffers take turns. `held` counts the bytes on disk and in the running append.
    qint64 held = file.size();
    QByteArray buffers[2];
    int current = 0;
    ChunkAppender appender(file.handle());
    const auto finishAppend = [&] {
        if (const int error = appender.Wait()) {
            throw Error(QStringLiteral("Cannot write file \"%1\". %2")
                            .arg(tempPath, qt_error_string(error)));
        }
    };
    int failures = 0;
    const QString fileLabel = QStringLiteral("文件名：") + NamePart(docName);
    for (;;) {
        try {
            if (frontEnd.CancelRequested) RaiseCancel(book, useBookkeeping);
            QByteArray& answer = buffers[current];
            answer.resize(0);
            const qint64 wanted = qMin<qint64>(fileSize - held, ChunkSize);
            frontEnd.RateLastPosition = frontEnd.ProgressPosition();
            GetChunk(frontEnd, GetDownloadUrl(serverUrl, docName, held), answer);
            // The status first, so that an error answer of the server reaches the user.
            if (!answer.isEmpty() && answer[0] != '\0') SkipResponseStatus(answer);
            if (answer.size() != wanted + 1) {
                WriteDiagnosticDump(QStringLiteral("getfile.err"), answer);
                throw Error(FormatText(
                    QStringLiteral("%d:%d\r%s"),
                    {wanted, qint64(answer.size() - 1), QStringLiteral("download file error!")}));
            }
            finishAppend();
            appender.Start(answer.constData() + 1, wanted);
            current ^= 1;
            held += wanted;

            frontEnd.SetProgressPosition(startPosition + held);
            frontEnd.SetHintText(FormatText(
                frontEnd.ProgressFormat(),
                {frontEnd.ProgressPosition() / 1024.0, frontEnd.ProgressMaximum() / 1024.0}));
            frontEnd.ShowFileName(fileLabel);
            ShowRate(frontEnd);
            if (held == fileSize) {
                finishAppend();
                break;
            }
            if (frontEnd.CancelRequested) RaiseCancel(book, useBookkeeping);
            frontEnd.ProcessMessages();
        } catch (const Error&) {
            appender.Wait();  // the file's size tells what arrived
            held = file.size();
            ++failures;
            if (frontEnd.CancelRequested || failures >= kMaxAttempts) throw;
        }
    }
    if (useBookkeeping && book.end) book.end();
}

// The ".orz" file: "[info]" with "filesize" and "crc".
struct OrzInfo {
    qint64 fileSize = -1;
    qint32 crc = 0;
    bool ok = false;
};

OrzInfo ReadOrz(const QString& path) {
    OrzInfo info;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return info;
    bool inInfo = false, haveSize = false, haveCrc = false;
    for (const QByteArray& raw : file.read(64 * 1024).split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            inInfo = line.compare("[info]", Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (!inInfo || equals < 0) continue;
        const QByteArray key = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed();
        if (key.compare("filesize", Qt::CaseInsensitive) == 0) {
            info.fileSize = value.toLongLong(&haveSize);
        } else if (key.compare("crc", Qt::CaseInsensitive) == 0) {
            info.crc = value.toInt(&haveCrc);
        }
    }
    info.ok = haveSize && haveCrc;
    return info;
}

void WriteOrz(const QString& path, qint64 fileSize, qint32 crc) {
    QFile file(path);
    const QByteArray text = "[info]\r\nfilesize=" + QByteArray::number(fileSize) +
                            "\r\ncrc=" + QByteArray::number(crc) + "\r\n";
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        throw Error(QStringLiteral("Unable to write to %1").arg(path));
}

}  // namespace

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

void GetChunk(TDownloadFrontEnd& frontEnd, const QString& url, QByteArray& answer) {
    QString error;
    try {
        QBuffer device(&answer);
        device.open(QIODevice::WriteOnly);
        frontEnd.Http().Get(url, &device);
        device.close();
        StripResponseFrame(answer, error);
    } catch (const StreamError&) {
        error += QStringLiteral("error,internet is down!\r");
    } catch (const std::exception& e) {
        if (frontEnd.CancelRequested) {
            error += QStringLiteral("cancel by hand!\r");
        } else {
            const auto* protocol = dynamic_cast<const HttpProtocolError*>(&e);
            const int code =
                protocol != nullptr ? protocol->replyCode() : frontEnd.Http().ResponseCode();
            error += code == 407 ? QStringLiteral("error,proxy config is wrong!\r")
                                 : QStringLiteral("error,internet is down!\r");
            error += ExceptionText(e);
            frontEnd.Http().Disconnect();
        }
    }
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
