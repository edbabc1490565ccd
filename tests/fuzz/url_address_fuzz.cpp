// libFuzzer target: the shared address reader. What it accepts must be safe to connect to
// (no control character, blank or user information in the host, a port in range, a target
// that starts with "/") and must read back the same from its own parts.
#include <QByteArray>
#include <QString>

#include <cstdlib>
#include <optional>

#include "foundation/url_address.h"
#include "tests/fuzz/fuzz_support.h"

namespace portlex::fuzz {
namespace {

void CheckAddress(const UrlAddress& address) {
    fuzz::Require(address.target.startsWith('/'));
    fuzz::Require(!address.target.contains('#'));
    fuzz::Require(address.port >= 0 && address.port <= 65535);
    fuzz::Require(address.EffectivePort() >= 1 && address.EffectivePort() <= 65535);
    for (const char c : address.host) {
        fuzz::Require(static_cast<unsigned char>(c) > ' ' && c != '@' && c != '/' && c != '?' &&
                      c != '#' && c != 0x7F);
    }
    for (const char c : address.target)
        fuzz::Require(static_cast<unsigned char>(c) >= ' ' && c != 0x7F);
    if (address.isRelative()) return;
    fuzz::Require(!address.scheme.isEmpty());
    // The parts put together again name the same place.
    const QByteArray again = address.scheme + "://" + address.HostText() + address.target;
    const std::optional<UrlAddress> reread = ParseUrlAddress(again);
    fuzz::Require(reread.has_value());
    fuzz::Require(reread->host == address.host && reread->port == address.port &&
                  reread->target == address.target);
}

}  // namespace
}  // namespace portlex::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace portlex;
    fuzz::Setup();
    const QByteArray bytes = fuzz::Bytes(data, size);
    if (const std::optional<UrlAddress> address = ParseUrlAddress(bytes))
        fuzz::CheckAddress(*address);
    const QString text = fuzz::Text(data, size);
    const std::optional<UrlAddress> fromText = ParseUrlAddress(text);
    if (fromText) fuzz::CheckAddress(*fromText);
    // The allow-list checks read through the same parser: an allowed address parses.
    if (IsAllowedAddress(text)) fuzz::Require(fromText && !fromText->isRelative());
    IsAllowedServerHost(text);
    for (const QChar c : EncodeQueryValue(text)) {
        fuzz::Require(c.unicode() < 0x80 &&
                      (c.isLetterOrNumber() || QStringLiteral("%-._~").contains(c)));
    }
    return 0;
}
