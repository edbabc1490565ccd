/*
 * Builds an XML request from a document's properties, compresses and flags it, posts it to the
 * server's JSP service, and passes the unframed answer to the poster's callback. FillRequestNode
 * walks the properties recursively: scalars become child elements, and lists become plural wrapper
 * elements up to three levels deep. PostDocumentRequest then swaps the declared encoding, builds
 * the query from the poster's login GUID, the class id and the action, and caps the answer size
 * before posting. Request and answer are dumped only with DebugDumps, except that an answer
 * without a frame marker is always dumped.
 */
#include "business/documents/doc_request_poster.h"

#include <QBuffer>
#include <QUrl>

#include "business/biz_object.h"
#include "business/biz_property.h"
#include "business/documents/doc_request_answer.h"
#include "business/documents/rnv_doc.h"
#include "business/from_data.h"
#include "business/xml_dom.h"
#include "foundation/answer_framing.h"
#include "foundation/data_transfer_form.h"
#include "foundation/diagnostic_dump.h"
#include "foundation/error.h"
#include "foundation/text_helpers.h"
#include "foundation/transfer_texts.h"
#include "foundation/zip_streams.h"
#include "platform/settings.h"

namespace portlex {
namespace {

// The document is level 1 and each list's items are one level deeper. Lists are expanded at levels
// 1 to 3, so a list inside level-4 items is left out.
constexpr int kDeepestListLevel = 3;

const QByteArray kRequestTemplate =
    "<?xml version=\"1.0\" encoding=\"GBK\" ?><Request><Data></Data></Request>";

// The element text of a scalar property; empty when the value is 0 or empty (or the kind
// is not sent).
QString RequestValue(TBizObject& object, const TPropInfo& prop) {
    switch (prop.kind) {
        case PropKind::Integer: {
            const qint32 value = FieldOf<PropKind::Integer>(object, prop);
            return value != 0 ? QString::number(value) : QString();
        }
        case PropKind::Int64: {
            const qint64 value = FieldOf<PropKind::Int64>(object, prop);
            return value != 0 ? QString::number(value) : QString();
        }
        case PropKind::Float: {
            const double value = FieldOf<PropKind::Float>(object, prop);
            return value != 0 ? FloatText(value) : QString();
        }
        case PropKind::Currency: {
            const TCurrency value = FieldOf<PropKind::Currency>(object, prop);
            // Emptiness is judged on the scaled integer, so a nonzero amount is always sent even
            // if it is tiny.
            return value.scaled != 0 ? FloatText(value.ToDouble()) : QString();
        }
        case PropKind::AnsiString:
            return FieldOf<PropKind::AnsiString>(object, prop);
        case PropKind::WideString:
            return FieldOf<PropKind::WideString>(object, prop);
        case PropKind::Char:
        case PropKind::WideChar: {
            const QChar value = prop.kind == PropKind::Char
                                    ? FieldOf<PropKind::Char>(object, prop)
                                    : FieldOf<PropKind::WideChar>(object, prop);
            // A null character counts as empty and sends no element.
            return value.isNull() ? QString() : QString(value);
        }
        // Every other kind gives empty, so FillRequestNode sends no element for it.
        default:
            return {};
    }
}

// "rnvdoc" for TRNVDoc.
QString PosterClassId(const TBizObject& object) { return object.ClassName().mid(1).toLower(); }

// Encodes the value as a query parameter. The result is pure ASCII, so reading it as Latin-1 keeps
// it unchanged.
QString PercentEncoded(const QString& value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

}  // namespace

void FillRequestNode(TBizObject& object, _xmlNode* element, int level) {
    for (const TPropEntry& entry : object.GetPropertyNames()) {
        const TPropInfo& prop = *entry.info;
        const QString name = QString::fromLatin1(prop.name).toLower();
        if (prop.kind != PropKind::List) {
            const QString value = RequestValue(object, prop);
            if (!value.isEmpty()) AddChildElement(element, name, value);
            continue;
        }
        // Checked before the list is fetched, so lists outside levels 1 to 3 are never read at
        // all.
        if (level < 1 || level > kDeepestListLevel) continue;
        TBizList* list = PropList(object, prop).get();
        if (list == nullptr || list->Count() == 0) continue;
        // A list property "Item" becomes <items> holding one <item> per non-null entry. A null or
        // empty list adds no wrapper.
        _xmlNode* items = AddChildElement(element, name + u's');
        for (int i = 0; i < list->Count(); ++i) {
            if (TBizObject* item = list->At(i)) {
                FillRequestNode(*item, AddChildElement(items, name), level + 1);
            }
        }
    }
}

void PostDocumentRequest(TDocRequestPoster& poster, TRNVDoc& document, const QString& action,
                         quint8 requestKind) {
    const TXmlDocPtr request = ParseXmlDocument(kRequestTemplate);
    // The request fills the Data element of the template, starting at level 1.
    FillRequestNode(document, ChildElement(RootElement(request), QStringLiteral("Data")), 1);
    if (poster.DebugDumps) {
        WriteDiagnosticDump(QStringLiteral("postcad.xml"), SaveXmlDocument(request));
    }
    QString text = XmlDocumentText(request);
    // Only the first quoted "GBK" is replaced. That is the declaration's, because the text begins
    // with it, so the request goes out labelled UTF-16.
    const qsizetype encoding = text.indexOf(QLatin1String("\"GBK\""));
    if (encoding >= 0) text.replace(encoding, 5, QStringLiteral("\"UTF-16\""));

    const QString classId = PosterClassId(document);
    const QString address = poster.ServerBase + QStringLiteral("jsp/") + poster.ServicePath +
                            QStringLiteral("?loginguid=") + PercentEncoded(poster.LoginGuid) +
                            QStringLiteral("&classid=") + PercentEncoded(classId) +
                            QStringLiteral("&action=") + PercentEncoded(action);
    // Built from the class id and action, for example "rnvdoc-save-get.xml". It is used only for
    // the payload dump.
    QString dumpName = classId + u'-' + action + QStringLiteral("-get.xml");
    SafeFileName(dumpName);

    QByteArray body = RequestStream(text);
    if (!ZipStream(body)) throw Error(TransferText(kTextCompressFailed));
    // The flag byte is added after zipping, so it stays outside the compressed data.
    AddRequestFlagByte(body, true);

    QBuffer source(&body);
    source.open(QIODevice::ReadOnly);
    QByteArray answerBytes;
    QBuffer answer(&answerBytes);
    answer.open(QIODevice::WriteOnly);
    // An answer is held whole: never more than any service answer may be.
    if (poster.Http.MaxBodySize <= 0)
        poster.Http.MaxBodySize = platform::SettingBytes(kMaxServiceAnswerBytes);
    poster.Http.Post(address, &source, &answer);
    answer.close();

    // An answer without a frame marker is dumped before UnframeDocumentAnswer raises on it, so its
    // bytes survive the error.
    if (IsHeadlessDocumentAnswer(answerBytes)) {
        WriteDiagnosticDump(QLatin1String(kNoHeadDumpName), answerBytes);
    }
    const QByteArray payload = UnframeDocumentAnswer(answerBytes);
    if (poster.DebugDumps) WriteDiagnosticDump(dumpName, payload);
    // The payload is decoded as UTF-8 for the callback, and requestKind is passed through
    // unchanged.
    if (poster.OnAnswer) poster.OnAnswer(QString::fromUtf8(payload), document, requestKind);
}

}  // namespace portlex
