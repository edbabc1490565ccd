/*
 * Turns the start parameters into the document tool's four command-line switches, and gives a log
 * form of them with the login masked.
 */
#include "shell/document_tool/tool_switches.h"

namespace portlex {
namespace {

constexpr char kLoginSwitch[] = "-S=";

int DecimalOr(const QString& text, int fallback) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : fallback;
}

}  // namespace

std::optional<QStringList> BuildToolSwitches(const StartParams& params, quint64 windowHandle) {
    QString action;
    if (params.even.compare(QLatin1String("Export"), Qt::CaseInsensitive) == 0) {
        // The document id is passed as given for Export.
        action = QStringLiteral("-E=") + params.docId;
    } else if (params.even.compare(QLatin1String("compare"), Qt::CaseInsensitive) == 0) {
        // Id and revision are passed as text here, and the third field is the action name itself.
        action = QStringLiteral("-F=%1|%2|%3").arg(params.docId, params.rev, params.even);
    } else {
        // For example, id "42" with an empty revision and the action "Open" gives "-F=42|-1|Open";
        // an id of "abc" or "0" gives nullopt.
        const int docId = DecimalOr(params.docId, 0);
        if (docId == 0) return std::nullopt;
        action = QStringLiteral("-F=%1|%2|%3")
                     .arg(docId)
                     .arg(DecimalOr(params.rev, -1))
                     .arg(params.even);
    }
    return QStringList{
        action,
        QLatin1String(kLoginSwitch) +
            QStringList{params.loginGuid, params.userId, params.entId, params.invOrgId}.join(u'|'),
        QStringLiteral("-H=%1").arg(windowHandle),
        QStringLiteral("-U=") + params.serverUrl,
    };
}

QString SwitchesLogText(const QStringList& switches) {
    QStringList shown = switches;
    for (QString& item : shown) {
        if (!item.startsWith(QLatin1String(kLoginSwitch))) continue;
        // "-S=g|u|e|o" is logged as "-S=******|u|e|o"; without a bar, only "-S=******" remains.
        const qsizetype bar = item.indexOf(u'|');
        item = QLatin1String(kLoginSwitch) + QStringLiteral("******") +
               (bar < 0 ? QString() : item.mid(bar));
    }
    return shown.join(u' ');
}

}  // namespace portlex
