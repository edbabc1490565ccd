// libFuzzer target: service answers loaded into business objects on both roads. The first
// byte chooses the road (the streaming one parsing directly or on a thread of its own) and the
// request kind; the rest is the answer.
#include <QByteArray>

#include <cstddef>
#include <cstdint>

#include "business/sax_loader.h"
#include "foundation/error.h"
#include "tests/fuzz/fuzz_doc_class.h"

namespace portlex::fuzz {
namespace {

const quint8 kKinds[] = {kKindInsert,    kKindDelete,  kKindSelect,     kKindSelectRef,
                         kKindSelectAll, kKindSelectH, kKindNamedLists, kKindKeysOnly,
                         kKindCommand,   kKindWebPrint};

}  // namespace
}  // namespace portlex::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace portlex;
    static const bool registered = [] {
        RegisterBizClass(fuzz::TRNVDoc::StaticClassInfo());
        return true;
    }();
    (void)registered;
    if (size == 0) return 0;
    const quint8 choice = data[0];
    const QByteArray answer(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    fuzz::TRNVDoc doc;
    doc.UseSax = (choice & 0x80) != 0;
    doc.LoadItemLists = (choice & 0x40) != 0;
    doc.LoadResultItemLists = (choice & 0x20) != 0;
    const quint8 kind = fuzz::kKinds[(choice & 0x1F) % std::size(fuzz::kKinds)];
    doc.RequestKind = kind;
    static const qsizetype threadedFrom = SaxThreadedFromBytes();
    SetSaxThreadedFromBytes((choice & 0x1F) >= 16 ? 0 : threadedFrom);
    try {
        doc.ParseAnswer(answer);
        doc.LoadResponse(kind);
    } catch (const Error&) {
    }
    return 0;
}
