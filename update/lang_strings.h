#pragma once

#include <QList>
#include <QString>
#include <QVariant>

// The bilingual message table of the update component: text n is stored twice, the Chinese
// text under id n*10+1 and the English one under id n*10+2.
namespace portlex {

// Picks the Chinese (true) or the English text of the table. Process-wide; the package
// updater sets it for each package update.
extern bool UseChinese;

// The string-table entry `id`; empty when the table has no such entry.
QString LoadResString(int id);

// Text n of the message table in the language `UseChinese` selects; empty when absent.
QString LoadLangStr(int n);

// Fills a message format: "%s" a text, "%d" an integer, "%.1n" / "%.2n" a number with that
// many decimals and thousands separators, "%%" a percent sign. A placeholder without an
// argument is left out; surplus arguments are ignored.
QString FormatText(const QString& format, const QList<QVariant>& args);

// `FormatText` of message n.
QString LangText(int n, const QList<QVariant>& args);

// The folder error of `ForceDir` (one "%s").
inline constexpr int kForceDirErrorId = 800;

}  // namespace portlex
