#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>

// The legacy code page ("ANSI") that peers read: business applications, the server, the
// shared-memory blocks. It is a setting (default GBK); conversion goes through iconv.
namespace portlex::platform {

QString LegacyCodePageName();

// A character the code page lacks becomes '?'.
QByteArray ToLegacy(const QString& text);
// A byte sequence the code page cannot read becomes U+FFFD.
QString FromLegacy(QByteArrayView bytes);

// Conversions for a named code page (for example "UTF-8", "GBK"); same substitution rules.
QByteArray EncodeText(const QString& text, const char* codePage);
QString DecodeText(QByteArrayView bytes, const char* codePage);

class IconvHandle;

// DecodeText for many pieces in one code page, opening the conversion once.
class TextDecoder {
  public:
    explicit TextDecoder(const char* codePage);
    ~TextDecoder();
    TextDecoder(const TextDecoder&) = delete;
    TextDecoder& operator=(const TextDecoder&) = delete;
    // Bytes of a code page the system cannot convert read as Latin-1.
    QString Decode(QByteArrayView bytes) const;

  private:
    std::unique_ptr<IconvHandle> handle_;
};

}  // namespace portlex::platform
