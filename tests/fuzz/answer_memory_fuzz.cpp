// Large answers generated from a small input, loaded into the real business classes while the
// heap is watched: the objects an answer builds stay within the memory budget, and what
// parsing takes besides follows the answer's size, whatever its shape. The input's first bytes
// give the shape (road, items, fields per item, value length, how many fields an item gives,
// whether items are empty elements), the rest the characters of the values. Empty items and
// rows of short values cost far more than their bytes, so every road meets the budget and
// refuses what would pass it. An allocation that takes the heap's growth past the budget and a
// fixed multiple of the answer's size (on the data packet road: past what the load charged so
// far and a smaller multiple) aborts where it happens.
#include <sanitizer/allocator_interface.h>
#include <unistd.h>

#include <QByteArray>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "business/catalogue/business_classes.h"
#include "business/data_packet_answer.h"
#include "business/login/login_user.h"
#include "business/object_budget.h"
#include "business/sax_loader.h"
#include "foundation/data_packet.h"
#include "foundation/error.h"
#include "tests/fuzz/fuzz_support.h"

namespace portlex::fuzz {
namespace {

constexpr qsizetype kMaxAnswerBytes = 256 << 10;
// What loading may take: the objects' budget (a small one, which answers of the largest size
// pass on every road), this many times the answer's size for parsing, and a fixed allowance.
constexpr long long kObjectBudget = 8 << 20;
constexpr long long kGrowthPerAnswerByte = 64;
// On the data packet road, what may be taken besides what the load charged (the parser's own
// buffers and tables).
constexpr long long kPacketGrowthPerByte = 4;
constexpr long long kPacketGrowthAllowance = 1 << 20;
constexpr long long kGrowthAllowance = 8 << 20;

// Heap bytes in use as the sanitizer's hooks count them, the most they may reach, and what
// to say when they go beyond.
std::atomic<long long> heapInUse{0};
std::atomic<long long> heapLimit{LLONG_MAX};
char limitText[160];

void OnMalloc(const volatile void*, size_t size) {
    const long long now =
        heapInUse.fetch_add(static_cast<long long>(size)) + static_cast<long long>(size);
    if (now <= heapLimit.load()) return;
    heapLimit = LLONG_MAX;
    (void)::write(STDERR_FILENO, limitText, std::strlen(limitText));
    std::abort();
}

void OnFree(const volatile void* pointer) {
    heapInUse -= static_cast<long long>(__sanitizer_get_allocated_size(pointer));
}

enum class Road { Dom, Sax, SaxThread, DataPacket };

struct Shape {
    Road road = Road::Dom;
    int items = 1;            // 1 to 65536, as many as the answer's size allows
    int fields = 0;           // per item, 0 to 2047
    int valueLength = 0;      // characters, 0 to 63
    int given = 0;            // of every 16 fields, the number an item gives
    bool emptyItems = false;  // each item an empty element (documents only)
    QByteArray characters;

    explicit Shape(const QByteArray& input) {
        const auto byte = [&input](int i) { return i < input.size() ? quint8(input[i]) : 0; };
        road = static_cast<Road>(byte(0) % 4);
        items = 1 + (byte(1) << 8 | byte(2));
        fields = (byte(3) << 8 | byte(4)) % 2048;
        valueLength = byte(5) % 64;
        given = byte(6) % 17;
        emptyItems = (byte(7) & 1) != 0;
        characters = input.mid(8);
    }

    bool Gives(int item, int field) const { return (item + field) % 16 < given; }

    // ASCII letters, and a CJK character for every byte above 0x7F.
    QByteArray Value(int item, int field) const {
        QByteArray value;
        for (int i = 0; i < valueLength && !characters.isEmpty(); ++i) {
            const quint8 c = characters[(item + field + i) % characters.size()];
            value += c < 0x80 ? QByteArray(1, char('a' + c % 26)) : QByteArray("\xe4\xb8\xad");
        }
        return value;
    }
};

// A login answer whose template document list holds the documents; the first fields are the
// class's text properties, the others unknown elements.
QByteArray DocumentAnswer(const Shape& shape) {
    static const char* const kKnown[] = {"docname", "code", "location", "creator"};
    QByteArray answer =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Response><Data><docoftemplates>";
    for (int item = 0; item < shape.items && answer.size() < kMaxAnswerBytes; ++item) {
        if (shape.emptyItems) {
            answer += "<doc/>";
            continue;
        }
        answer += "<doc><docid>" + QByteArray::number(item) + "</docid>";
        for (int field = 0; field < shape.fields; ++field) {
            if (!shape.Gives(item, field)) continue;
            const QByteArray name =
                field < 4 ? QByteArray(kKnown[field]) : "f" + QByteArray::number(field);
            answer += '<' + name + '>' + shape.Value(item, field) + "</" + name + '>';
        }
        answer += "</doc>";
    }
    return answer + "</docoftemplates></Data></Response>";
}

// A data packet of string fields whose rows give some of them.
QByteArray DataPacket(const Shape& shape) {
    QByteArray packet =
        "<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\">"
        "<METADATA><FIELDS>";
    for (int field = 0; field < shape.fields; ++field) {
        packet += "<FIELD attrname=\"F" + QByteArray::number(field) +
                  "\" fieldtype=\"string\" width=\"" + QByteArray::number(shape.valueLength) +
                  "\"/>";
    }
    packet += "</FIELDS><PARAMS/></METADATA><ROWDATA>";
    for (int item = 0; item < shape.items && packet.size() < kMaxAnswerBytes; ++item) {
        packet += "<ROW";
        for (int field = 0; field < shape.fields; ++field) {
            if (shape.Gives(item, field))
                packet += " F" + QByteArray::number(field) + "=\"" + shape.Value(item, field) + '"';
        }
        packet += "/>";
    }
    return packet + "</ROWDATA></DATAPACKET>";
}

void Load(const Shape& shape, const QByteArray& answer) {
    if (shape.road == Road::DataPacket) {
        // As LoadDataPacketAnswer does it, the heap let grow by what each step charged.
        const TObjectBudget budget;
        TDataPacketTable table;
        LoadDataPacket(answer, table, [](qint64 bytes) {
            TObjectBudget::ChargeBytes(bytes);
            heapLimit += bytes;
        });
        return;
    }
    static const qsizetype threadedFrom = SaxThreadedFromBytes();
    SetSaxThreadedFromBytes(shape.road == Road::SaxThread ? 0 : threadedFrom);
    TLoginUser user;
    user.UseSax = shape.road != Road::Dom;
    user.RequestKind = kKindSelect;
    user.ParseAnswer(answer);
    user.LoadResponse(kKindSelect);
}

}  // namespace
}  // namespace portlex::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    portlex::fuzz::Setup();
    portlex::fuzz::WriteSettings("[business]\nmax_answer_object_bytes=" +
                                 QByteArray::number(portlex::fuzz::kObjectBudget) + "\n");
    portlex::RegisterBusinessClasses();
    __sanitizer_install_malloc_and_free_hooks(portlex::fuzz::OnMalloc, portlex::fuzz::OnFree);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace portlex::fuzz;
    const Shape shape(Bytes(data, size));
    const QByteArray answer =
        shape.road == Road::DataPacket ? DataPacket(shape) : DocumentAnswer(shape);
    // A data packet charges what it builds before building it: its heap grows by little more
    // than that, where the objects of the other roads may take the whole budget.
    const bool packet = shape.road == Road::DataPacket;
    const long long allowed =
        packet ? kPacketGrowthPerByte * answer.size() + kPacketGrowthAllowance
               : kObjectBudget + kGrowthPerAnswerByte * answer.size() + kGrowthAllowance;
    std::snprintf(limitText, sizeof limitText,
                  "fuzz: loading an answer of %lld bytes took more than %lld bytes of heap\n",
                  static_cast<long long>(answer.size()), allowed);
    heapLimit = heapInUse + allowed;
    try {
        Load(shape, answer);
    } catch (const portlex::Error&) {
    }
    heapLimit = LLONG_MAX;
    return 0;
}
