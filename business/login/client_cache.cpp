// The per-user client cache file of the login user: read before the login request, written
// when the answer sends lists anew.
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <new>
#include <utility>

#include "business/login/cache_serializer.h"
#include "business/login/login_settings.h"
#include "business/login/login_user.h"
#include "business/object_budget.h"
#include "business/sax_loader.h"
#include "foundation/error.h"
#include "foundation/file_helpers.h"
#include "foundation/logging.h"
#include "foundation/message_box.h"
#include "foundation/password_digest.h"
#include "platform/code_page.h"
#include "platform/file_replacement.h"
#include "platform/unique_fd.h"
#include "platform/user_folders.h"

namespace portlex {
namespace {

// The scrambled XML form: UTF-16 text with this added to every code unit; a file of it
// begins with the scrambled "<?".
constexpr char16_t kScrambleAddend = 7;
const QByteArray kScrambledMarker("\x43\x00\x46\x00", 4);
// The scrambled XML form, which this program never writes, is read up to this size.
constexpr qint64 kMaxScrambledFileBytes = qint64(256) << 20;
const QString kMoreMemoryThanThereIs =
    QStringLiteral("the file asks for more memory than there is");

QString ClientCacheLog() {
    return platform::DiagnosticsFolder() + QStringLiteral("/clientcache.log");
}

// The one bound of the binary form's size, for the writer and the reader: what the object
// budget admits, as for the memory its lists take, and no more than its length word counts.
qint64 MaxBinaryFileBytes() {
    return std::min<qint64>(platform::SettingBytes(kMaxAnswerObjectBytes),
                            qint64(4) + std::numeric_limits<qint32>::max());
}

// Creates the folder (0700) or narrows an existing one of this user to 0700.
bool EnsureCacheFolder(const QString& folder) {
    QString path = folder;
    while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
        info.st_uid == ::getuid() && (info.st_mode & 077) != 0) {
        ::chmod(native.constData(), 0700);
    }
    return platform::EnsurePrivateFolder(path);
}

// Reads `size` bytes from the start of the file into `bytes`.
bool ReadFrom(int fd, qsizetype size, QByteArray& bytes) {
    bytes.resize(size);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + done, size_t(bytes.size() - done), done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

// The file's bytes; false when it cannot be read as this user's own regular file, or is larger
// than its form is read.
bool ReadOwnFile(const QString& path, QByteArray& bytes, bool& missing) {
    missing = false;
    platform::UniqueFd fd(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
        missing = errno == ENOENT;
        return false;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid()) {
        return false;
    }
    QByteArray head;
    if (!ReadFrom(fd.get(), qsizetype(std::min<qint64>(info.st_size, 4)), head)) return false;
    const qint64 bound = head == kScrambledMarker ? kMaxScrambledFileBytes : MaxBinaryFileBytes();
    return info.st_size <= bound && ReadFrom(fd.get(), qsizetype(info.st_size), bytes);
}

// Parses the scrambled XML form. Each copy of the text is let go once the next is made: the
// file's bytes are unscrambled where they are, turned into UTF-8 and freed before the parse.
void ReadScrambledXml(TLoginUser& user, QByteArray bytes, quint8 kind) {
    const qsizetype units = bytes.size() / 2;
    char* raw = bytes.data();
    char16_t* text = reinterpret_cast<char16_t*>(raw);  // a byte array's data is aligned
    for (qsizetype i = 0; i < units; ++i) {
        const auto unit = quint16(quint8(raw[2 * i]) | (quint8(raw[2 * i + 1]) << 8));
        text[i] = char16_t(unit - kScrambleAddend);
    }
    QByteArray utf8 = QStringView(text, units).toUtf8();
    bytes = QByteArray();
    TXmlToBizObj(user, kind).Parse(utf8);
}

// Moves an unreadable cache file out of the way, so the next login writes a new one.
void SetAside(const QString& file) {
    const QString aside = file + QStringLiteral(".bad");
    if (::rename(QFile::encodeName(file).constData(), QFile::encodeName(aside).constData()) != 0) {
        DeleteFileSafe(file);
    }
}

}  // namespace

void TLoginUser::SetCachePaths() {
    QString folder = platform::SettingText(kClientCacheFolder);
    if (folder.isEmpty()) folder = platform::DataFolder() + QStringLiteral("/ClientCache");
    CacheFolder = folder.endsWith(u'/') ? folder : folder + u'/';
    CacheFile = CacheFolder + MD5Hex(platform::ToLegacy(UserId)) + QStringLiteral(".dat");
}

void TLoginUser::LoadClientCache(quint8 kind, bool skipCheck) {
    if (CacheFile.isEmpty()) SetCachePaths();
    if (!EnsureCacheFolder(CacheFolder)) return;
    QByteArray bytes;
    bool missing = false;
    if (!ReadOwnFile(CacheFile, bytes, missing)) {
        if (!missing) {
            AppendLogLine(ClientCacheLog(), CacheFile + QStringLiteral(" 不可读，已忽略"), true);
        }
        return;
    }
    if (bytes.isEmpty()) {
        AppendLogLine(ClientCacheLog(), CacheFile + QStringLiteral(" 的缓存文件大小为0"), true);
        if (!DeleteFileSafe(CacheFile)) {
            ShowMessageBox(QStringLiteral("缓存文件发生异常，程序又无法删除该文件，请手工删除该"
                                          "文件再重新登陆。"),
                           1, 1);
        }
        return;
    }
    if (CachedUser == nullptr) CachedUser = std::make_unique<TLoginUser>();
    if (bytes.startsWith(kScrambledMarker)) {
        QString failure;
        try {
            ReadScrambledXml(*CachedUser, std::exchange(bytes, QByteArray()), kind);
        } catch (const Error& error) {
            failure = error.text();
        } catch (const std::bad_alloc&) {
            failure = kMoreMemoryThanThereIs;
        }
        if (!failure.isEmpty()) {
            CachedUser.reset();
            ShowMessageBox(
                QStringLiteral("加载XML缓存失败，将重新获取登录数据。错误信息：\r\n") + failure, 1,
                1);
            AppendLogLine(CacheFolder + QStringLiteral("cache.log"),
                          QStringLiteral("saxReader.parse-") + failure, true);
            SetAside(CacheFile);
            return;
        }
    } else {
        QString damage;
        try {
            LoadUserCacheBinary(*CachedUser, bytes);
        } catch (const Error& error) {
            damage = error.text();
        } catch (const std::bad_alloc&) {
            damage = kMoreMemoryThanThereIs;
        }
        if (!damage.isEmpty()) {
            CachedUser.reset();
            AppendLogLine(ClientCacheLog(), CacheFile + QStringLiteral(": ") + damage, true);
            SetAside(CacheFile);
            return;
        }
    }
    if (!skipCheck && (CachedUser->ModOfSys == nullptr || CachedUser->ModOfSys->Count() == 0)) {
        AppendLogLine(ClientCacheLog(),
                      CacheFile + QStringLiteral(" 的缓存文件中的modofsys列表为空"), true);
        return;
    }
    if (ClientCacheOfSys == nullptr) ClientCacheOfSys = std::make_unique<TBizList>();
    ClearObjectList(ClientCacheOfSys.get());
    if (CachedUser->ClientCacheOfSys == nullptr) return;
    for (int i = 0; i < CachedUser->ClientCacheOfSys->Count(); ++i) {
        if (TBizObject* entry = CachedUser->ClientCacheOfSys->At(i)) {
            ClientCacheOfSys->Add(entry->Clone(false));
        }
    }
}

void TLoginUser::SaveClientCache() {
    if (CacheFile.isEmpty()) SetCachePaths();
    TLoginUser temporary;
    temporary.UserId = UserId;
    // The temporary user borrows this user's cached lists and always gives them back.
    QList<const TPropInfo*> lent;
    for (const QString& name : CachedListNames()) {
        if (const TPropInfo* prop = FindPropInfo(ClassInfo(), name)) lent.append(prop);
    }
    struct Lending {
        TLoginUser& owner;
        TLoginUser& borrower;
        const QList<const TPropInfo*>& props;
        void Swap() {
            for (const TPropInfo* prop : props)
                std::swap(PropList(owner, *prop), PropList(borrower, *prop));
        }
        ~Lending() { Swap(); }
    } lending{*this, temporary, lent};
    lending.Swap();
    TCacheImageCost cost;
    const QByteArray image = SaveUserCacheBinary(temporary, &cost);
    // A file the reader would refuse is not written: it would be ignored at every login and
    // written again. The file there, if any, still matches the entries it offers.
    const qint64 budget = platform::SettingBytes(kMaxAnswerObjectBytes);
    if (!cost.unreadable.isEmpty() || image.size() > MaxBinaryFileBytes() ||
        cost.objectBytes > budget) {
        const QString why =
            !cost.unreadable.isEmpty()
                ? cost.unreadable
                : QStringLiteral("读回需要 %1 字节的文件和 %2 字节的内存，超过设置 %3 的 %4 字节")
                      .arg(image.size())
                      .arg(cost.objectBytes)
                      .arg(QLatin1String(kMaxAnswerObjectBytes.key))
                      .arg(budget);
        AppendLogLine(ClientCacheLog(), CacheFile + QStringLiteral(" 未写入：") + why, true);
        return;
    }
    if (!EnsureCacheFolder(CacheFolder)) {
        throw Error(QStringLiteral("无法创建缓存文件夹%1").arg(CacheFolder));
    }
    if (const int error = platform::ReplaceFileContent(CacheFile, image, 0600)) {
        throw Error(QStringLiteral("无法写入缓存文件%1：%2")
                        .arg(CacheFile, QString::fromLocal8Bit(std::strerror(error))));
    }
}

}  // namespace portlex
