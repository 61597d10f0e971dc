/*
 * Builds and reads the two messages of the native network services negotiation. Each message is a
 * header with a magic number, followed by one section per service, and each section holds typed
 * sub-packets that start with their length. The request is assembled body first, because the
 * header states the total length. The answer goes through Reader, which remembers the first
 * overrun, so the parser can read several fields and check once. Sub-packets are views into the
 * payload, and the chosen service name is copied out before the parser returns.
 */
#include "database/net/network_services.h"

#include <algorithm>
#include <cctype>

#include "database/errors/error_texts.h"

namespace dw::net {
namespace {

// Opens the request, the answer and the list of services inside the supervisor section.
constexpr uint32_t kMagic = 0xDEADBEEF;
// The top byte 0x17 is 23 and the next four bits are 9. It goes into the message header and into
// each service section.
constexpr uint32_t kVersion = 0x17900000;  // 23.9.0.0.0, as the login reports

// Service numbers.
constexpr uint16_t kServiceAuthentication = 1;
constexpr uint16_t kServiceEncryption = 2;
constexpr uint16_t kServiceIntegrity = 3;
constexpr uint16_t kServiceSupervisor = 4;

// Sub-packet data types.
constexpr uint16_t kTypeString = 0;
constexpr uint16_t kTypeRaw = 1;
constexpr uint16_t kTypeUb1 = 2;
constexpr uint16_t kTypeUb2 = 3;
constexpr uint16_t kTypeVersion = 5;
constexpr uint16_t kTypeStatus = 6;

constexpr uint16_t kAuthClientServer = 0xE0E1;
// The client sends this one in its request; the two below are the answers the parser accepts.
constexpr uint16_t kAuthStatusNotRequired = 0xFCFF;
constexpr uint16_t kAuthStatusOk = 0xFAFF;
constexpr uint16_t kAuthStatusDontUse = 0xFBFF;
constexpr uint16_t kSupervisorOk = 0x1F;

// An authentication service as offered: its adapter number and name. The
// vendor's drivers publish the number of TCPS only; the others are this
// client's own numbering, and servers are expected to go by the name.
struct AuthAdapter {
    // `name` is matched against the caller's list, while `wireName` is the spelling sent to the
    // server. The parser turns the server's spelling back to upper case.
    const char* name;
    uint8_t id;
    const char* wireName;
};
// The table order is also the order of the offer, whatever order the caller's list has.
constexpr AuthAdapter kAdapters[] = {
    {wire::kAuthServiceKerberos, 1, "kerberos5"},
    {wire::kAuthServiceTcps, 2, "tcps"},
    {wire::kAuthServiceNts, 3, "nts"},
};

void putU8(std::string& out, uint8_t v) { out.push_back(static_cast<char>(v)); }
// High byte first: 0x1234 is appended as 0x12, 0x34.
void putU16(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v));
}
void putU32(std::string& out, uint32_t v) {
    putU16(out, static_cast<uint16_t>(v >> 16));
    putU16(out, static_cast<uint16_t>(v));
}

// `subPackets` must equal the number of sub-packets written after it, because the reader has no
// other way to find the next section.
void putServiceHeader(std::string& out, uint16_t service, uint16_t subPackets) {
    putU16(out, service);
    putU16(out, subPackets);
    putU32(out, 0);  // error
}

void putVersion(std::string& out) {
    putU16(out, 4);
    putU16(out, kTypeVersion);
    putU32(out, kVersion);
}

// Big-endian reads over the answer; the first overrun makes every later read fail.
class Reader {
public:
    // Keeps a view and copies nothing, so the bytes must outlive the reader and the views it gives
    // out.
    explicit Reader(std::string_view data) : data_(data) {}
    bool ok() const { return ok_; }
    uint16_t u16() {
        if (!need(2)) return 0;
        uint16_t v = static_cast<uint16_t>((byte(pos_) << 8) | byte(pos_ + 1));
        pos_ += 2;
        return v;
    }
    uint32_t u32() {
        // Two statements fix the order of the reads; in a single expression the compiler could
        // call the two u16() in either order and swap the halves.
        uint32_t high = u16();
        return (high << 16) | u16();
    }
    std::string_view bytes(size_t n) {
        if (!need(n)) return {};
        std::string_view v = data_.substr(pos_, n);
        pos_ += n;
        return v;
    }
    // Lets a caller report bad content through the same flag as an overrun.
    void fail() { ok_ = false; }

private:
    bool need(size_t n) {
        // pos_ never exceeds the size, so the subtraction cannot wrap, whereas pos_ + n could for
        // a huge n.
        if (!ok_ || data_.size() - pos_ < n) ok_ = false;
        return ok_;
    }
    // The cast to uint8_t prevents sign extension: where char is signed, 0xFF would otherwise
    // widen to 0xFFFFFFFF.
    uint32_t byte(size_t at) const { return static_cast<uint8_t>(data_[at]); }

    std::string_view data_;
    size_t pos_ = 0;
    bool ok_ = true;
};

struct SubPacket {
    uint16_t type = 0;
    std::string_view data;
};

SubPacket readSubPacket(Reader& in) {
    SubPacket p;
    // The length comes before the type and counts the data alone, not these four bytes.
    uint16_t length = in.u16();
    p.type = in.u16();
    p.data = in.bytes(length);
    return p;
}

// The supervisor's list of the services it runs: the magic number, the
// element type (UB2) and the count, then the numbers.
bool isServiceArray(const SubPacket& p) {
    if (p.type != kTypeRaw) return false;
    Reader array(p.data);
    // On a wrong magic number the type is not read and the count comes from the wrong place. That
    // does no harm, since the result is already false.
    bool wellFormed = array.u32() == kMagic && array.u16() == kTypeUb2;
    const uint32_t count = array.u32();
    // Steps over the numbers only to prove they are there: a count of 4 needs 8 more bytes. Their
    // values are not looked at.
    array.bytes(size_t{count} * 2);
    return wellFormed && array.ok();
}

uint16_t statusOf(const SubPacket& p, Reader& in) {
    if (p.type != kTypeStatus || p.data.size() != 2) {
        // The returned 0 is no real status, so the caller has to check ok() or compare with a
        // value other than 0.
        in.fail();
        return 0;
    }
    return static_cast<uint16_t>((static_cast<uint8_t>(p.data[0]) << 8) | static_cast<uint8_t>(p.data[1]));
}

std::string upper(std::string_view text) {
    std::string out(text);
    // toupper is undefined for negative values other than EOF, which a signed char above 0x7F
    // would give.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

bool wantsNetworkServices(const std::vector<std::string>& services) {
    return !services.empty() && !(services.size() == 1 && services.front() == wire::kAuthServiceNone);
}

std::string encodeNetworkServicesRequest(const std::vector<std::string>& services,
                                         const std::array<uint8_t, 8>& connectionId) {
    std::vector<const AuthAdapter*> offered;
    // ALL counts only as the sole entry. Next to other names it matches no adapter, and just the
    // named ones are offered.
    bool all = services.size() == 1 && services.front() == wire::kAuthServiceAll;
    for (const AuthAdapter& adapter : kAdapters) {
        if (all || std::find(services.begin(), services.end(), adapter.name) != services.end()) {
            offered.push_back(&adapter);
        }
    }
    // Written in the order supervisor, authentication, encryption, integrity.
    std::string body;
    // Three sub-packets: version, connection id and the list of supervised services.
    putServiceHeader(body, kServiceSupervisor, 3);
    putVersion(body);
    putU16(body, 8);                     // connection id
    putU16(body, kTypeRaw);
    body.append(reinterpret_cast<const char*>(connectionId.data()), connectionId.size());
    // Magic number, element type, count and four 2-byte numbers make 18 bytes. Adding a service
    // means changing this sum and the count below together.
    putU16(body, 4 + 2 + 4 + 4 * 2);     // supervised services
    putU16(body, kTypeRaw);
    putU32(body, kMagic);
    putU16(body, kTypeUb2);
    putU32(body, 4);
    putU16(body, kServiceSupervisor);
    putU16(body, kServiceAuthentication);
    putU16(body, kServiceEncryption);
    putU16(body, kServiceIntegrity);

    // Version, connection kind and status, then two sub-packets for each adapter: all three
    // adapters give 9, none gives 3.
    putServiceHeader(body, kServiceAuthentication, static_cast<uint16_t>(3 + 2 * offered.size()));
    putVersion(body);
    putU16(body, 2);                     // connection kind
    putU16(body, kTypeUb2);
    putU16(body, kAuthClientServer);
    putU16(body, 2);                     // status
    putU16(body, kTypeStatus);
    putU16(body, kAuthStatusNotRequired);
    for (const AuthAdapter* adapter : offered) {
        putU16(body, 1);                 // adapter number
        putU16(body, kTypeUb1);
        putU8(body, adapter->id);
        std::string_view name = adapter->wireName;
        putU16(body, static_cast<uint16_t>(name.size()));
        putU16(body, kTypeString);
        body += name;
    }

    for (uint16_t service : {kServiceEncryption, kServiceIntegrity}) {
        putServiceHeader(body, service, 2);
        putVersion(body);
        putU16(body, 1);                 // algorithms: none
        putU16(body, kTypeRaw);
        putU8(body, 0);
    }

    std::string out;
    putU32(out, kMagic);
    // The header's 13 bytes count too. Offering TCPS alone gives a body of 133 bytes and a length
    // of 146; all three adapters give 163 and 176.
    putU16(out, static_cast<uint16_t>(4 + 2 + 4 + 2 + 1 + body.size()));
    putU32(out, kVersion);
    putU16(out, 4);                      // services
    putU8(out, 0);                       // flags
    return out + body;
}

Result<NetworkServicesAnswer> parseNetworkServicesAnswer(std::string_view payload) {
    constexpr uint16_t kMaxServices = 16;
    constexpr uint16_t kMaxSubPackets = 64;
    Reader in(payload);
    // A payload of fewer than four bytes fails here as well, since a failed read does not yield
    // the magic number.
    if (in.u32() != kMagic) return Error::protocol("network services answer without its magic number");
    in.u16();  // length
    in.u32();  // version
    uint16_t services = in.u16();
    in.bytes(1);  // flags
    if (!in.ok() || services > kMaxServices) return Error::protocol(db_texts::kServicesAnswerMalformed);
    NetworkServicesAnswer answer;
    for (uint16_t s = 0; s < services; ++s) {
        uint16_t service = in.u16();
        uint16_t subPackets = in.u16();
        uint32_t error = in.u32();
        if (!in.ok() || subPackets > kMaxSubPackets) break;
        // A service's own error comes back as a successful result with serviceError set, and the
        // sections after it are not read. Callers should look at it before chosenAuthService.
        if (error != 0) {
            answer.serviceError = error;
            return answer;
        }
        std::vector<SubPacket> parts;
        for (uint16_t i = 0; i < subPackets && in.ok(); ++i) parts.push_back(readSubPacket(in));
        if (!in.ok()) break;
        if (service == kServiceAuthentication) {
            // The order is version, status, adapter number, name, hence the status at index 1 and
            // the name at index 3.
            if (parts.size() < 2) return Error::protocol(db_texts::kServicesAnswerMalformed);
            uint16_t status = statusOf(parts[1], in);
            if (!in.ok()) break;
            if (status == kAuthStatusOk) {
                if (parts.size() < 4 || parts[3].type != kTypeString) {
                    return Error::protocol("network services answer names no authentication service");
                }
                // "tcps" becomes "TCPS", the spelling the caller's list uses. With the "don't use"
                // status the name stays empty.
                answer.chosenAuthService = upper(parts[3].data);
            } else if (status != kAuthStatusDontUse) {
                return Error::protocol("authentication service negotiation failed");
            }
        } else if (service == kServiceSupervisor) {
            // Its version, its status and its service list, in this order.
            if (parts.size() < 3 || parts[0].type != kTypeVersion || !isServiceArray(parts[2])) {
                return Error::protocol(db_texts::kServicesAnswerMalformed);
            }
            // A malformed status yields 0, which differs from the expected value, so it ends in
            // this error too.
            if (statusOf(parts[1], in) != kSupervisorOk) {
                return Error::protocol("network services negotiation failed");
            }
        }
    }
    // Failed reads that broke out of the loop are turned into an error here.
    if (!in.ok()) return Error::protocol(db_texts::kServicesAnswerMalformed);
    return answer;
}

}  // namespace dw::net
