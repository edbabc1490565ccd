#pragma once

#include <QByteArray>

// Answers of vault documents as a server sends them, for tests and benchmarks that load them
// into the real business classes.
namespace portlex::test {

// A document element with the values a vault gives it.
inline QByteArray UsualDocument(int id) {
    const QByteArray n = QByteArray::number(id);
    return "<doc><docid>" + n + "</docid><docname>图纸-" + n +
           ".dwg</docname><rev>2</rev><revlabel>B</revlabel><code>C-" + n +
           "</code><doctype>1</doctype><userid>ann</userid><location>vault/7/" + n +
           "</location><creator>ann</creator><createtime>2024-05-01 10:00:00</createtime>"
           "<updator>bob</updator><updatetime>2024-06-02 11:30:00</updatetime><filetime>"
           "2024-06-02 11:29:58</filetime><realfilename>" +
           n + ".dwg</realfilename><zipsize>10240</zipsize><crc32>-12345</crc32></doc>";
}

// Documents `first` to `first + count - 1`, one after the other.
inline QByteArray UsualDocuments(int first, int count) {
    QByteArray items;
    items.reserve(qsizetype(count) * UsualDocument(first + count).size());
    for (int id = first; id < first + count; ++id) items += UsualDocument(id);
    return items;
}

// A login answer whose template document list holds the items.
inline QByteArray LoginAnswer(const QByteArray& items) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Response><Data><docoftemplates>" + items +
           "</docoftemplates></Data></Response>";
}

}  // namespace portlex::test
