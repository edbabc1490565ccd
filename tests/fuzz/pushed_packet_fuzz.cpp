// libFuzzer target: the pushed-packet road. The bytes are one logged text of the message
// connection: the packet is cut out of it (marker, flag, "<EOL>", optional ZIP) and handed
// to the packet handler, which loads, queues and announces it. With the first byte's low bit
// set, the rest is instead a package download answer (status byte, then data or the
// server's error).
#include <QByteArray>

#include <cstddef>
#include <cstdint>

#include "business/transfer/message_thread.h"
#include "foundation/answer_framing.h"
#include "foundation/error.h"

namespace portlex::fuzz {
namespace {

class Owner : public MessageThreadOwner {
  public:
    TRNVMessage& MessageLoader() override { return loader; }
    TMsgQueue& Queue() override { return queue; }
    void SignalStop() override {}
    void Join() override {}
    bool IsOwnThread() const override { return true; }

    TRNVMessage loader;
    TMsgQueue queue;
};

}  // namespace
}  // namespace portlex::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace portlex;
    static const bool registered = [] {
        RegisterMessageClasses();
        return true;
    }();
    (void)registered;
    if (size == 0) return 0;
    const QByteArray text(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    if ((data[0] & 1) != 0) {
        TRNVMessage object;
        try {
            object.ParseFlaggedAnswer(text);
        } catch (const Error&) {
        }
        return 0;
    }
    fuzz::Owner owner;
    HandlePushedPacket(&owner, ExtractPushedPacket(text));
    while (owner.queue.Count() > 0) owner.queue.Take(1);
    return 0;
}
