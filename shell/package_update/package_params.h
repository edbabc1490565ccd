#pragma once

#include <QString>

#include <optional>

// The parameter text of a package update: Base64 of a legacy-code-page text of name=value
// items joined by "&", which must name "compid", "serverurl", "langid" and "filesinfo".
namespace portlex {

struct PackageUpdateParams {
    QString compId;     // names the package folder
    QString serverUrl;  // as received: the link test and the list's source addresses use it
    QString langId;     // "1" for Chinese messages
    QString filesInfo;  // the package list
    QString isLocal;    // "2": no question, no link test request
};

// Decodes the text (Base64 once, then the legacy code page) and reads its items; nullopt when
// one of "compid=", "serverurl=", "langid=", "filesinfo=" does not occur in it (letter case
// counts). Items split at "&" (empty ones dropped); a name is what precedes the item's
// first "=", compared ignoring case; the first item of a name counts.
std::optional<PackageUpdateParams> DecodePackageParams(const QString& parameterText);

// A company id that can name a folder: letters, digits, ".", "_" and "-" only, not "." or
// "..", not empty.
bool IsPlainCompId(const QString& compId);

// The server address of the chunk downloads: `serverUrl` with "/" appended when missing,
// every "activex/" removed (letter case counts), and "http://" put in front unless it
// begins with "http:" or "https:" (any letter case).
QString PackageServerUrlOf(const QString& serverUrl);

}  // namespace portlex
