#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// "proxy.ini" in the package folder: the proxy settings of the last successful link test,
// for the download form. UTF-16LE text with a byte-order mark and CR LF line ends:
//   [info]
//   proxyserver=<host, empty without a proxy>
//   proxyport=<decimal, 0 without a proxy>
//   proxyuser=<user name>
//   proxypassword=<password enciphered with the short-string cipher>
namespace portlex {

inline constexpr const char* kProxyIniName = "proxy.ini";

struct ProxyIniValues {
    QString server;
    int port = 0;
    QString user;
    QString password;  // in plain
    bool operator==(const ProxyIniValues&) const = default;
};

// The file's bytes. Raises Error when the password does not fit the cipher.
QByteArray EncodeProxyIni(const ProxyIniValues& values);

// Reads the section "info" as the system's INI functions would: section and key names
// without regard to case, values trimmed, UTF-16LE with its byte-order mark or else text
// in the legacy code page. A port that is not a number gives 80; a password that does not
// decipher gives an empty one. Missing keys read empty.
ProxyIniValues DecodeProxyIni(const QByteArray& bytes);

// Writes the file (mode 0600) through a new temporary file renamed over any older one.
// Raises Error when the password does not fit the cipher or the file cannot be written;
// nothing is left behind then.
void WriteProxyIni(const QString& path, const ProxyIniValues& values);

// nullopt when the file does not exist or cannot be read.
std::optional<ProxyIniValues> ReadProxyIni(const QString& path);

}  // namespace portlex
