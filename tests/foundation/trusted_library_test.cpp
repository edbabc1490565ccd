#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>
#include <utility>

#include "foundation/crc32.h"
#include "foundation/error.h"
#include "foundation/trusted_library.h"
#include "platform/loader_list.h"
#include "platform/memory_maps.h"
#include "platform/unique_fd.h"
#include "tests/common/other_user.h"
#include "tests/common/qt_printers.h"
#include "tests/common/test_files.h"

// The loader's dlopen comes here first (the test program is linked with --wrap=dlopen), so a
// test can change the file system just before the library is mapped.
namespace {
std::function<void()>& BeforeNextLoad() {
    static std::function<void()> change;
    return change;
}
}  // namespace
extern "C" void* __real_dlopen(const char* file, int mode);
extern "C" void* __wrap_dlopen(const char* file, int mode) {
    if (std::function<void()> change = std::exchange(BeforeNextLoad(), {})) change();
    return __real_dlopen(file, mode);
}

// The loader's enumeration of all users comes here (linked with --wrap=getpwent_r): off, it
// lists none, as a directory service does by default.
namespace {
bool& UsersListed() {
    static bool listed = true;
    return listed;
}
}  // namespace
extern "C" int __real_getpwent_r(passwd* entry, char* buffer, size_t size, passwd** found);
extern "C" int __wrap_getpwent_r(passwd* entry, char* buffer, size_t size, passwd** found) {
    if (UsersListed()) return __real_getpwent_r(entry, buffer, size, found);
    *found = nullptr;
    return ENOENT;
}

// The owner's entry comes here (linked with --wrap=getpwuid_r): with a group set, the user of
// that id has it as primary group, as accounts that share one ("users") have.
namespace {
struct PrimaryGroup {
    uid_t uid = 0;
    gid_t gid = 0;
    bool set = false;
};
PrimaryGroup& PresentedPrimaryGroup() {
    static PrimaryGroup group;
    return group;
}
}  // namespace
extern "C" int __real_getpwuid_r(uid_t uid, passwd* entry, char* buffer, size_t size,
                                 passwd** found);
extern "C" int __wrap_getpwuid_r(uid_t uid, passwd* entry, char* buffer, size_t size,
                                 passwd** found) {
    const int failure = __real_getpwuid_r(uid, entry, buffer, size, found);
    const PrimaryGroup& presented = PresentedPrimaryGroup();
    if (failure == 0 && *found != nullptr && presented.set && presented.uid == uid)
        entry->pw_gid = presented.gid;
    return failure;
}

// Which library files the program agrees to load.
namespace portlex {
namespace {

// Sets the DT_STRSZ of the 64-bit ELF file at `path` to 1.
bool ShrinkStringTable(const QString& path) {
    QByteArray bytes = test::ReadAll(path);
    if (bytes.size() < qsizetype(sizeof(Elf64_Ehdr))) return false;
    Elf64_Ehdr header;
    std::memcpy(&header, bytes.constData(), sizeof header);
    for (int n = 0; n < header.e_phnum; ++n) {
        Elf64_Phdr segment;
        std::memcpy(&segment, bytes.constData() + header.e_phoff + n * sizeof segment,
                    sizeof segment);
        if (segment.p_type != PT_DYNAMIC) continue;
        for (quint64 at = segment.p_offset;
             at + sizeof(Elf64_Dyn) <= segment.p_offset + segment.p_filesz;
             at += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry;
            std::memcpy(&entry, bytes.constData() + at, sizeof entry);
            if (entry.d_tag != DT_STRSZ) continue;
            entry.d_un.d_val = 1;
            std::memcpy(bytes.data() + at, &entry, sizeof entry);
            test::WriteAll(path, bytes);
            return true;
        }
    }
    return false;
}

// Writes `to` over the first NUL-ended string `from` in the file at `path` (no longer than it,
// the rest filled with NULs).
bool ReplaceString(const QString& path, const QByteArray& from, const QByteArray& to) {
    QByteArray bytes = test::ReadAll(path);
    const qsizetype at = bytes.indexOf(from + '\0');
    if (at < 0 || to.size() > from.size()) return false;
    bytes.replace(at, from.size(), to + QByteArray(from.size() - to.size(), '\0'));
    test::WriteAll(path, bytes);
    return true;
}

class TrustedLibraryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_EQ(::chmod(QFile::encodeName(dir_.path()).constData(), 0700), 0);
    }
    // A library file in a folder of its own, both with safe modes.
    QString Library(const QString& folder, const QByteArray& bytes = "library bytes") {
        const QString path = dir_.filePath(folder + QStringLiteral("/lib.so"));
        test::WriteAll(path, bytes);
        Chmod(QFileInfo(path).path(), 0755);
        Chmod(path, 0755);
        return path;
    }
    static void Chmod(const QString& path, mode_t mode) {
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
    }

    // A copy of the tagged library `from` at `path` (its folder made), mode 0755.
    static QString CopyLibrary(const char* from, const QString& path) {
        QDir().mkpath(QFileInfo(path).path());
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(QString::fromUtf8(from), path)) << path.toStdString();
        ::chmod(QFile::encodeName(path).constData(), 0755);
        return path;
    }
    // True when this process has the file mapped.
    static bool Mapped(const QString& path) {
        struct stat info {};
        if (::stat(QFile::encodeName(path).constData(), &info) != 0) return false;
        for (const platform::FileMapping& mapping : platform::FileMappings(0))
            if (mapping.device == info.st_dev && mapping.inode == info.st_ino) return true;
        return false;
    }
    // The library loaded in a process of its own whose loader searches `libraryPath` first:
    // the tag it prints, or its refusal.
    static QString LoadInChild(const QString& path, const QString& libraryPath) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LD_LIBRARY_PATH"), libraryPath);
        child.setProcessEnvironment(environment);
        child.start(QStringLiteral(TRUSTED_LIBRARY_CHILD), {path});
        EXPECT_TRUE(child.waitForFinished(30000));
        return QString::fromUtf8(child.readAllStandardOutput());
    }
    static QString TagOf(void* handle) {
        using Tag = const char* (*)();
        const auto tag = reinterpret_cast<Tag>(::dlsym(handle, "portlex_library_tag"));
        return tag != nullptr ? QString::fromLatin1(tag()) : QString();
    }

    QTemporaryDir dir_;
};

TEST_F(TrustedLibraryTest, OnlyFilesNoOneElseCanChangeAndThatMatchTheirRecord) {
    const QByteArray bytes = "library bytes";
    const LibraryRecord record{bytes.size(), Crc32OfBytes(bytes)};
    struct Case {
        const char* name;
        std::function<QString(const QString& path)> arrange;  // gives the path to check
        std::optional<LibraryRecord> record;
        const char* refusal;  // part of the refusal; empty = loads
    };
    const std::vector<Case> cases = {
        {"safe file and folders", [](const QString& p) { return p; }, std::nullopt, ""},
        {"safe and as recorded", [](const QString& p) { return p; }, record, ""},
        {"other size than recorded", [](const QString& p) { return p; },
         LibraryRecord{bytes.size() + 1, record.crc32}, "与服务器的记录不符"},
        {"other CRC than recorded", [](const QString& p) { return p; },
         LibraryRecord{bytes.size(), record.crc32 ^ 1}, "与服务器的记录不符"},
        {"folder anyone may write",
         [](const QString& p) {
             Chmod(QFileInfo(p).path(), 0777);
             return p;
         },
         std::nullopt, "可被其他用户写入"},
        {"folder above anyone may write",
         [this](const QString& p) {
             const QString inner = QFileInfo(p).path() + QStringLiteral("/inner");
             QDir().mkpath(inner);
             Chmod(inner, 0755);
             QFile::rename(p, inner + QStringLiteral("/lib.so"));
             Chmod(QFileInfo(p).path(), 0777);
             return inner + QStringLiteral("/lib.so");
         },
         std::nullopt, "可被其他用户写入"},
        {"file anyone may write",
         [](const QString& p) {
             Chmod(p, 0757);
             return p;
         },
         std::nullopt, "可被其他用户写入"},
        {"link to a safe file",
         [](const QString& p) {
             const QString link = QFileInfo(p).path() + QStringLiteral("/link.so");
             QFile::link(p, link);
             return link;
         },
         std::nullopt, "是链接"},
        {"missing", [](const QString& p) { return p + QStringLiteral(".gone"); }, std::nullopt,
         "无法打开"},
        {"name without its folder, in the current folder",
         [](const QString& p) {
             QDir::setCurrent(QFileInfo(p).path());
             return QFileInfo(p).fileName();
         },
         std::nullopt, "不是绝对路径"},
        {"a folder shared with the sticky bit",
         [](const QString& p) {
             Chmod(QFileInfo(p).path(), 01777);
             return p;
         },
         std::nullopt, ""},
    };
    const QString current = QDir::currentPath();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = c.arrange(Library(QStringLiteral("case%1").arg(n++), bytes));
        const QString refusal = LibraryRefusal(path, c.record);
        if (QByteArray(c.refusal).isEmpty()) {
            EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
        } else {
            EXPECT_TRUE(refusal.contains(QString::fromUtf8(c.refusal))) << refusal.toStdString();
            EXPECT_THROW(OpenTrustedLibrary(path, RTLD_NOW, c.record), Error);
        }
        QDir::setCurrent(current);
    }
}

TEST_F(TrustedLibraryTest, FileOrFolderOfAnotherUserIsRefused) {
    const passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root to give files away";
    for (const bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "folder" : "file");
        const QString path = Library(folder ? QStringLiteral("theirs") : QStringLiteral("mine"));
        const QString owned = folder ? QFileInfo(path).path() : path;
        ASSERT_EQ(::chown(QFile::encodeName(owned).constData(), nobody->pw_uid, nobody->pw_gid), 0);
        const QString refusal = LibraryRefusal(path, std::nullopt);
        EXPECT_TRUE(refusal.contains(QStringLiteral("属于其他用户"))) << refusal.toStdString();
        EXPECT_TRUE(refusal.contains(owned)) << refusal.toStdString();
    }
}

// What is loaded is the file that was checked, even when the path leads elsewhere by the time
// the loader maps it: it is loaded from its real folder, and a file replaced since is closed
// again and refused.
TEST_F(TrustedLibraryTest, WhatIsLoadedIsTheFileThatWasChecked) {
    const QByteArray checked = test::ReadAll(QStringLiteral(TAGGED_LIBRARY_A));
    const LibraryRecord record{checked.size(), Crc32OfBytes(checked)};
    const QString base = dir_.path();
    struct Case {
        const char* name;
        QString path;
        std::optional<LibraryRecord> record;
        std::function<void()> change;
        const char* refusal;  // empty: loads the checked file
    };
    const std::vector<Case> cases = {
        {"file replaced", base + QStringLiteral("/replaced/lib.so"), record,
         [base] {
             const QString other = CopyLibrary(TAGGED_LIBRARY_B, base + "/replaced/other.so");
             ::rename(QFile::encodeName(other).constData(),
                      QFile::encodeName(base + "/replaced/lib.so").constData());
         },
         "不是检查过的文件"},
        {"link on the way pointed elsewhere", base + QStringLiteral("/via/lib.so"), std::nullopt,
         [base] {
             CopyLibrary(TAGGED_LIBRARY_B, base + "/elsewhere/lib.so");
             ::symlink("elsewhere", QFile::encodeName(base + "/via.new").constData());
             ::rename(QFile::encodeName(base + "/via.new").constData(),
                      QFile::encodeName(base + "/via").constData());
         },
         ""},
    };
    CopyLibrary(TAGGED_LIBRARY_A, base + QStringLiteral("/replaced/lib.so"));
    CopyLibrary(TAGGED_LIBRARY_A, base + QStringLiteral("/checked/lib.so"));
    ASSERT_EQ(::symlink("checked", QFile::encodeName(base + QStringLiteral("/via")).constData()),
              0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BeforeNextLoad() = c.change;
        try {
            void* handle = OpenTrustedLibrary(c.path, RTLD_NOW | RTLD_LOCAL, c.record);
            EXPECT_EQ(TagOf(handle), QStringLiteral("a"));
            EXPECT_STREQ(c.refusal, "");
            ::dlclose(handle);
        } catch (const Error& error) {
            EXPECT_TRUE(*c.refusal != '\0' && error.text().contains(QString::fromUtf8(c.refusal)))
                << error.text().toStdString();
        }
        BeforeNextLoad() = {};
    }
}

// Libraries loaded one after the other, the first still loaded, are each themselves.
TEST_F(TrustedLibraryTest, LibrariesLoadedOneAfterTheOtherAreEachThemselves) {
    const QString first = CopyLibrary(TAGGED_LIBRARY_A, dir_.filePath(QStringLiteral("a/lib.so")));
    const QString second = CopyLibrary(TAGGED_LIBRARY_B, dir_.filePath(QStringLiteral("b/lib.so")));
    void* a = OpenTrustedLibrary(first, RTLD_NOW | RTLD_LOCAL, std::nullopt);
    void* b = OpenTrustedLibrary(second, RTLD_NOW | RTLD_LOCAL, std::nullopt);
    EXPECT_EQ(TagOf(a), QStringLiteral("a"));
    EXPECT_EQ(TagOf(b), QStringLiteral("b"));
    void* again = OpenTrustedLibrary(first, RTLD_NOW | RTLD_LOCAL, std::nullopt);
    EXPECT_EQ(again, a) << "the same file is the same library";
    for (void* handle : {again, b, a}) ::dlclose(handle);
}

// Group write, for a user other than root whose own group has no other member ("daemon"):
// the owner's own group may write the library and its folder, a group that others belong to
// ("nobody"'s) may not; also where the name service does not list its users. A primary group
// that other accounts may share ("users", no members listed) is not the owner's own, even where
// the accounts listed have it as no one else's primary group (a name service may list only the
// local ones): only a user-private group (named as the owner) is.
TEST_F(TrustedLibraryTest, GroupWriteIsAcceptedOnlyForTheOwnersOwnGroup) {
    test::UserIds user, other;
    const group* users = ::getgrnam("users");
    if (::geteuid() != 0 || !test::FindUser("daemon", user) || !test::FindUser("nobody", other) ||
        users == nullptr || users->gr_mem[0] != nullptr)
        GTEST_SKIP() << "needs root, the users daemon and nobody and the group users";
    Chmod(dir_.path(), 0755);
    const gid_t own = user.gid, shared = other.gid, usersGroup = users->gr_gid;
    struct Case {
        const char* name;
        gid_t folderGroup, fileGroup;
        mode_t folderMode, fileMode;
        bool loads, loadsUnlisted;
        std::optional<gid_t> primary;  // the owner's primary group, when not its own
    };
    const std::vector<Case> cases = {
        {"owner's own group may write folder and file", own, own, 0775, 0775, true, true, {}},
        {"a shared group may write the folder", shared, own, 0775, 0755, false, false, {}},
        {"a shared group may write the file", own, shared, 0755, 0775, false, false, {}},
        // (No user listed has it as primary group here.)
        {"the primary group users, umask 002", usersGroup, usersGroup, 0775, 0664, false, false,
         usersGroup},
    };
    int n = 0;
    for (const bool listed : {true, false}) {
        UsersListed() = listed;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (listed ? "" : ", users not listed"));
            PresentedPrimaryGroup() = {user.uid, c.primary.value_or(0), c.primary.has_value()};
            const QString path = CopyLibrary(
                TAGGED_LIBRARY_A, dir_.filePath(QStringLiteral("user%1/lib.so").arg(n++)));
            ASSERT_TRUE(
                test::GiveTo(QFileInfo(path).path(), {user.uid, c.folderGroup}, c.folderMode));
            ASSERT_TRUE(test::GiveTo(path, {user.uid, c.fileGroup}, c.fileMode));
            const int result = test::RunAsUser(user, 002, [&] {
                try {
                    void* handle = OpenTrustedLibrary(path, RTLD_NOW | RTLD_LOCAL, std::nullopt);
                    return TagOf(handle) == QStringLiteral("a") ? 0 : 2;
                } catch (const Error& error) {
                    std::fprintf(stderr, "%s\n", error.text().toUtf8().constData());
                    return error.text().contains(QStringLiteral("可被其他用户写入")) ? 1 : 3;
                }
            });
            EXPECT_EQ(result, (listed ? c.loads : c.loadsUnlisted) ? 0 : 1);
        }
    }
    UsersListed() = true;
    PresentedPrimaryGroup() = {};
}

// A library loaded before never answers for the one checked: not one held twice (the loader
// keeps a further name for it), nor one that stays mapped after dlclose, loaded and unloaded
// again and again. The library loaded next runs its own code.
TEST_F(TrustedLibraryTest, ALibraryLoadedBeforeNeverAnswersForTheNextOne) {
    struct Case {
        const char* name;
        const char* earlier;
        const char* tag;
        bool held;
        int loads;
    };
    const std::vector<Case> cases = {
        {"held twice", TAGGED_LIBRARY_A, "a", true, 2},
        {"linked with -z nodelete, unloaded each time", TAGGED_LIBRARY_NODELETE, "nodelete", false,
         3},
        {"C++ with a unique symbol, unloaded each time", TAGGED_LIBRARY_UNIQUE, "unique", false, 3},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = dir_.filePath(QStringLiteral("case%1/").arg(n++));
        const QString earlier = CopyLibrary(c.earlier, folder + QStringLiteral("earlier.so"));
        const QString next = CopyLibrary(TAGGED_LIBRARY_B, folder + QStringLiteral("next.so"));
        std::vector<void*> held;
        for (int load = 0; load < c.loads; ++load) {
            void* handle = OpenTrustedLibrary(earlier, RTLD_NOW | RTLD_LOCAL, std::nullopt);
            EXPECT_EQ(TagOf(handle), QLatin1String(c.tag)) << "load " << load;
            if (c.held)
                held.push_back(handle);
            else
                ::dlclose(handle);
        }
        if (!c.held) {
            EXPECT_TRUE(Mapped(earlier)) << "stays mapped after dlclose";
        }
        void* handle = OpenTrustedLibrary(next, RTLD_NOW | RTLD_LOCAL, std::nullopt);
        EXPECT_EQ(TagOf(handle), QStringLiteral("b"));
        ::dlclose(handle);
        for (void* earlierHandle : held) ::dlclose(earlierHandle);
    }
}

// A library that needs another from beside it (its RUNPATH is $ORIGIN) gets the one beside
// it, checked as it is; never a library of that name from elsewhere.
class LibraryBesideTest : public TrustedLibraryTest {
  protected:
    void SetUp() override {
        TrustedLibraryTest::SetUp();
        folder_ = dir_.filePath(QStringLiteral("package/"));
        user_ = CopyLibrary(SIBLING_USER, folder_ + QStringLiteral("libsibling_user.so"));
        beside_ = CopyLibrary(SIBLING_DEPENDENCY_BESIDE,
                              folder_ + QStringLiteral("libsibling_dependency.so"));
        Chmod(folder_, 0755);
    }
    QString Load(const LibraryRecords& besideRecords = {}) {
        try {
            void* handle =
                OpenTrustedLibrary(user_, RTLD_NOW | RTLD_LOCAL, std::nullopt, besideRecords);
            const QString tag = TagOf(handle);
            ::dlclose(handle);
            return tag;
        } catch (const Error& error) {
            return error.text();
        }
    }

    QString folder_, user_, beside_;
};

TEST_F(LibraryBesideTest, TheLibraryBesideItIsLoaded) {
    EXPECT_EQ(Load(), QStringLiteral("beside"));
    const QByteArray bytes = test::ReadAll(beside_);
    EXPECT_EQ(Load([&](const QString& path) {
                  EXPECT_EQ(path, beside_);
                  return LibraryRecord{bytes.size(), Crc32OfBytes(bytes)};
              }),
              QStringLiteral("beside"));
}

TEST_F(LibraryBesideTest, ALibraryBesideItThatFailsTheCheckRefusesTheLoad) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        LibraryRecords records;
        const char* refusal;
    };
    const std::vector<Case> cases = {
        {"anyone may write it", [this] { Chmod(beside_, 0757); }, {}, "可被其他用户写入"},
        {"not as recorded", [] {},
         [](const QString&) {
             return LibraryRecord{1, 1};
         },
         "与服务器的记录不符"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // Without records, also in a process of its own.
        QStringList refusals = {Load(c.records)};
        if (!c.records) refusals << LoadInChild(user_, QString());
        for (const QString& refusal : refusals) {
            EXPECT_TRUE(refusal.contains(QStringLiteral("libsibling_dependency.so")))
                << refusal.toStdString();
            EXPECT_TRUE(refusal.contains(QString::fromUtf8(c.refusal))) << refusal.toStdString();
        }
        Chmod(beside_, 0755);
    }
}

// A library of that name loaded already answers for it, as it does for a plain dlopen: the
// one beside it is never mapped.
TEST_F(LibraryBesideTest, ALibraryOfThatNameLoadedAlreadyAnswersForIt) {
    void* elsewhere = ::dlopen(SIBLING_DEPENDENCY_ELSEWHERE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(elsewhere, nullptr);
    EXPECT_EQ(Load(), QStringLiteral("elsewhere"));
    EXPECT_FALSE(Mapped(beside_));
    ::dlclose(elsewhere);
}

// The ways users build a library that needs another beside it: each loads with the one beside
// it, as a plain dlopen of its path does. A copy of that name in a folder anyone may write,
// first on the loader's search path (LD_LIBRARY_PATH), never runs: the loader takes the one
// beside it where the library's RPATH comes first, else the load is refused, since that folder
// is searched.
TEST_F(TrustedLibraryTest, EveryWayOfBuildingALibraryBesideLoadsItsOwn) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> files;  // build, name in the package
        std::vector<std::pair<const char*, const char*>> links;  // name, what it leads to
        const char* needed;  // the name the loader looks up on its search path
        const char* tag;
        bool searchPathFirst;  // LD_LIBRARY_PATH comes before the library's own search path
        std::function<void(const QString& user)> alter = {};
    };
    const std::vector<Case> cases = {
        {"RUNPATH $ORIGIN",
         {{SIBLING_USER, "libuser.so"}, {SIBLING_DEPENDENCY_BESIDE, "libsibling_dependency.so"}},
         {},
         "libsibling_dependency.so",
         "beside",
         true},
        {"RPATH $ORIGIN inherited by the library it needs",
         {{CHAIN_USER, "libuser.so"},
          {CHAIN_MIDDLE, "libchain_middle.so"},
          {SIBLING_DEPENDENCY_RPATH, "libsibling_dependency.so"}},
         {},
         "libsibling_dependency.so",
         "rpath",
         false},
        {"CMake's VERSION and SOVERSION",
         {{SIBLING_USER_VERSIONED, "libuser.so"},
          {SIBLING_DEPENDENCY_VERSIONED, "libsibling_dependency.so.1.0"}},
         {{"libsibling_dependency.so.1", "libsibling_dependency.so.1.0"},
          {"libsibling_dependency.so", "libsibling_dependency.so.1"}},
         "libsibling_dependency.so.1",
         "versioned",
         true},
        {"the name needed a link to a file of the package",
         {{SIBLING_USER, "libuser.so"}, {SIBLING_DEPENDENCY_BESIDE, "libsibling_dependency.so.2"}},
         {{"libsibling_dependency.so", "libsibling_dependency.so.2"}},
         "libsibling_dependency.so",
         "beside",
         true},
        {"built without SONAME",
         {{SIBLING_USER, "libuser.so"}, {SIBLING_DEPENDENCY_NOSONAME, "libsibling_dependency.so"}},
         {},
         "libsibling_dependency.so",
         "nosoname",
         true},
        {"a SONAME other than its file name",
         {{SIBLING_USER, "libuser.so"}, {SIBLING_DEPENDENCY_RENAMED, "libsibling_dependency.so"}},
         {},
         "libsibling_dependency.so",
         "renamed",
         true},
        {"$ORIGIN/ in the name needed",
         {{SIBLING_USER_ORIGIN, "libuser.so"},
          {SIBLING_DEPENDENCY_ORIGIN, "libsibling_dependency.so"}},
         {},
         "libsibling_dependency.so",
         "origin",
         false},
        {"a string table size smaller than its names (the loader does not mind)",
         {{SIBLING_USER, "libuser.so"}, {SIBLING_DEPENDENCY_BESIDE, "libsibling_dependency.so"}},
         {},
         "libsibling_dependency.so",
         "beside",
         true,
         [](const QString& user) { ASSERT_TRUE(ShrinkStringTable(user)); }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = dir_.filePath(QStringLiteral("case%1/package/").arg(n));
        for (const auto& [from, name] : c.files) CopyLibrary(from, folder + QLatin1String(name));
        for (const auto& [name, target] : c.links)
            ASSERT_EQ(::symlink(target, QFile::encodeName(folder + QLatin1String(name))), 0);
        const QString wrong = dir_.filePath(QStringLiteral("case%1/anyones/").arg(n++));
        CopyLibrary(SIBLING_DEPENDENCY_ELSEWHERE, wrong + QLatin1String(c.needed));
        Chmod(wrong, 0777);
        const QString user = folder + QStringLiteral("libuser.so");
        if (c.alter) c.alter(user);
        try {
            void* handle = OpenTrustedLibrary(user, RTLD_NOW | RTLD_LOCAL, std::nullopt);
            EXPECT_EQ(TagOf(handle), QLatin1String(c.tag));
            ::dlclose(handle);
        } catch (const Error& error) {
            ADD_FAILURE() << error.text().toStdString();
        }
        const QString child = LoadInChild(user, wrong);
        const bool folderRefused = child.contains(QStringLiteral("\"%1\"").arg(wrong.chopped(1))) &&
                                   child.contains(QStringLiteral("可被其他用户写入"));
        if (c.searchPathFirst) {
            EXPECT_TRUE(folderRefused) << child.toStdString();
        } else if (child != QLatin1String(c.tag)) {
            // Only where the libraries need another one that is searched for there first (a
            // sanitizer's runtime).
            EXPECT_TRUE(folderRefused &&
                        !child.contains(QStringLiteral("\"%1\"：").arg(QLatin1String(c.needed))))
                << child.toStdString();
        }
    }
}

// A copy of a runtime library shipped beside the library: the one this process has loaded
// already answers for it, as it does for a plain dlopen, and the copy is never mapped.
TEST_F(TrustedLibraryTest, ARuntimeLibraryShippedBesideIsTheOneLoadedAlready) {
    const QString folder = dir_.filePath(QStringLiteral("package/"));
    const QString user = CopyLibrary(ZLIB_USER, folder + QStringLiteral("libzlib_user.so"));
    const QString copy = CopyLibrary(
        QFile::encodeName(QFileInfo(QStringLiteral(ZLIB_RUNTIME)).canonicalFilePath()).constData(),
        folder + QStringLiteral("libz.so.1"));
    void* handle = OpenTrustedLibrary(user, RTLD_NOW | RTLD_LOCAL, std::nullopt);
    EXPECT_EQ(TagOf(handle), QLatin1String(::zlibVersion()));
    EXPECT_FALSE(Mapped(copy));
    ::dlclose(handle);
}

// A library whose earlier build the loader still holds under its path (it stays mapped after
// dlclose) is never answered by that earlier build: its new code runs, or it is refused with
// the reason.
TEST_F(TrustedLibraryTest, AnEarlierBuildHeldUnderThePathNeverAnswers) {
    const QString path =
        CopyLibrary(TAGGED_LIBRARY_NODELETE, dir_.filePath(QStringLiteral("held/lib.so")));
    ::dlclose(OpenTrustedLibrary(path, RTLD_NOW | RTLD_LOCAL, std::nullopt));
    ASSERT_TRUE(Mapped(path));
    const QString next =
        CopyLibrary(TAGGED_LIBRARY_B, dir_.filePath(QStringLiteral("held/new.so")));
    ASSERT_EQ(::rename(QFile::encodeName(next), QFile::encodeName(path)), 0);
    try {
        void* handle = OpenTrustedLibrary(path, RTLD_NOW | RTLD_LOCAL, std::nullopt);
        EXPECT_EQ(TagOf(handle), QStringLiteral("b"));
        ::dlclose(handle);
    } catch (const Error& error) {
        EXPECT_TRUE(error.text().contains(QStringLiteral("先前的版本")))
            << error.text().toStdString();
    }
}

// A dependency whose earlier build the loader still holds under its path (linked with
// -z nodelete, replaced since) is refused like the library itself, never used silently.
TEST_F(TrustedLibraryTest, AnEarlierBuildOfADependencyHeldUnderItsPathIsRefused) {
    const QString folder = dir_.filePath(QStringLiteral("package/"));
    const QString user = CopyLibrary(MARK_USER_ORIGIN, folder + QStringLiteral("libuser.so"));
    const QString dependency = folder + QFileInfo(QStringLiteral(MARK_DEPENDENCY)).fileName();
    CopyLibrary(MARK_DEPENDENCY_NODELETE, dependency);
    // (In a process of its own, which the earlier build stays in.)
    EXPECT_EXIT(
        {
            ::dlclose(OpenTrustedLibrary(user, RTLD_NOW | RTLD_LOCAL, std::nullopt));
            const QString next = CopyLibrary(MARK_DEPENDENCY, folder + QStringLiteral("next.so"));
            if (!Mapped(dependency) ||
                ::rename(QFile::encodeName(next), QFile::encodeName(dependency)) != 0)
                std::exit(2);
            try {
                ::dlclose(OpenTrustedLibrary(user, RTLD_NOW | RTLD_LOCAL, std::nullopt));
                std::fprintf(stderr, "loaded with the earlier build\n");
                std::exit(1);
            } catch (const Error& error) {
                std::fprintf(stderr, "%s\n", error.text().toUtf8().constData());
                std::exit(error.text().contains(QStringLiteral("先前的版本")) ? 0 : 1);
            }
        },
        ::testing::ExitedWithCode(0), "");
}

// Code of a file that was not checked never runs. A dependency that leaves a mark when its code
// runs is reached by each way in which the loader could map a file that the check never saw;
// the load, as a user other than root with another account's copies in folders anyone may
// write, ends refused or with the checked copy beside the library, and only that one ever
// leaves a mark. The working folder is one anyone may write.
TEST_F(TrustedLibraryTest, UncheckedCodeNeverRuns) {
    test::UserIds user;
    if (::geteuid() != 0 || !test::FindUser("daemon", user))
        GTEST_SKIP() << "needs root and the user daemon";
    Chmod(dir_.path(), 0755);
    const QByteArray markName = QFileInfo(QStringLiteral(MARK_DEPENDENCY)).fileName().toLocal8Bit();
    const QByteArray loader = "/lib64/ld-linux-x86-64.so.2";
    enum Way { kHere, kChild, kChildWithRpath };
    struct Row {
        const char* name;
        const char* library;  // needs markName
        Way way;
        // Where another account's copy of the dependency is, in the working folder or, with a
        // leading "/", in a folder of that name beside the package.
        QByteArray unchecked = {};
        const char* libraryPath = nullptr;     // LD_LIBRARY_PATH the child starts with ({base},
                                               // {working}: those folders)
        const char* libraryPathNow = nullptr;  // ... and sets before the load
        QByteArray neededName = {};            // written over the name the library needs
        bool besideUnchecked = false;          // the copy beside the library fails the check
        bool filledBeforeLoad = false;         // `unchecked` is made just before the load
        const char* build = MARK_DEPENDENCY;   // of the unchecked copy
        int loads = 1;
        bool loadsChecked = false;  // ends loaded with the checked copy
    };
    const std::vector<Row> rows = {
        {.name = "the checked copy beside it, nothing else",
         .library = MARK_USER_ORIGIN,
         .way = kHere,
         .loadsChecked = true},
        {.name = "a relative RUNPATH element",
         .library = MARK_USER_RELATIVE,
         .way = kHere,
         .unchecked = "lib/" + markName},
        {.name = "an empty element in LD_LIBRARY_PATH",
         .library = MARK_USER_ORIGIN,
         .way = kChild,
         .unchecked = markName,
         .libraryPath = ":/nonexistent"},
        {.name = "a ./ name needed",
         .library = MARK_USER_ORIGIN,
         .way = kHere,
         .unchecked = "mark.so",
         .neededName = "./mark.so"},
        {.name = "\" => \" in a name needed",
         .library = MARK_USER_ORIGIN,
         .way = kHere,
         .unchecked = "a => " + loader,
         .neededName = "a => " + loader},
        {.name = "\" => \" in a path name needed",
         .library = MARK_USER_ORIGIN,
         .way = kHere,
         .unchecked = "a => " + loader,
         .neededName = "./a => " + loader},
        {.name = "a line break in the name of a folder searched",
         .library = MARK_USER_ORIGIN,
         .way = kChild,
         .unchecked = "new\nline/" + markName,
         .libraryPath = "{working}new\nline"},
        {.name = "a folder searched earlier filled between the list and the load",
         .library = MARK_USER_SHARED,
         .way = kHere,
         .unchecked = "/shared/" + markName,
         .filledBeforeLoad = true},
        {.name = "a main program with RPATH",
         .library = MARK_USER_PLAIN,
         .way = kChildWithRpath,
         .unchecked = "/program/searched_first/" + markName,
         .libraryPath = "{base}package"},
        {.name = "LD_LIBRARY_PATH changed after the start",
         .library = MARK_USER_ORIGIN,
         .way = kChild,
         .unchecked = markName,
         .libraryPath = "{working}",
         .libraryPathNow = ""},
        {.name = "the dependency mapped as data only",
         .library = MARK_USER_ORIGIN,
         .way = kHere,
         .besideUnchecked = true},
        {.name = "a -z nodelete dependency refused, then loaded again",
         .library = MARK_USER_SHARED,
         .way = kHere,
         .unchecked = "/shared/" + markName,
         .filledBeforeLoad = true,
         .build = MARK_DEPENDENCY_NODELETE,
         .loads = 2},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString base = dir_.filePath(QStringLiteral("row%1/").arg(n++));
        const QString package = base + QStringLiteral("package/");
        const QString working = base + QStringLiteral("anyones/");
        const QString library = CopyLibrary(row.library, package + QStringLiteral("libuser.so"));
        const QString beside =
            CopyLibrary(MARK_DEPENDENCY, package + QString::fromLocal8Bit(markName));
        if (row.besideUnchecked) Chmod(beside, 0757);
        if (!row.neededName.isEmpty()) {
            ASSERT_TRUE(ReplaceString(library, markName, row.neededName));
        }
        QDir().mkpath(working);
        for (const QString& folder : {base + QStringLiteral("shared"), working})
            QDir().mkpath(folder);
        Chmod(base + QStringLiteral("shared"), 01777);
        Chmod(working, 0777);
        const QString unchecked = row.unchecked.startsWith('/')
                                      ? base + QString::fromLocal8Bit(row.unchecked.mid(1))
                                      : working + QString::fromLocal8Bit(row.unchecked);
        if (!row.unchecked.isEmpty() && !row.filledBeforeLoad) {
            CopyLibrary(row.build, unchecked);
            Chmod(QFileInfo(unchecked).path(), 0777);
        }
        // (A copy, which the user may run wherever the build is.)
        const QString program = CopyLibrary(
            row.way == kChildWithRpath ? TRUSTED_LIBRARY_CHILD_RPATH : TRUSTED_LIBRARY_CHILD,
            base + QStringLiteral("program/child"));
        const QString mark = base + QStringLiteral("mark");
        test::WriteAll(mark, {});
        Chmod(mark, 0666);
        const int result = test::RunAsUser(user, 022, [&] {
            if (::chdir(QFile::encodeName(working).constData()) != 0) return 3;
            ::setenv("PORTLEX_TEST_MARK", QFile::encodeName(mark).constData(), 1);
            if (row.way != kHere) {
                if (row.libraryPath != nullptr) {
                    const QString path = QString::fromUtf8(row.libraryPath)
                                             .replace(QStringLiteral("{base}"), base)
                                             .replace(QStringLiteral("{working}"), working);
                    ::setenv("LD_LIBRARY_PATH", QFile::encodeName(path).constData(), 1);
                }
                QByteArray executable = QFile::encodeName(program);
                QByteArray setPath = "--set-library-path=";
                if (row.libraryPathNow != nullptr) setPath += row.libraryPathNow;
                QByteArray target = QFile::encodeName(library);
                std::vector<char*> arguments = {executable.data()};
                if (row.libraryPathNow != nullptr) arguments.push_back(setPath.data());
                arguments.push_back(target.data());
                arguments.push_back(nullptr);
                ::execv(executable.constData(), arguments.data());
                return 4;
            }
            // A data mapping of the copy beside it, which is no loaded object.
            const platform::UniqueFd data(
                ::open(QFile::encodeName(beside).constData(), O_RDONLY | O_CLOEXEC));
            void* view = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, data.get(), 0);
            if (view == MAP_FAILED) return 5;
            int result = 0;
            for (int load = 0; load < row.loads; ++load) {
                if (row.filledBeforeLoad && load == 0)
                    BeforeNextLoad() = [&] { CopyLibrary(row.build, unchecked); };
                try {
                    void* handle = OpenTrustedLibrary(library, RTLD_NOW | RTLD_LOCAL, std::nullopt);
                    if (TagOf(handle) != QLatin1String("mark")) return 2;
                    std::fprintf(stderr, "load %d: loaded\n", load);
                } catch (const Error& error) {
                    std::fprintf(stderr, "load %d: %s\n", load, error.text().toUtf8().constData());
                    result = 1;
                }
                BeforeNextLoad() = {};
            }
            return result;
        });
        EXPECT_TRUE(result == 0 || result == 1) << result;
        if (row.loadsChecked) {
            EXPECT_EQ(result, 0);
        }
        const QList<QByteArray> marks = test::ReadAll(mark).split('\n');
        for (const QByteArray& line : marks) {
            if (line.isEmpty()) continue;
            EXPECT_TRUE(!row.besideUnchecked && QFile::decodeName(line) == beside)
                << "code ran from " << line.toStdString();
        }
        if (result == 0) {
            EXPECT_EQ(marks.first(), QFile::encodeName(beside));
        }
    }
}

// A trusted load compares only what that load maps: another thread loading and unloading an
// ordinary library meanwhile never makes one refused.
TEST_F(TrustedLibraryTest, AnotherThreadsLoadsNeverRefuseATrustedLoad) {
    const QString folder = dir_.filePath(QStringLiteral("package/"));
    const QString user = CopyLibrary(SIBLING_USER, folder + QStringLiteral("libsibling_user.so"));
    CopyLibrary(SIBLING_DEPENDENCY_BESIDE, folder + QStringLiteral("libsibling_dependency.so"));
    std::atomic<bool> done{false};
    std::atomic<int> plainLoads{0};
    std::thread other([&] {
        while (!done) {
            if (void* handle = __real_dlopen(TAGGED_LIBRARY_A, RTLD_NOW | RTLD_LOCAL)) {
                ::dlclose(handle);
                ++plainLoads;
            }
        }
    });
    int refused = 0;
    for (int load = 0; load < 200; ++load) {
        try {
            void* handle = OpenTrustedLibrary(user, RTLD_NOW | RTLD_LOCAL, std::nullopt);
            EXPECT_EQ(TagOf(handle), QStringLiteral("beside"));
            ::dlclose(handle);
        } catch (const Error& error) {
            ++refused;
            ADD_FAILURE() << error.text().toStdString();
        }
    }
    done = true;
    other.join();
    EXPECT_EQ(refused, 0);
    EXPECT_GT(plainLoads.load(), 0);
}

// A refused load whose unchecked file the loader cannot unload (linked with -z nodelete) leaves
// every later trusted load refused, saying that the program must be restarted.
TEST_F(TrustedLibraryTest, AFileARefusedLoadLeavesBehindRefusesEveryLaterLoad) {
    const QString base = dir_.path();
    const QString path = CopyLibrary(TAGGED_LIBRARY_A, base + QStringLiteral("/replaced/lib.so"));
    const QString other = CopyLibrary(TAGGED_LIBRARY_B, base + QStringLiteral("/other/lib.so"));
    const auto refusal = [](const QString& library) {
        try {
            ::dlclose(OpenTrustedLibrary(library, RTLD_NOW | RTLD_LOCAL, std::nullopt));
            return QString();
        } catch (const Error& error) {
            std::fprintf(stderr, "%s\n", error.text().toUtf8().constData());
            return error.text();
        }
    };
    // (In a process of its own, which the file stays in.)
    EXPECT_EXIT(
        {
            BeforeNextLoad() = [&] {
                const QString next =
                    CopyLibrary(TAGGED_LIBRARY_NODELETE, base + "/replaced/new.so");
                ::rename(QFile::encodeName(next).constData(), QFile::encodeName(path).constData());
            };
            const bool first = refusal(path).contains(QStringLiteral("不是检查过的文件"));
            const bool later = refusal(other).contains(QStringLiteral("须重新启动程序"));
            std::exit(first && later ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A list that does not end in time (a FIFO where the loader looks blocks its open) is no list.
TEST_F(TrustedLibraryTest, AListThatDoesNotEndInTimeIsNone) {
    const QString folder = dir_.filePath(QStringLiteral("package/"));
    const QString user = CopyLibrary(SIBLING_USER, folder + QStringLiteral("libsibling_user.so"));
    ASSERT_EQ(
        ::mkfifo(QFile::encodeName(folder + QStringLiteral("libsibling_dependency.so")), 0644), 0);
    const platform::LoaderList list = platform::ListLoaderFiles(QFile::encodeName(user), 300);
    EXPECT_TRUE(list.failure.contains(QStringLiteral("秒内未列出"))) << list.failure.toStdString();
    EXPECT_TRUE(list.paths.empty());
}

// Where this program's loader would search otherwise than a child listing the library, no load
// is trusted, and the refusal says why.
TEST_F(TrustedLibraryTest, WhereTheListCannotBeThisProgramsSearchTheLoadIsRefused) {
    const QString library =
        CopyLibrary(TAGGED_LIBRARY_A, dir_.filePath(QStringLiteral("a/lib.so")));
    struct Case {
        const char* name;
        QStringList command;
        const char* libraryPath;
        const char* refusal;
    };
    const QString child = QStringLiteral(TRUSTED_LIBRARY_CHILD);
    const std::vector<Case> cases = {
        {"started through the loader explicitly",
         {QStringLiteral("/lib64/ld-linux-x86-64.so.2"), child, library},
         nullptr,
         "经加载器直接启动"},
        {"$ORIGIN in the LD_LIBRARY_PATH it started with",
         {child, library},
         "$ORIGIN/lib",
         "LD_LIBRARY_PATH 含有"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (c.libraryPath != nullptr)
            environment.insert(QStringLiteral("LD_LIBRARY_PATH"), QString::fromUtf8(c.libraryPath));
        process.setProcessEnvironment(environment);
        process.start(c.command.first(), c.command.mid(1));
        ASSERT_TRUE(process.waitForFinished(30000));
        const QString output = QString::fromUtf8(process.readAllStandardOutput());
        EXPECT_EQ(process.exitCode(), 1) << output.toStdString();
        EXPECT_TRUE(output.contains(QString::fromUtf8(c.refusal))) << output.toStdString();
    }
}

}  // namespace
}  // namespace portlex
