#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

#include "foundation/http_client.h"
#include "platform/settings.h"

// The chunked download of update files: every file comes from the server page
// "fileupgrade.jsp" in chunks of `ChunkSize` bytes, one GET per chunk, each answer framed by
// 0x03 bytes and starting with a status byte. A partial file is resumed when its
// bookkeeping (a registry value or a ".orz" file beside it) matches.
namespace portlex {

inline constexpr qint32 ChunkSize = 307200;
// The longest answer to one chunk request: the chunk asked for (every request asks for
// ChunkSize bytes), its status byte, the start flag, the flag byte and the end flag, and
// room for the lead and trail a page may print around them (64 KiB together).
inline constexpr qint64 kChunkLeadAndTrailBytes = 64 * 1024;
inline constexpr qint64 kMaxChunkAnswerBytes = ChunkSize + 4 + kChunkLeadAndTrailBytes;

// The most chunk requests a download keeps in flight at once (the window grows up to it from
// what the download measures, chunk_window.h); 1 asks for one chunk after the other on the
// front end's own client. Each chunk in flight may hold one answer (at most kMaxChunkAnswerBytes)
// in memory.
inline constexpr platform::SettingKey kChunksInFlight{"update/chunks_in_flight", "32"};
inline constexpr int kMaxChunksInFlight = 64;

class ChunkFetchers;

// HKEY_CURRENT_USER key of the registry bookkeeping: one value per file, named by its
// temporary path.
inline constexpr char kResumeRegistryKey[] = "Software\\Tavrel\\UpgradeFiles";

// What a download window lends the download: its HTTP client, progress bar and labels, and
// the state it shares with it. One download at a time per front end.
class TDownloadFrontEnd {
  public:
    TDownloadFrontEnd();
    virtual ~TDownloadFrontEnd();
    TDownloadFrontEnd(const TDownloadFrontEnd&) = delete;
    TDownloadFrontEnd& operator=(const TDownloadFrontEnd&) = delete;

    // Set by the cancel button (which also disconnects the client), cleared when the front
    // end starts its work.
    bool CancelRequested = false;
    // Progress position and tick count (ms) at the last rate update; the front end sets
    // both when it starts a file.
    qint64 RateLastPosition = 0;
    qint64 RateLastTick = 0;
    // From kChunksInFlight: the cap of the chunks in flight; with more than 1, helper threads
    // with clients configured like Http() fetch the chunks, and the waits between them run
    // Http()'s idle hook.
    int ChunksInFlight;

    virtual TNewIDHttp& Http() = 0;
    virtual qint64 ProgressPosition() const = 0;
    virtual void SetProgressPosition(qint64 position) = 0;
    virtual qint64 ProgressMaximum() const = 0;
    virtual void SetHintText(const QString& text) = 0;
    // Shows the file-name label with this text.
    virtual void ShowFileName(const QString& text) = 0;
    virtual void SetRateText(const QString& text) = 0;
    // The hour-glass while a file downloads; the default sets the application's cursor.
    virtual void SetBusyCursor(bool busy);
    // Lets the window repaint and take clicks between chunks.
    virtual void ProcessMessages();
    // Milliseconds of a monotonic clock.
    virtual qint64 TickCount() const;
    // The rate text (one "%.2n" in KB per second) and the progress text (two "%.1n" in KB);
    // by default messages 7 and 54 of the bilingual table.
    virtual QString RateFormat() const;
    virtual QString ProgressFormat() const;

    // The helper threads of this front end's downloads, made on first use and kept (with
    // their open connections) from file to file; none when no thread can be started.
    ChunkFetchers* Fetchers(int count);

  private:
    std::unique_ptr<ChunkFetchers> fetchers_;
};

// "<server>/jsp/fileupgrade.jsp?classid=file&action=download&tmpfilename=<name>&filepos=<pos>
// &packagesize=307200"; "/" is added to the server URL when missing, and the name (in the
// legacy code page) is percent-encoded.
QString GetDownloadUrl(const QString& serverUrl, const QString& fileName, qint64 filePos);

// True when the chunk addresses below `serverUrl` name a host of the allow-list, read as the
// HTTP client reads them (IsAllowedAddress). The name and the position go into the query,
// percent-encoded, so they cannot change where a chunk request goes.
bool IsAllowedDownloadServer(const QString& serverUrl);

// "服务器地址不在允许的主机列表中：" and the address on one line.
QString RefusedServerText(const QString& address);

// Unframes an answer in place: the payload lies between the first 0x03 plus one flag byte
// and the last 0x03 (empty when there is no such end). An empty answer or one without 0x03
// sets the error text and stays as it is; the second is also dumped to "NoHead.data" in the
// diagnostics folder.
void StripResponseFrame(QByteArray& answer, QString& errorText);

// Raises Error when the chunk's status byte is not 0: the server's text (the rest of the
// chunk, legacy code page), or "No data returned!\r" for an empty chunk.
void SkipResponseStatus(const QByteArray& chunk);

// One GET of one chunk into `answer` (emptied by the caller), unframed. Raises Error with the
// collected text: the unframing error; after a failed request "cancel by hand!\r" when the
// front end was cancelled, else "error,proxy config is wrong!\r" (after a 407) or
// "error,internet is down!\r" followed by the client's message, and the client is
// disconnected.
void GetChunk(TDownloadFrontEnd& frontEnd, const QString& url, QByteArray& answer);
// The request half of GetChunk on any client: the collected error text of a failed GET
// (`cancelled` tells whether it was cancelled by hand), empty when the answer is in
// `answer`, still framed. An answer longer than kMaxChunkAnswerBytes fails when it gets
// there; the client's own bound is back as it was afterwards.
QString RequestChunk(TNewIDHttp& http, const std::function<bool()>& cancelled, const QString& url,
                     QByteArray& answer);

// Fetches the whole file into `tempPath`, resuming a partial file whose bookkeeping matches:
// the registry variant keeps `resumeKey` (an empty key always restarts), the INI variant a
// ".orz" file with the expected size and CRC. A failed chunk is asked for again at once, up
// to six attempts per file; a cancel leaves at once. Several chunks may be in flight (a
// ChunkWindow, at most ChunksInFlight), never further ahead of the file's end than the window
// is wide; they are written in order, so the partial file only ever holds the bytes from its
// start without a gap. Every chunk address is checked as composed before it is asked for: one
// off the allow-list raises RefusedServerText at once, before the temporary file is touched.
// Raises Error with the last error's text; the caller checks size and CRC of the finished
// file.
void DownloadFile(TDownloadFrontEnd& frontEnd, const QString& serverUrl, const QString& docName,
                  bool useBookkeeping, qint64 fileSize, const QString& resumeKey,
                  const QString& tempPath);
void DownloadFile(TDownloadFrontEnd& frontEnd, const QString& serverUrl, const QString& docName,
                  bool useBookkeeping, qint32 crc, qint64 fileSize, const QString& tempPath);

// Updates the rate label from the progress since the last update.
void ShowRate(TDownloadFrontEnd& frontEnd);

}  // namespace portlex
