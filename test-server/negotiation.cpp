#include "test-server/negotiation.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "database/types/region_ids.h"
#include "database/wire/ttc_constants.h"

namespace dw::testserver {

using wire::ReadBuffer;
using wire::WriteBuffer;

namespace {

constexpr uint16_t kDataTypeSb1 = 27;           // 1-byte signed integer in the data-types list
constexpr uint8_t kRegionMarker = 0xB5;         // hour byte above 120: a region id in bytes 2-3

}  // namespace

Status Negotiation::protocolReply(ReadBuffer& in, WriteBuffer& out) {
    in.readU8();  // client protocol version
    // The older versions it also speaks (the thin drivers list none, the JDBC
    // driver 5 to 1), then its name, each ended by a 0. Read whole, since in
    // fast authentication more messages follow.
    for (int part = 0; part < 2; ++part) {
        for (int i = 0; i < 256 && in.readU8() != 0 && !in.failed(); ++i) {
        }
    }
    if (in.failed()) return in.status();
    out.writeU8(wire::kMsgProtocol);
    out.writeU8(6);                                    // server protocol version
    out.writeU8(0);
    out.writeBytes(std::string_view("x86_64/Linux 2.4.xx\0", 20));  // banner, NUL-terminated
    out.writeU16LE(db_.charsetId);                      // database character set
    out.writeU8(1);                                    // server flags
    out.writeU16LE(0);                                 // no elements
    // Format descriptor: only the national character set (after two empty
    // length-prefixed sections) is read by clients.
    std::string fdo(16, '\0');
    fdo[9] = static_cast<char>(db_.ncharsetId >> 8);
    fdo[10] = static_cast<char>(db_.ncharsetId & 0xFF);
    out.writeU16BE(static_cast<uint16_t>(fdo.size()));
    out.writeBytes(fdo);
    std::string compileCaps(wire::kCcapCount, '\0');
    compileCaps[wire::kCcapSqlVersion] = static_cast<char>(wire::kCcapSqlVersionMax);
    compileCaps[wire::kCcapLogonTypes] = static_cast<char>(wire::kCcapO5Logon | wire::kCcapO5LogonNp |
                                                           wire::kCcapO7Logon | wire::kCcapO8LogonLongIdentifier |
                                                           wire::kCcapO9LogonLongPassword);
    compileCaps[wire::kCcapFieldVersion] = static_cast<char>(profile_.fieldVersion);
    compileCaps[wire::kCcapTtc1] = static_cast<char>(wire::kCcapEndOfCallStatus | wire::kCcapIndRcd | wire::kCcapFastBvec);
    compileCaps[wire::kCcapLob] = static_cast<char>(wire::kCcapLobUb8Size | wire::kCcapLobEncs);
    out.writeBytesWithLength(compileCaps);
    std::string runtimeCaps(wire::kRcapCount, '\0');
    runtimeCaps[wire::kRcapCompat] = static_cast<char>(wire::kRcapCompat81);
    runtimeCaps[wire::kRcapTtc] =
        static_cast<char>(wire::kRcapTtcZeroCopy | (profile_.extendedStrings ? wire::kRcapTtc32k : 0));
    if (profile_.tzEx) runtimeCaps[wire::kRcapTz] = static_cast<char>(wire::kRcapTzEx);
    out.writeBytesWithLength(runtimeCaps);
    format_.fieldVersion = profile_.fieldVersion;
    format_.maxStringSize = profile_.extendedStrings ? kMaxStringSizeExtended : kMaxStringSizeStandard;
    return {};
}

Status Negotiation::dataTypesReply(ReadBuffer& in, WriteBuffer& out, bool endOfRequestOffered, bool fastAuth) {
    format_.clientCharset = in.readU16LE();  // client character set: character data is sent in it
    in.readU16LE();                   // client national character set
    // Without the conversion-length flag the client sends texts (user name,
    // SQL) as bare bytes, with it each with a length prefix.
    format_.textsWithLength = (in.readU8() & wire::kEncodingConvLength) != 0;
    std::optional<std::string> compileCaps = in.readBytesWithLength();
    std::optional<std::string> runtimeCaps = in.readBytesWithLength();
    if (compileCaps && compileCaps->size() > wire::kCcapFieldVersion) {
        format_.fieldVersion = std::min<uint8_t>(format_.fieldVersion, static_cast<uint8_t>((*compileCaps)[wire::kCcapFieldVersion]));
    }
    // TZ_EX when both sides offer it: the client's zone comes before its list
    // and the database zone before the answer.
    const bool clientOffersTzEx = runtimeCaps && runtimeCaps->size() > wire::kRcapTz &&
                                  (static_cast<uint8_t>((*runtimeCaps)[wire::kRcapTz]) & wire::kRcapTzEx);
    clientTzEx_ = profile_.tzEx && clientOffersTzEx;
    // In fast authentication the client writes its zone by its own flag,
    // before it knows whether this server takes TZ_EX.
    if (clientTzEx_ || (fastAuth && clientOffersTzEx)) in.skip(wire::kTimeZoneIntervalSize);
    clientTtc32k_ = runtimeCaps && runtimeCaps->size() > wire::kRcapTtc &&
                    (static_cast<uint8_t>((*runtimeCaps)[wire::kRcapTtc]) & wire::kRcapTtc32k);
    // The client's list of types: (type, converted type, and when that is not
    // 0, representation and 0) until a 0; each field takes 2 bytes when the client's compile
    // capabilities say so, else 1. The answer confirms each entry as asked,
    // in the same widths.
    bool wide = compileCaps && compileCaps->size() > wire::kCcapUb2Dty && (*compileCaps)[wire::kCcapUb2Dty] != 0;
    // The chunk lengths of long values follow the same capability: the JDBC
    // thin driver reads one-byte chunk lengths after its classic login (1-byte
    // type codes) and UB4 ones after its fast-authentication login (2-byte
    // codes, as the thin drivers send); the 32K chunk offer is the same in both.
    format_.ub4ChunkLengths = wide;
    auto readField = [&in, wide]() -> uint16_t { return wide ? in.readU16BE() : in.readU8(); };
    std::vector<std::array<uint16_t, 3>> entries;
    for (int i = 0; i < 4096; ++i) {
        uint16_t type = readField();
        if (type == 0 || in.failed()) break;
        uint16_t converted = readField();
        uint16_t representation = 0;
        if (converted != 0) {
            representation = readField();
            readField();
        }
        entries.push_back({type, converted, representation});
        clientTypes_.insert(type);
        if (type == kDataTypeSb1) format_.sb1Universal = converted != 0 && representation == wire::kTypeRepUniversal;
    }
    if (in.failed()) return in.status();
    listedTypes_ = true;
    out.writeU8(wire::kMsgDataTypes);
    if (clientTzEx_) out.writeBytes(dbTimeZoneInterval());
    auto writeField = [&out, wide](uint16_t value) {
        if (wide) {
            out.writeU16BE(value);
        } else {
            out.writeU8(static_cast<uint8_t>(value));
        }
    };
    for (const auto& [type, converted, representation] : entries) {
        writeField(type);
        writeField(converted);
        if (converted != 0) {
            writeField(representation);
            writeField(0);
        }
    }
    writeField(0);
    // After this reply "end of request" mode, when the accept offered it and the
    // client took it up in its compile capabilities at the 23.4 field version.
    endOfRequest_ = endOfRequestOffered && compileCaps && compileCaps->size() > wire::kCcapTtc4 &&
                    (static_cast<uint8_t>((*compileCaps)[wire::kCcapTtc4]) & wire::kCcapEndOfRequest) &&
                    format_.fieldVersion >= wire::kFieldVersion23_4;
    return {};
}

std::string Negotiation::dbTimeZoneInterval() const {
    // Days at their midpoint, then hours and minutes biased by 60, then the
    // trailer of a zone value. A region name is marked in the hour byte, with
    // its Oracle region id in bytes 2 and 3 (zero for a name the region table
    // does not hold: clients then ask with SELECT DBTIMEZONE FROM DUAL).
    std::string bytes = {'\x80', '\0', '\0', '\0', '\0', '\0', '\x80', '\0', '\0', '\0', '\0'};
    const std::string zone = db_.dbTimeZone.value_or("+00:00");
    int hours = 0;
    int minutes = 0;
    char sign = 0;
    if (std::sscanf(zone.c_str(), "%c%d:%d", &sign, &hours, &minutes) == 3 && (sign == '+' || sign == '-')) {
        int direction = sign == '-' ? -1 : 1;
        bytes[4] = static_cast<char>(wire::kDurationOffset + direction * hours);
        bytes[5] = static_cast<char>(wire::kDurationOffset + direction * minutes);
    } else {
        bytes[4] = static_cast<char>(kRegionMarker);
        const int regionId = regionIdOf(zone).value_or(0);
        bytes[2] = static_cast<char>(regionId >> 8);
        bytes[3] = static_cast<char>(regionId & 0xFF);
    }
    return bytes;
}

std::optional<std::string> Negotiation::unlistedType(const Statement& statement) const {
    if (!db_.checkDataTypes || !listedTypes_) return std::nullopt;
    for (const Column& c : statement.columns) {
        if (clientTypes_.count(c.type->oracleType) == 0) {
            return "ORA-03115: unsupported network datatype or representation (column " + c.name + ", type " +
                   std::to_string(c.type->oracleType) + ", is not in the client's data types)";
        }
    }
    return std::nullopt;
}

}  // namespace dw::testserver
