/*
 * Splits a command-line text in a single pass, one argument per round: blanks are skipped, then
 * characters are gathered until an unquoted blank or the end of the text.
 */
#include "updater/command_line.h"

namespace portlex::updater {
namespace {

bool IsBlank(QChar c) { return c == u' ' || c == u'\t'; }

}  // namespace

QStringList SplitCommandLine(const QString& commandLine) {
    QStringList arguments;
    const qsizetype length = commandLine.size();
    qsizetype i = 0;
    while (true) {
        while (i < length && IsBlank(commandLine[i])) ++i;
        // Trailing blanks end the walk without adding an empty argument.
        if (i >= length) break;

        QString argument;
        bool quoted = false;
        // While quoted, blanks are kept as part of the argument.
        while (i < length && (quoted || !IsBlank(commandLine[i]))) {
            const QChar c = commandLine[i];
            if (c == u'\\') {
                qsizetype backslashes = 0;
                while (i < length && commandLine[i] == u'\\') {
                    ++backslashes;
                    ++i;
                }
                // Example: a, three backslashes, a quote and b gives a, one backslash, a literal
                // quote and b; with two backslashes it gives one backslash, and the quote opens a
                // quoted run.
                if (i < length && commandLine[i] == u'"') {
                    argument += QString(backslashes / 2, u'\\');
                    if (backslashes % 2 == 1) {
                        argument += u'"';
                        ++i;
                    }
                    // An even count leaves the quote to the next round.
                } else {
                    argument += QString(backslashes, u'\\');
                }
            } else if (c == u'"') {
                // Example: "a""b" gives a"b; outside a run, "" just opens one run and closes it.
                if (quoted && i + 1 < length && commandLine[i + 1] == u'"') {
                    argument += u'"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                argument += c;
                ++i;
            }
        }
        // A run that opened and closed with nothing in it still adds an argument, so "" yields one
        // empty string.
        arguments.append(argument);
    }
    return arguments;
}

}  // namespace portlex::updater
