/*
 * Masks secrets in the bytes of a diagnostic dump and writes the dump to the per-user diagnostics
 * folder. MaskDumpSecrets first replaces the known secret values (the session cookie and each
 * login GUID in SysVarList) in both their UTF-8 and their UTF-16 byte forms. It then runs the
 * regular-expression patterns over the bytes read as Latin-1. When the bytes start with a UTF-16LE
 * byte-order mark, it runs the patterns again over the UTF-16 text. WriteDiagnosticDump takes only
 * a single path component as the name and writes only the masked bytes.
 */
#include "foundation/diagnostic_dump.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QRegularExpression>

#include "foundation/sys_vars.h"
#include "platform/file_replacement.h"
#include "platform/user_folders.h"

namespace portlex {
namespace {

// The one replacement text for every masked value, in the known-value passes and in the pattern
// passes alike.
const QString kMask = QStringLiteral("***");
// Shorter values are too likely to occur by chance to be masked wherever they appear.
constexpr qsizetype kShortestSecret = 8;

// Each pattern keeps its captured prefix, so the surrounding text stays readable; for example
// "loginguid=abc&x=1" becomes "loginguid=***&x=1".
QString MaskPatterns(QString text) {
    static const QRegularExpression guidParam(QStringLiteral("(loginguid=)[^&\\s\"'<]*"),
                                              QRegularExpression::CaseInsensitiveOption);
    // The header's value is masked up to the end of its line.
    static const QRegularExpression cookieHeader(
        QStringLiteral("(rnvcookie[ \\t]*:[ \\t]*)[^\\r\\n]*"),
        QRegularExpression::CaseInsensitiveOption);
    // LoginGUID, and elements that carry a password or a token (UserPass, QrAccessToken, ...).
    static const QRegularExpression secretElement(
        QStringLiteral("(<(LoginGUID|[A-Za-z0-9_]*(?:pass|token)[A-Za-z0-9_]*)>)[^<]*(</\\2>)"),
        QRegularExpression::CaseInsensitiveOption);
    text.replace(guidParam, QStringLiteral("\\1") + kMask);
    text.replace(cookieHeader, QStringLiteral("\\1") + kMask);
    // The backreference makes the closing tag match the opening one, so "<UserPass>x</UserPass>"
    // becomes "<UserPass>***</UserPass>" while text between two different elements is left alone.
    text.replace(secretElement, QStringLiteral("\\1") + kMask + QStringLiteral("\\3"));
    return text;
}

// The QChar code units as raw bytes in the machine's byte order, two per character and with no
// byte-order mark, for finding a secret stored as UTF-16.
QByteArray Utf16Bytes(const QString& text) {
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// Null entries of SysVarList are skipped.
QList<QString> KnownSecrets() {
    QList<QString> secrets{SessionCookie};
    for (const TSysVarObj* variables : SysVarList) {
        if (variables != nullptr) secrets.append(variables->SysLoginGUID);
    }
    return secrets;
}

}  // namespace

QByteArray MaskDumpSecrets(const QByteArray& bytes) {
    QByteArray masked = bytes;
    for (const QString& secret : KnownSecrets()) {
        // The size check also skips an empty secret.
        if (secret.size() < kShortestSecret) continue;
        masked.replace(secret.toUtf8(), kMask.toUtf8());
        masked.replace(Utf16Bytes(secret), Utf16Bytes(kMask));
    }
    // Latin-1 maps every byte to one character and back, so binary content stays as it is.
    masked = MaskPatterns(QString::fromLatin1(masked)).toLatin1();
    // Text with a byte-order mark has zero bytes between its characters, so the Latin-1 pass
    // cannot match the patterns in it. The even size lets the bytes after the mark split evenly
    // into code units, and the mark itself is kept.
    if (masked.startsWith("\xFF\xFE") && masked.size() % 2 == 0) {
        const QString text = QString::fromUtf16(
            reinterpret_cast<const char16_t*>(masked.constData() + 2), (masked.size() - 2) / 2);
        masked = masked.left(2) + Utf16Bytes(MaskPatterns(text));
    }
    return masked;
}

QString DiagnosticDumpPath(const QString& name) {
    return platform::DiagnosticsFolder() + u'/' + name;
}

bool WriteDiagnosticDump(const QString& name, const QByteArray& bytes) {
    // The checks reject an empty name, any slash, "." and "..", so the file can only land directly
    // inside the folder.
    if (name.isEmpty() || name.contains(u'/') || name == QLatin1String("..") ||
        name == QLatin1String(".")) {
        return false;
    }
    const QString folder = platform::DiagnosticsFolder();
    if (!platform::EnsurePrivateFolder(folder)) return false;
    // ReplaceFileContent signals success with 0.
    return platform::ReplaceFileContent(folder + u'/' + name, MaskDumpSecrets(bytes), 0600) == 0;
}

}  // namespace portlex
