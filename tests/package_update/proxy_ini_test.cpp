#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "foundation/error.h"
#include "foundation/short_string_cipher.h"
#include "shell/package_update/proxy_ini.h"
#include "tests/common/qt_printers.h"
#include "tests/common/test_files.h"

namespace portlex {
namespace {

QByteArray Utf16Le(const QString& text) {
    QByteArray bytes("\xFF\xFE", 2);
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

TEST(ProxyIniTest, BytesOfTheFile) {
    const std::pair<ProxyIniValues, QString> cases[] = {
        {{QStringLiteral("proxy1"), 8080, QStringLiteral("张三"), QStringLiteral("s3cret")},
         QStringLiteral("[info]\r\nproxyserver=proxy1\r\nproxyport=8080\r\nproxyuser=张三\r\n"
                        "proxypassword=") +
             EncryptShortString("s3cret") + QStringLiteral("\r\n")},
        // Without a proxy all five lines are still there.
        {{},
         QStringLiteral("[info]\r\nproxyserver=\r\nproxyport=0\r\nproxyuser=\r\n"
                        "proxypassword=") +
             EncryptShortString("") + QStringLiteral("\r\n")},
    };
    for (const auto& [values, text] : cases) {
        const QByteArray bytes = EncodeProxyIni(values);
        EXPECT_EQ(bytes, Utf16Le(text));
        EXPECT_EQ(DecodeProxyIni(bytes), values);
    }
    EXPECT_THROW(EncodeProxyIni({QStringLiteral("p"), 1, QStringLiteral("u"), QString(16, u'x')}),
                 Error);
}

TEST(ProxyIniTest, ReadsLikeTheSystemsIniFunctions) {
    const QString cipher = EncryptShortString("pw");
    struct Case {
        QByteArray bytes;
        ProxyIniValues expected;
    };
    const Case cases[] = {
        {Utf16Le(QStringLiteral("[other]\r\nproxyserver=x\r\n[INFO]\r\n ProxyServer = p \r\n"
                                "proxyport=abc\r\nproxypassword=") +
                 cipher),
         {QStringLiteral("p"), 80, QString(), QStringLiteral("pw")}},
        // Without a byte-order mark: the legacy code page, LF line ends.
        {QByteArray("[info]\nproxyserver=p\nproxyport=81\nproxyuser=\xd5\xc5\xc8\xfd\n"),
         {QStringLiteral("p"), 81, QStringLiteral("张三"), QString()}},
        {Utf16Le(QStringLiteral("[info]\r\nproxypassword=not-a-cipher\r\nproxyport=\r\n")),
         {QString(), 80, QString(), QString()}},
        {QByteArray("\xFF\xFE\x5B", 3), {QString(), 80, QString(), QString()}},  // odd length
        {QByteArray(), {QString(), 80, QString(), QString()}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeProxyIni(c.bytes), c.expected) << c.bytes.toHex().toStdString();
}

TEST(ProxyIniTest, WriteReplacesTheOlderFileWithAPrivateOne) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("proxy.ini"));
    test::WriteAll(path, "old");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    const ProxyIniValues values{QStringLiteral("p"), 3128, QStringLiteral("u"),
                                QStringLiteral("pw")};
    WriteProxyIni(path, values);
    EXPECT_EQ(test::ReadAll(path), EncodeProxyIni(values));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadProxyIni(path), values);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("proxy.ini")});

    // A folder that is not there: an error, and nothing written.
    const QString missing = folder.filePath(QStringLiteral("gone/proxy.ini"));
    EXPECT_THROW(WriteProxyIni(missing, values), Error);
    EXPECT_FALSE(ReadProxyIni(missing).has_value());
}

}  // namespace
}  // namespace portlex
