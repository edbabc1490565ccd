#pragma once

#include <QString>

// Host names and IPv4 masks of the proxy bypass list ("ProxyOverride").
namespace portlex {

// Searches `text` for an IPv4 address ("\d+\.\d+\.\d+\.\d+"), or with `allowWildcard` for an
// address mask whose parts may be "*". The search is not anchored: "abc1.2.3.4" passes, and
// so do the masks "10.*" and "192.168.*".
bool IsIPAddress(const QString& text, bool allowWildcard);

// True when `address` is an IPv4 address and `mask` an address mask that covers all of it:
// each "*" stands for one or more parts ("10.*" covers 10.1.2.3), and "0.1.2.3" does not
// cover 10.1.2.34.
bool MatchIPMask(const QString& address, const QString& mask);

// The host of "[http|ftp://][user:password@]host[:port][/path]"; empty when the text does
// not have that shape (so "<local>" gives an empty host). Letter case is kept.
QString ExtractUrlHost(const QString& url);

// True when the host of `url` equals an entry of the ";"-separated bypass list (letter case
// ignored) or, being an IPv4 address, is covered by an entry's address mask. Domain masks
// ("*.corp") and "<local>" never match.
bool IsProxyBypassed(const QString& url, const QString& overrideList);

}  // namespace portlex
