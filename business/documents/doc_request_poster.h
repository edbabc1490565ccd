#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

#include "foundation/http_client.h"

// A document request built with the DOM and posted through an HTTP client of its own, for a
// host that attaches a poster to a document (TRNVDoc::RequestPoster). The poster keeps no
// state between requests.
namespace portlex {

class TBizObject;
class TRNVDoc;

class TDocRequestPoster {
  public:
    using AnswerHandler =
        std::function<void(const QString& answer, TRNVDoc& document, quint8 requestKind)>;

    TNewIDHttp Http;          // posts the request
    QString LoginGuid;        // sent as "loginguid"
    QString ServerBase;       // start of the address, with its trailing "/"
    bool DebugDumps = false;  // save the request and the answer to files
    AnswerHandler OnAnswer;   // receives the decoded answer
    QString ServicePath;      // the part of the address between "jsp/" and "?"
};

// Builds the request of `document` and posts it through `poster`; the decoded answer goes to
// the poster's answer handler. Raises Error.
void PostDocumentRequest(TDocRequestPoster& poster, TRNVDoc& document, const QString& action,
                         quint8 requestKind);

}  // namespace portlex
