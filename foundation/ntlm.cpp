/*
 * Builds and reads the three NTLM messages and computes the v1 and v2 responses they carry.
 * Messages are little-endian byte arrays with fixed headers, whose 8-byte field descriptors
 * (length, allocated length, offset) point to payloads placed after the header. PutField writes a
 * descriptor and appends its payload in one step, and Field reads one back with bounds checks.
 * AuthenticateMessage picks v2 or v1 from whether ParseChallenge found target info. Its randomness
 * comes from a ClientNonce, so RandomNonce is the only step that varies between runs.
 */
#include "foundation/ntlm.h"

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/des.h>
#include <cryptopp/hmac.h>
#include <cryptopp/md4.h>
#include <cryptopp/md5.h>
#include <cryptopp/osrng.h>

#include <QDateTime>
#include <QtEndian>

namespace portlex::ntlm {
namespace {

// The explicit length keeps the trailing NUL, so the signature is 8 bytes.
const QByteArray kSignature("NTLMSSP\0", 8);

const uchar* Bytes(const QByteArray& data) {
    return reinterpret_cast<const uchar*>(data.constData());
}

// Writes each UTF-16 code unit low byte first; a surrogate pair passes through as two units.
QByteArray Utf16Le(const QString& text) {
    QByteArray out;
    out.reserve(text.size() * 2);
    for (const QChar c : text) {
        out += char(c.unicode() & 0xFF);
        out += char(c.unicode() >> 8);
    }
    return out;
}

void PutU16(QByteArray& out, qsizetype at, quint16 value) {
    qToLittleEndian(value, reinterpret_cast<uchar*>(out.data() + at));
}

void PutU32(QByteArray& out, qsizetype at, quint32 value) {
    qToLittleEndian(value, reinterpret_cast<uchar*>(out.data() + at));
}

quint16 U16(const QByteArray& in, qsizetype at) {
    return qFromLittleEndian<quint16>(Bytes(in) + at);
}
quint32 U32(const QByteArray& in, qsizetype at) {
    return qFromLittleEndian<quint32>(Bytes(in) + at);
}

// Expands 7 key bytes into a DES key of 8 bytes (parity bits left clear).
QByteArray DesKey(const uchar* k) {
    // Each output byte takes the next 7 bits. With k[0] = 0x00, k[1] = 0xFF and k[2] = 0x00,
    // key[1] is 0x7F and key[2] is 0xC0, because char() keeps only the low 8 bits of the shifted
    // int.
    QByteArray key(8, '\0');
    key[0] = char(k[0]);
    key[1] = char((k[0] << 7) | (k[1] >> 1));
    key[2] = char((k[1] << 6) | (k[2] >> 2));
    key[3] = char((k[2] << 5) | (k[3] >> 3));
    key[4] = char((k[3] << 4) | (k[4] >> 4));
    key[5] = char((k[4] << 3) | (k[5] >> 5));
    key[6] = char((k[5] << 2) | (k[6] >> 6));
    key[7] = char(k[6] << 1);
    return key;
}

QByteArray DesEncrypt(const uchar* key7, const QByteArray& block8) {
    const QByteArray key = DesKey(key7);
    CryptoPP::DES::Encryption des(Bytes(key), CryptoPP::DES::DEFAULT_KEYLENGTH);
    QByteArray out(8, '\0');
    des.ProcessBlock(Bytes(block8), reinterpret_cast<uchar*>(out.data()));
    return out;
}

QByteArray HmacMd5(const QByteArray& key, const QByteArray& data) {
    CryptoPP::HMAC<CryptoPP::Weak::MD5> mac(Bytes(key), size_t(key.size()));
    QByteArray out(int(mac.DigestSize()), '\0');
    mac.CalculateDigest(reinterpret_cast<uchar*>(out.data()), Bytes(data), size_t(data.size()));
    return out;
}

// A field descriptor (length, allocated length, offset) at `at`, pointing to `payload` that
// is appended to `out`. The payload fits its 16-bit length (the caller checked).
void PutField(QByteArray& out, qsizetype at, const QByteArray& payload) {
    Q_ASSERT(payload.size() <= kMaxFieldBytes);
    PutU16(out, at, quint16(payload.size()));
    PutU16(out, at + 2, quint16(payload.size()));
    PutU32(out, at + 4, quint32(out.size()));
    out += payload;
}

// The payload that a descriptor at `at` points to. It is empty for length 0 whatever the offset,
// and nullopt when the descriptor or payload runs past the message: in 40 bytes, offset 36 with
// length 8 fails because only 4 bytes remain.
std::optional<QByteArray> Field(const QByteArray& message, qsizetype at) {
    if (at + 8 > message.size()) return std::nullopt;
    const quint16 length = U16(message, at);
    const quint32 offset = U32(message, at + 4);
    if (length == 0) return QByteArray();
    if (offset > quint32(message.size()) || length > message.size() - qsizetype(offset)) {
        return std::nullopt;
    }
    return message.mid(offset, length);
}

}  // namespace

QByteArray NegotiateMessage() {
    QByteArray out = kSignature;
    // Header layout: signature, type at 8, flags at 12, then the domain descriptor at 16 and the
    // workstation descriptor at 24, both left at length zero.
    out.resize(32, '\0');
    PutU32(out, 8, 1);
    PutU32(
        out, 12,
        kNegotiateUnicode | kNegotiateOem | kRequestTarget | kNegotiateNtlm | kNegotiateAlwaysSign);
    // Empty domain and workstation fields point at the end of the message.
    PutU32(out, 20, 32);
    PutU32(out, 28, 32);
    return out;
}

std::optional<Challenge> ParseChallenge(const QByteArray& message) {
    // 32 bytes cover the signature, type, target-name descriptor, flags and server challenge read
    // below.
    if (message.size() < 32 || !message.startsWith(kSignature) || U32(message, 8) != 2) {
        return std::nullopt;
    }
    Challenge challenge;
    const std::optional<QByteArray> name = Field(message, 12);
    if (!name) return std::nullopt;
    challenge.targetName = *name;
    challenge.flags = U32(message, 20);
    challenge.serverChallenge = message.mid(24, 8);
    // Target info is read only when flagged and the header reaches its descriptor at 40. Otherwise
    // it stays empty, and AuthenticateMessage then builds v1 responses.
    if ((challenge.flags & kNegotiateTargetInfo) != 0 && message.size() >= 48) {
        const std::optional<QByteArray> info = Field(message, 40);
        if (!info) return std::nullopt;
        challenge.targetInfo = *info;
    }
    return challenge;
}

// The timestamp shifts Unix seconds by the stated offset and scales them to 100 ns units, dropping
// the sub-second part: a Unix time of 0 gives 116444736000000000.
ClientNonce RandomNonce() {
    ClientNonce nonce;
    nonce.clientChallenge = QByteArray(8, '\0');
    CryptoPP::AutoSeededRandomPool random;
    random.GenerateBlock(reinterpret_cast<uchar*>(nonce.clientChallenge.data()), 8);
    // 1601-01-01 to 1970-01-01 is 11644473600 seconds.
    nonce.timestamp = (quint64(QDateTime::currentSecsSinceEpoch()) + 11644473600ULL) * 10000000ULL;
    return nonce;
}

QByteArray NtOwfV1(const QString& password) {
    const QByteArray data = Utf16Le(password);
    CryptoPP::Weak::MD4 md4;
    QByteArray out(16, '\0');
    md4.CalculateDigest(reinterpret_cast<uchar*>(out.data()), Bytes(data), size_t(data.size()));
    return out;
}

QByteArray LmOwfV1(const QString& password) {
    // The password is upper-cased, converted to Latin-1, then cut or zero-padded to 14 bytes. Each
    // 7-byte half keys one DES of the constant, giving 16 bytes.
    QByteArray key = password.toUpper().toLatin1().left(14);
    key.resize(14, '\0');
    const QByteArray magic("KGS!@#$%");
    return DesEncrypt(Bytes(key), magic) + DesEncrypt(Bytes(key) + 7, magic);
}

QByteArray DesLongResponse(const QByteArray& hash16, const QByteArray& challenge8) {
    QByteArray key = hash16;
    // Five zero bytes extend the 16-byte hash to three 7-byte keys; the three 8-byte blocks make
    // the 24-byte response.
    key.resize(21, '\0');
    return DesEncrypt(Bytes(key), challenge8) + DesEncrypt(Bytes(key) + 7, challenge8) +
           DesEncrypt(Bytes(key) + 14, challenge8);
}

QByteArray NtOwfV2(const QString& password, const QString& user, const QString& domain) {
    // Only the user name is upper-cased; the domain keeps its case.
    return HmacMd5(NtOwfV1(password), Utf16Le(user.toUpper() + domain));
}

QByteArray NtlmV2Response(const QByteArray& ntowfv2, const QByteArray& serverChallenge,
                          const ClientNonce& nonce, const QByteArray& targetInfo) {
    // Blob layout: version bytes 1, 1 and six zeros; the timestamp at 8; the client challenge at
    // 16; four zeros; the target info; four zeros. That is 32 bytes plus the target info, so with
    // the 16-byte HMAC in front the response is 48 bytes longer than the target info.
    QByteArray blob(16, '\0');
    blob[0] = 1;
    blob[1] = 1;
    qToLittleEndian(nonce.timestamp, reinterpret_cast<uchar*>(blob.data() + 8));
    blob += nonce.clientChallenge;
    blob += QByteArray(4, '\0');
    blob += targetInfo;
    blob += QByteArray(4, '\0');
    return HmacMd5(ntowfv2, serverChallenge + blob) + blob;
}

QByteArray LmV2Response(const QByteArray& ntowfv2, const QByteArray& serverChallenge,
                        const QByteArray& clientChallenge) {
    // A 16-byte HMAC followed by the 8-byte client challenge, 24 bytes in all.
    return HmacMd5(ntowfv2, serverChallenge + clientChallenge) + clientChallenge;
}

std::optional<QByteArray> AuthenticateMessage(const Challenge& challenge, const QString& domain,
                                              const QString& user, const QString& password,
                                              const QString& workstation,
                                              const ClientNonce& nonce) {
    QByteArray lmResponse;
    QByteArray ntResponse;
    if (!challenge.targetInfo.isEmpty()) {
        const QByteArray key = NtOwfV2(password, user, domain);
        ntResponse = NtlmV2Response(key, challenge.serverChallenge, nonce, challenge.targetInfo);
        lmResponse = LmV2Response(key, challenge.serverChallenge, nonce.clientChallenge);
    } else {
        ntResponse = DesLongResponse(NtOwfV1(password), challenge.serverChallenge);
        lmResponse = DesLongResponse(LmOwfV1(password), challenge.serverChallenge);
    }
    // Text fields follow the encoding the server chose in its challenge, not the one requested in
    // the negotiate message.
    const bool unicode = (challenge.flags & kNegotiateUnicode) != 0;
    const auto text = [unicode](const QString& s) { return unicode ? Utf16Le(s) : s.toLatin1(); };
    quint32 flags = kNegotiateNtlm | kRequestTarget | kNegotiateAlwaysSign;
    flags |= unicode ? kNegotiateUnicode : kNegotiateOem;
    if (!challenge.targetInfo.isEmpty()) flags |= kNegotiateTargetInfo;

    const QByteArray domainField = text(domain);
    const QByteArray userField = text(user);
    const QByteArray workstationField = text(workstation);
    // All lengths are checked before anything is written, so the assertion in PutField holds.
    for (const QByteArray& field :
         {domainField, userField, workstationField, lmResponse, ntResponse}) {
        if (field.size() > kMaxFieldBytes) return std::nullopt;
    }

    QByteArray out = kSignature;
    // A 64-byte header. Each PutField appends at the current end, so payloads lie in call order
    // (domain, user, workstation, LM, NT, empty session key), whatever the positions of their
    // descriptors.
    out.resize(64, '\0');
    PutU32(out, 8, 3);
    PutField(out, 28, domainField);
    PutField(out, 36, userField);
    PutField(out, 44, workstationField);
    PutField(out, 12, lmResponse);
    PutField(out, 20, ntResponse);
    PutField(out, 52, QByteArray());
    PutU32(out, 60, flags);
    return out;
}

}  // namespace portlex::ntlm
