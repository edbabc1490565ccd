#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

#include "foundation/http_client.h"

struct _xmlNode;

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

// Builds the request of `document` and posts it through `poster` to server base + "jsp/" +
// service path + "?loginguid=...&classid=...&action=..." (the class id is the class name in
// lower case without its first letter): the request text in UTF-16 after FF FE, packed as a
// ZIP of one entry "0", behind the flag byte 2. The answer is unframed
// (doc_request_answer.h), read as UTF-8 and handed to the poster's answer handler with the
// document and the request kind. With the debug dumps on, the request document is saved as
// "postcad.xml" and the unpacked answer as "<classid>-<action>-get.xml" in the diagnostics
// folder; an answer without its start marker is always saved as "NoHead.data". Raises Error
// (HTTP failures as the client raises them); a failing answer handler passes on.
void PostDocumentRequest(TDocRequestPoster& poster, TRNVDoc& document, const QString& action,
                         quint8 requestKind);

// Appends an element per published property of `object` to `element`, in property order,
// named by the property name in lower case: integers (32- and 64-bit) and numbers other than
// 0, texts and characters that are not empty; at levels 1 to 3 a list that holds items as an
// element named name + "s" with an element per item holding the item's own elements at the
// next level. Other kinds give nothing.
void FillRequestNode(TBizObject& object, _xmlNode* element, int level);

}  // namespace portlex
