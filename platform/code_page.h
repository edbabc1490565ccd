#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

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

}  // namespace portlex::platform
