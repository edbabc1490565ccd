/*
 * Keeps the per-user registry as one JSON file that processes change one at a time. RegistryTree
 * holds keys in a map by case-folded path, with the root kept apart, and each key's values in a
 * map by folded name, paired with the name as first written. ToJson and FromJson turn the tree
 * into and out of the file's {"keys": {path: {name: value}}} form. Read parses the file without a
 * lock. Update takes a StoreLock, reads and parses the file, lets the caller change the tree, and
 * writes it back through ReplaceFileContent, all while the lock is held.
 */
#include "platform/registry_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <optional>

#include "platform/file_replacement.h"
#include "platform/named_lock.h"
#include "platform/system_error_text.h"
#include "platform/trace.h"
#include "platform/unique_fd.h"
#include "platform/user_folders.h"

namespace portlex::platform {
namespace {

// ReadFile reports larger files as Bad instead of loading them, so Update moves them aside.
constexpr qint64 kMaxStoreBytes = 64 * 1024 * 1024;

// "\a\\b\" -> "a\b": empty segments dropped.
QString NormalPath(const QString& key) {
    // Every lookup passes through here, so "a\b", "\a\b" and "a\\b" all name one key.
    QStringList parts = key.split(u'\\', Qt::SkipEmptyParts);
    return parts.join(u'\\');
}

// Folded text is the map key everywhere, so "Software" and "SOFTWARE" reach one entry; the case as
// written lives in Key::path and in each value's first member.
QString Folded(const QString& text) { return text.toCaseFolded(); }

// Holds an exclusive flock on the store's lock file for its lifetime. Where the store's file
// system refuses flock (NFS without a lock service, some FUSE file systems), the lock is a
// named lock in the user's runtime folder, which is local, keyed by the store's real path:
// processes of this machine still change the store one at a time.
class StoreLock {
  public:
    // O_NOFOLLOW refuses a symbolic link at the lock file's name; mode 0600 applies only when the
    // file is created here.
    explicit StoreLock(const QString& storePath) {
        const QString lockPath = storePath + QStringLiteral(".lock");
        fd_ = UniqueFd(::open(QFile::encodeName(lockPath).constData(),
                              O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd_.valid()) {
            error_ = QStringLiteral("open %1: %2").arg(lockPath, SystemErrorText(errno));
            return;
        }
        int result;
        // Only EINTR is retried; any other failure falls through to the checks below.
        do {
            result = ::flock(fd_.get(), LOCK_EX);
        } while (result != 0 && errno == EINTR);
        if (result == 0) {
            held_ = true;
            return;
        }
        // errno is saved before Close can change it.
        const int error = errno;
        fd_.Close();
        const QString refused =
            QStringLiteral("flock %1: %2").arg(lockPath, SystemErrorText(error));
        // Only these answers mean the file system lacks flock; any other is reported as it is,
        // with no fallback.
        if (error != ENOLCK && error != EOPNOTSUPP && error != ENOSYS && error != EINVAL) {
            error_ = refused;
            return;
        }
        local_.emplace(LocalLockName(storePath));
        held_ = local_->Acquire();
        if (held_)
            Trace(TraceArea::Store, refused + QStringLiteral("; locked in the runtime folder"));
        else
            error_ = refused + QStringLiteral("; ") + local_->error();
    }
    bool held() const { return held_; }
    // Why the lock could not be had, naming the call and its answer.
    const QString& error() const { return error_; }

  private:
    // One name per store file, however its path is written.
    static QString LocalLockName(const QString& storePath) {
        // The folder is made canonical, so a symbolic-linked folder or "x/../" gives the same
        // name; if the folder cannot be resolved, its absolute path is used. The name carries the
        // first 32 hex digits of the SHA-256 of that path.
        const QFileInfo store(storePath);
        const QString folder = QFileInfo(store.absolutePath()).canonicalFilePath();
        const QString real =
            (folder.isEmpty() ? store.absolutePath() : folder) + u'/' + store.fileName();
        return QStringLiteral("registry-store-") +
               QString::fromLatin1(
                   QCryptographicHash::hash(QFile::encodeName(real), QCryptographicHash::Sha256)
                       .toHex()
                       .left(32));
    }

    // Closing this descriptor, on destruction or on a failed flock, gives up the flock.
    UniqueFd fd_;
    std::optional<NamedLock> local_;
    bool held_ = false;
    QString error_;
};

// Missing only for ENOENT; Bad for a file that is not regular or is over kMaxStoreBytes; Failed
// for any other error.
enum class ReadState { Ok, Missing, Bad, Failed };

ReadState ReadFile(const QString& path, QByteArray& content) {
    // A symbolic link at the store path fails with ELOOP, which counts as Failed, not Missing.
    UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0) return errno == ENOENT ? ReadState::Missing : ReadState::Failed;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return ReadState::Failed;
    if (!S_ISREG(info.st_mode) || info.st_size > kMaxStoreBytes) return ReadState::Bad;
    // Sized from fstat; the loop stops at end of file, and the truncate below drops bytes never
    // filled when the file shrank in between.
    content.resize(static_cast<qsizetype>(info.st_size));
    qsizetype done = 0;
    while (done < content.size()) {
        const ssize_t n = ::read(fd.get(), content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return ReadState::Failed;
        if (n == 0) break;
        done += n;
    }
    content.truncate(done);
    return ReadState::Ok;
}

}  // namespace

// --- RegistryTree ---

const RegistryTree::Key* RegistryTree::Find(const QString& key) const {
    const QString path = NormalPath(key);
    // The empty path, after normalising, is the root, which is never in keys_.
    if (path.isEmpty()) return &root_;
    const auto found = keys_.find(Folded(path));
    return found == keys_.end() ? nullptr : &found->second;
}

RegistryTree::Key& RegistryTree::Ensure(const QString& key) {
    const QString path = NormalPath(key);
    if (path.isEmpty()) return root_;
    // Walks each prefix so every parent exists. For "a\b\c": at goes 1, 3, then -1, giving "a",
    // "a\b", "a\b\c". An entry's path is set only when new, so a key keeps the case it was first
    // created with.
    Key* last = &root_;
    for (qsizetype at = 0; at >= 0;) {
        at = path.indexOf(u'\\', at + 1);
        const QString prefix = at < 0 ? path : path.left(at);
        Key& entry = keys_[Folded(prefix)];
        if (entry.path.isEmpty()) entry.path = prefix;
        last = &entry;
    }
    return *last;
}

bool RegistryTree::HasKey(const QString& key) const { return Find(key) != nullptr; }

void RegistryTree::CreateKey(const QString& key) { Ensure(key); }

bool RegistryTree::DeleteKey(const QString& key) {
    const QString path = NormalPath(key);
    // The root cannot be deleted, so an empty path returns false.
    if (path.isEmpty() || !HasKey(path)) return false;
    const QString folded = Folded(path);
    // The trailing backslash keeps a sibling such as "ab" when "a" is deleted.
    const QString below = folded + u'\\';
    for (auto it = keys_.begin(); it != keys_.end();) {
        if (it->first == folded || it->first.startsWith(below))
            it = keys_.erase(it);
        else
            ++it;
    }
    return true;
}

const RegistryValue* RegistryTree::Value(const QString& key, const QString& name) const {
    const Key* entry = Find(key);
    if (entry == nullptr) return nullptr;
    const auto found = entry->values.find(Folded(name));
    return found == entry->values.end() ? nullptr : &found->second.second;
}

void RegistryTree::SetValue(const QString& key, const QString& name, const RegistryValue& value) {
    auto& values = Ensure(key).values;
    // An existing value keeps its stored name's case; only its content changes.
    const auto found = values.find(Folded(name));
    if (found != values.end())
        found->second.second = value;
    else
        values.emplace(Folded(name), std::make_pair(name, value));
}

bool RegistryTree::DeleteValue(const QString& key, const QString& name) {
    // Checked first because Ensure would otherwise create the missing key.
    if (!HasKey(key)) return false;
    return Ensure(key).values.erase(Folded(name)) > 0;
}

QStringList RegistryTree::ValueNames(const QString& key) const {
    QStringList names;
    if (const Key* entry = Find(key))
        for (const auto& [folded, value] : entry->values) names << value.first;
    return names;
}

QStringList RegistryTree::SubKeyNames(const QString& key) const {
    QStringList names;
    const QString path = NormalPath(key);
    if (!HasKey(path)) return names;
    // Only direct children are listed: the folded path must start with the prefix and hold no
    // further backslash. Under "a", "a\b" is listed and "a\b\c" is not; for the root the prefix is
    // empty, so top-level keys are listed.
    const QString prefix = path.isEmpty() ? QString() : Folded(path) + u'\\';
    for (const auto& [folded, entry] : keys_) {
        if (!folded.startsWith(prefix) || folded.indexOf(u'\\', prefix.size()) >= 0) continue;
        names << entry.path.mid(prefix.size());
    }
    return names;
}

QByteArray RegistryTree::ToJson() const {
    // Numbers are written as qint64 because a JSON number holds every quint32 value; the root's
    // values go under the empty-string key.
    auto values = [](const Key& key) {
        QJsonObject object;
        for (const auto& [folded, entry] : key.values) {
            if (const auto* text = std::get_if<QString>(&entry.second))
                object.insert(entry.first, *text);
            else
                object.insert(entry.first, static_cast<qint64>(std::get<quint32>(entry.second)));
        }
        return object;
    };
    QJsonObject keys;
    keys.insert(QString(), values(root_));
    for (const auto& [folded, key] : keys_) keys.insert(key.path, values(key));
    QJsonObject top;
    top.insert(QStringLiteral("keys"), keys);
    return QJsonDocument(top).toJson(QJsonDocument::Indented);
}

std::optional<RegistryTree> RegistryTree::FromJson(const QByteArray& json) {
    RegistryTree tree;
    // Blank text reads as an empty tree, not as a bad file.
    if (json.trimmed().isEmpty()) return tree;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonValue keys = document.object().value(QStringLiteral("keys"));
    if (!keys.isObject()) return std::nullopt;
    const QJsonObject keyObject = keys.toObject();
    for (auto key = keyObject.begin(); key != keyObject.end(); ++key) {
        // One non-object entry under "keys" rejects the whole file.
        if (!key.value().isObject()) return std::nullopt;
        // Created even when it has no values, so empty keys survive a round trip.
        tree.CreateKey(key.key());
        const QJsonObject values = key.value().toObject();
        for (auto value = values.begin(); value != values.end(); ++value) {
            if (value.value().isString()) {
                tree.SetValue(key.key(), value.key(), value.value().toString());
                continue;
            }
            const double number = value.value().toDouble(-1);
            if (!value.value().isDouble() || number < 0 || number > 0xFFFFFFFFu ||
                number != static_cast<double>(static_cast<quint32>(number)))
                return std::nullopt;
            tree.SetValue(key.key(), value.key(), static_cast<quint32>(number));
        }
    }
    return tree;
}

// --- RegistryStore ---

RegistryStore::RegistryStore(QString filePath) : path_(std::move(filePath)) {}

RegistryStore& RegistryStore::User() {
    // Built on the first call and shared by every later caller.
    static RegistryStore store(ConfigFolder() + QStringLiteral("/registry.json"));
    return store;
}

RegistryTree RegistryStore::Read() const {
    // Changes rename a whole file into place: a reader needs no lock.
    QByteArray content;
    // Any read problem or parse failure gives an empty tree, not an error.
    if (ReadFile(path_, content) != ReadState::Ok) return {};
    return RegistryTree::FromJson(content).value_or(RegistryTree{});
}

bool RegistryStore::Update(const std::function<bool(RegistryTree&)>& change) {
    // The lock lives until return, so the read, the change and the write happen under it.
    StoreLock lock(path_);
    if (!lock.held()) {
        qCWarning(TraceCategory(TraceArea::Store)).noquote()
            << QStringLiteral("registry store not changed: ") + lock.error();
        return false;
    }
    QByteArray content;
    std::optional<RegistryTree> tree;
    // Missing starts from an empty tree; Bad leaves tree empty so the file is moved aside below;
    // Failed gives up without touching the file.
    switch (ReadFile(path_, content)) {
        case ReadState::Failed:
            return false;
        case ReadState::Missing:
            tree.emplace();
            break;
        case ReadState::Ok:
            tree = RegistryTree::FromJson(content);
            break;
        case ReadState::Bad:
            break;
    }
    if (!tree) {
        // The suffix is milliseconds since the epoch, so repeated bad files get separate names.
        const QString aside =
            path_ + QStringLiteral(".bad-") + QString::number(QDateTime::currentMSecsSinceEpoch());
        // If the bad file cannot be moved aside, nothing is changed.
        if (::rename(QFile::encodeName(path_).constData(), QFile::encodeName(aside).constData()) !=
            0)
            return false;
        Trace(TraceArea::Store,
              QStringLiteral("registry store did not read; kept as %1").arg(aside));
        tree.emplace();
    }
    // A change that returns false writes nothing.
    if (!change(*tree)) return false;
    // A result of 0 from ReplaceFileContent is success; the file is written with mode 0600.
    return ReplaceFileContent(path_, tree->ToJson(), 0600) == 0;
}

}  // namespace portlex::platform
