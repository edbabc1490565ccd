/*
 * Gives every fuzz target a private temporary home with a Qt application, settings written on
 * demand, input splitting, and a sandbox that detects writes outside a target folder. Setup does
 * its work once per process, and WriteSettings and the Sandbox constructor call it first, so their
 * paths lie under the home it records. Reset rebuilds the target with its link to outside and
 * writes the input file again. Check then compares the sandbox and home listings against the fixed
 * names made here.
 */
#include "tests/fuzz/fuzz_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

#include "platform/settings.h"

namespace portlex::fuzz {
namespace {

// A function-local static: empty until Setup fills it, then read by Sandbox and Check.
QString& Home() {
    static QString home;
    return home;
}

// The reason goes to stderr before the abort, so the fuzzer's report says why.
[[noreturn]] void Fail(const QString& what) {
    std::fprintf(stderr, "fuzz: %s\n", qPrintable(what));
    std::abort();
}

}  // namespace

void Setup() {
    // Repeated calls return at once; the folder and the application object are statics, so both
    // live for the whole process and only one application is ever made.
    static bool done = false;
    if (done) return;
    done = true;
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/portlex-fuzz-XXXXXX"));
    if (!dir.isValid()) Fail(QStringLiteral("no temporary folder"));
    Home() = dir.path();
    const QByteArray home = QFile::encodeName(dir.path());
    // Only the runtime folder is created here; config, data and cache appear when something writes
    // there, which is why Check allows those names.
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", home + "/config");
    qputenv("XDG_DATA_HOME", home + "/data");
    qputenv("XDG_CACHE_HOME", home + "/cache");
    qputenv("XDG_RUNTIME_DIR", home + "/runtime");
    QDir().mkpath(dir.path() + QStringLiteral("/runtime"));
    // Owner-only access, as the XDG rules demand of XDG_RUNTIME_DIR.
    QFile::setPermissions(dir.path() + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

void Require(bool condition) {
    if (!condition) std::abort();
}

void WriteSettings(const QByteArray& content) {
    Setup();
    const QString path = platform::SettingsFilePath();
    // The parent folder is made first in case it does not exist yet under the fresh home.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(content) != content.size())
        Fail(QStringLiteral("cannot write the settings"));
    file.close();
    // Reloaded after close, so the new content is read in full.
    platform::ReloadSettings();
}

QByteArray Bytes(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

QString Text(const uint8_t* data, size_t size) { return QString::fromUtf8(Bytes(data, size)); }

QList<QByteArray> Pieces(const QByteArray& bytes, int count) {
    // With count 3 and bytes "a\n----\nb", the loop takes "a", finds no more cuts, adds "b" as the
    // rest and pads one empty piece: ["a", "b", ""]. Cuts after the first count−1 stay inside the
    // last piece.
    static constexpr QByteArrayView kCut = "\n----\n";
    QList<QByteArray> pieces;
    qsizetype from = 0;
    while (pieces.size() < count - 1) {
        const qsizetype cut = bytes.indexOf(kCut, from);
        if (cut < 0) break;
        pieces << bytes.mid(from, cut - from);
        from = cut + kCut.size();
    }
    pieces << bytes.mid(from);
    while (pieces.size() < count) pieces << QByteArray();
    return pieces;
}

Sandbox::Sandbox() {
    Setup();
    root_ = Home() + QStringLiteral("/sandbox");
    target_ = root_ + QStringLiteral("/target");
    outside_ = root_ + QStringLiteral("/outside");
    input_ = root_ + QStringLiteral("/input");
    QDir().mkpath(target_);
    QDir().mkpath(outside_);
}

void Sandbox::Reset(const QByteArray& bytes) {
    // Rebuilt every time, since the code under test may have removed or replaced the target or its
    // link.
    QDir(target_).removeRecursively();
    QDir().mkpath(target_);
    QFile::link(outside_, target_ + QStringLiteral("/link"));
    // A new file each time: rewriting a truncated one waits for the disk.
    QFile::remove(input_);
    QFile file(input_);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        Fail(QStringLiteral("cannot write the input"));
}

void Sandbox::Check() const {
    const QStringList beside = QDir(root_).entryList(QDir::AllEntries | QDir::Hidden |
                                                     QDir::System | QDir::NoDotAndDotDot);
    // QDir sorts by name by default, so only these exact three names mean nothing new was made
    // beside them.
    if (beside != QStringList({QStringLiteral("input"), QStringLiteral("outside"),
                               QStringLiteral("target")})) {
        Fail(QStringLiteral("written beside the target: ") + beside.join(u' '));
    }
    // Anything written through target/link lands in outside, so any entry there is a finding.
    if (!QDir(outside_).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System |
                                QDir::NoDotAndDotDot)) {
        Fail(QStringLiteral("written through the link in the target"));
    }
    // Nothing above the sandbox either: the home holds only what the setup made.
    const QStringList home = QDir(Home()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                    QDir::NoDotAndDotDot);
    for (const QString& name : home) {
        // The allowed names are the sandbox and the four folders that Setup points the XDG
        // variables at.
        if (name != QLatin1String("sandbox") && name != QLatin1String("runtime") &&
            name != QLatin1String("config") && name != QLatin1String("data") &&
            name != QLatin1String("cache")) {
            Fail(QStringLiteral("written into the home: ") + name);
        }
    }
}

}  // namespace portlex::fuzz
