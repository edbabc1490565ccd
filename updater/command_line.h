#pragma once

#include <QString>
#include <QStringList>

namespace portlex::updater {

// Splits one command-line text into its arguments by the Windows rules: blanks and tabs
// separate arguments outside double quotes; a quote starts or ends a quoted run and is
// dropped; inside a quoted run "" is one literal quote. Backslashes count only before a
// quote: 2n of them give n backslashes and the quote keeps its meaning, 2n+1 give n
// backslashes and a literal quote. A quoted run may be empty ("" is an empty argument).
QStringList SplitCommandLine(const QString& commandLine);

}  // namespace portlex::updater
