#include "test-server/session.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

#include "database/ttc/auth_crypto.h"
#include "database/ttc/constants.h"
#include "database/types/charset_converter.h"
#include "database/types/time_zone.h"
#include "test-server/value_encoder.h"

namespace dw::testserver {

namespace {

using ttc::ReadBuffer;
using ttc::WriteBuffer;

constexpr uint16_t kAcceptedVersion = 319;
constexpr uint32_t kVgenCount = 4096;
constexpr uint32_t kSderCount = 3;
constexpr uint32_t kLobChunkSize = 8132;
constexpr size_t kLocatorSize = 40;
constexpr size_t kLocatorIdOffset = 10;
constexpr uint32_t kMaxStringSize = 32767;
constexpr size_t kMaxLobsKept = 10000;
constexpr uint16_t kDataFlagsEndOfFile = 0x0040;

uint16_t readU16(std::string_view bytes, size_t offset) {
    if (offset + 2 > bytes.size()) return 0;
    return static_cast<uint16_t>((static_cast<uint8_t>(bytes[offset]) << 8) |
                                 static_cast<uint8_t>(bytes[offset + 1]));
}

uint32_t readU32(std::string_view bytes, size_t offset) {
    if (offset + 4 > bytes.size()) return 0;
    return (uint32_t{readU16(bytes, offset)} << 16) | readU16(bytes, offset + 2);
}

void putU16(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v));
}

void putU32(std::string& out, uint32_t v) {
    putU16(out, static_cast<uint16_t>(v >> 16));
    putU16(out, static_cast<uint16_t>(v));
}

// Value of KEY=value in a connect descriptor, case-insensitive; empty when absent.
std::string descriptorValue(const std::string& descriptor, const std::string& key) {
    std::string upper = upperCase(descriptor);
    std::string needle = "(" + key;
    size_t pos = 0;
    while ((pos = upper.find(needle, pos)) != std::string::npos) {
        size_t p = pos + needle.size();
        while (p < upper.size() && upper[p] == ' ') ++p;
        if (p < upper.size() && upper[p] == '=') {
            ++p;
            size_t end = descriptor.find(')', p);
            std::string value = descriptor.substr(p, end == std::string::npos ? std::string::npos : end - p);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            while (!value.empty() && value.back() == ' ') value.pop_back();
            return value;
        }
        pos = p;
    }
    return {};
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
    return text;
}

uint8_t fieldVersionForDatabase(const DatabaseInfo& db) {
    if (db.fieldVersion != 0) return db.fieldVersion;
    int major = db.versionParts[0];
    int minor = db.versionParts[1];
    if (major >= 23) return ttc::kFieldVersion23_4;
    if (major >= 21) return ttc::kFieldVersion21_1;
    if (major >= 19) return ttc::kFieldVersion19_1Ext1;
    if (major >= 18) return ttc::kFieldVersion18_1Ext1;
    if (major == 12 && minor >= 2) return ttc::kFieldVersion12_2Ext1;
    if (major == 12) return ttc::kFieldVersion12_1;
    return ttc::kFieldVersion11_2;
}

std::string oraMessage(int code, const std::string& message) {
    if (message.rfind("ORA-", 0) == 0) return message;
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "ORA-%05d: ", code);
    return prefix + message;
}

// One key/value pair of a PARAMETER reply.
void writeKeyValue(WriteBuffer& out, std::string_view key, std::string_view value, uint32_t flags = 0) {
    out.writeStringWithUB4Length(key);
    out.writeStringWithUB4Length(value);
    out.writeUB4(flags);
}

Faults kNoFaults;

}  // namespace

// ---------------------------------------------------------------------------
// Packets

Result<net::Packet> Session::readPacket() {
    Result<net::Packet> packet = net::readPacket(stream_, largeSdu_);
    if (trace_ && packet) {
        trace_->packet("received", net::encodePacket(packet->type, packet->payload, largeSdu_, packet->flags));
    }
    return packet;
}

Status Session::writePackets(const std::string& wire) {
    if (trace_) {
        // Split at the packet lengths so that each packet gets its own dump.
        size_t pos = 0;
        while (pos + net::kHeaderSize <= wire.size()) {
            const auto* b = reinterpret_cast<const unsigned char*>(wire.data() + pos);
            size_t length = largeSdu_ ? (size_t{b[0]} << 24 | size_t{b[1]} << 16 | size_t{b[2]} << 8 | b[3])
                                      : (size_t{b[0]} << 8 | b[1]);
            if (length < net::kHeaderSize || pos + length > wire.size()) length = wire.size() - pos;
            trace_->packet("sent", std::string_view(wire).substr(pos, length));
            pos += length;
        }
    }
    return stream_.writeAll(wire);
}

Result<std::string> Session::nextDataPayload() {
    Result<net::Packet> packet = readPacket();
    if (!packet) return packet.takeError();
    if (packet->type != net::PacketType::Data || packet->payload.size() < net::kDataFlagsSize) {
        return Error::protocol("expected a data packet");
    }
    return packet->payload.substr(net::kDataFlagsSize);
}

Status Session::sendPacket(net::PacketType type, std::string_view payload, uint8_t flags) {
    return writePackets(net::encodePacket(type, payload, largeSdu_, flags));
}

Status Session::sendData(WriteBuffer& out, bool partial) {
    const std::string& data = out.data();
    size_t maxPayload = sdu_ - net::kHeaderSize - net::kDataFlagsSize;
    size_t pos = 0;
    std::string wire;
    while (pos < data.size()) {
        size_t take = std::min(maxPayload, data.size() - pos);
        if (partial && take < maxPayload) break;
        wire += net::encodeDataPacket(std::string_view(data).substr(pos, take), largeSdu_);
        pos += take;
    }
    Status s = wire.empty() ? Status() : writePackets(wire);
    std::string rest = data.substr(pos);
    out.clear();
    out.writeBytes(rest);
    return s;
}

Status Session::sendMarker(uint8_t kind) {
    return writePackets(net::encodeMarkerPacket(kind, largeSdu_));
}

void Session::applyDelay() {
    int ms = scenario().faults.delayMs;
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

const Faults& Session::faultsFor(const Statement* statement) const {
    // The server's own answers (SYSTIMESTAMP) are never struck by faults.
    if (!statement || statement->builtin) return kNoFaults;
    if (statement->faults) return *statement->faults;
    return scenario().faults;
}

bool Session::strikeFault(Phase phase, const Faults& faults) {
    if (faults.dropAt == phase) {
        closed_ = true;
        return true;
    }
    if (faults.malformedAt == phase) {
        if (phase == Phase::Connect) {
            // A header whose length is shorter than the header itself.
            std::string bad = net::encodePacket(net::PacketType::Accept, "", false);
            bad[0] = 0;
            bad[1] = 3;
            (void)writePackets(bad);
        } else {
            WriteBuffer out;
            out.writeU8(0xEE);  // no such message type
            out.writeBytes(std::string(16, '\xEE'));
            (void)sendData(out);
        }
        closed_ = true;
        return true;
    }
    if (faults.stallAt == phase) {
        // Answer nothing: swallow what arrives until the peer or the server ends it.
        while (!shared_.stopping) {
            if (!readPacket()) break;
        }
        closed_ = true;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Listener

bool Session::listen() {
    Result<net::Packet> packet = readPacket();
    if (!packet || packet->type != net::PacketType::Connect) return false;
    if (strikeFault(Phase::Connect, scenario().faults)) return false;

    // Offsets below count from the start of the packet; the payload starts after the header.
    const std::string& p = packet->payload;
    auto at = [](size_t packetOffset) { return packetOffset - net::kHeaderSize; };
    uint16_t version = readU16(p, at(ttc::kConnectOffsetVersion));
    uint16_t dataLength = readU16(p, at(ttc::kConnectOffsetDataLength));
    uint16_t dataOffset = readU16(p, at(ttc::kConnectOffsetDataOffset));
    uint32_t clientSdu = readU32(p, at(ttc::kConnectOffsetLargeSdu));
    if (clientSdu == 0) clientSdu = readU16(p, at(ttc::kConnectOffsetSdu));
    std::string descriptor;
    if (dataOffset >= net::kHeaderSize && at(dataOffset) + dataLength <= p.size()) {
        descriptor = p.substr(at(dataOffset), dataLength);
    } else if (dataLength > 0) {
        // Long connect data follows in a data packet.
        Result<std::string> more = nextDataPayload();
        if (!more) return false;
        descriptor = more->substr(0, dataLength);
    }

    std::string service = descriptorValue(descriptor, "SERVICE_NAME");
    std::string sid = descriptorValue(descriptor, "SID");
    const ListenerEntry* entry = nullptr;
    ListenerEntry refusal;
    if (!service.empty()) {
        auto it = scenario().services.find(upperCase(service));
        if (it != scenario().services.end()) entry = &it->second;
    } else if (!sid.empty()) {
        auto it = scenario().sids.find(upperCase(sid));
        if (it != scenario().sids.end()) entry = &it->second;
    }
    ListenerEntry accept;
    if (!entry && scenario().acceptUnknownServices) entry = &accept;
    if (!entry) {
        refusal.action = ListenerAction::Refuse;
        refusal.text = service.empty() && !sid.empty() ? "(ERR=12505)" : "(ERR=12514)";
        entry = &refusal;
    }
    serviceName_ = service.empty() ? sid : service;
    connectData_ = descriptor;
    const bool clientWantsServices =
        (static_cast<uint8_t>(p[at(ttc::kConnectOffsetFlags1)]) & ttc::kNaFlagWanted) != 0;
    const bool negotiate = clientWantsServices && scenario().networkServicesAuth.has_value();

    switch (entry->action) {
    case ListenerAction::Refuse: {
        std::string text = entry->text;
        if (text.rfind("(DESCRIPTION", 0) != 0) text = "(DESCRIPTION=(TMP=)(VSNNUM=0)" + text + ")";
        std::string payload;
        payload.push_back(0x22);  // user reason
        payload.push_back(0x00);  // system reason
        putU16(payload, static_cast<uint16_t>(text.size()));
        payload += text;
        (void)sendPacket(net::PacketType::Refuse, payload);
        return false;
    }
    case ListenerAction::Redirect: {
        std::string address = replaceAll(entry->address, "${PORT}", std::to_string(shared_.port));
        address = replaceAll(address, "${TLS_PORT}", std::to_string(shared_.tlsPort));
        std::string data = address;
        uint8_t flags = 0;
        if (!entry->service.empty()) {
            // New connect data for the new address: the same descriptor with
            // another service name.
            std::string newDescriptor = replaceAll(descriptor, "=" + service + ")", "=" + entry->service + ")");
            data += '\0';
            data += newDescriptor;
            flags = ttc::kPacketFlagRedirectData;
        }
        std::string payload;
        putU16(payload, static_cast<uint16_t>(data.size()));
        payload += data;
        (void)sendPacket(net::PacketType::Redirect, payload, flags);
        return false;
    }
    case ListenerAction::Other: {
        // A packet type that is no answer to a connect request.
        (void)sendPacket(static_cast<net::PacketType>(9), std::string(4, '\0'));
        return false;
    }
    case ListenerAction::Accept:
        break;
    }

    if (version < ttc::kTnsVersionMinLargeSdu) {
        std::string text = "(DESCRIPTION=(TMP=)(VSNNUM=0)(ERR=12618))";
        std::string payload = {0x22, 0x00};
        putU16(payload, static_cast<uint16_t>(text.size()));
        payload += text;
        (void)sendPacket(net::PacketType::Refuse, payload);
        return false;
    }
    uint16_t negotiated = std::min<uint16_t>(version, kAcceptedVersion);
    sdu_ = std::clamp<uint32_t>(clientSdu == 0 ? ttc::kDefaultSdu : clientSdu, ttc::kMinSdu, ttc::kMaxSdu);

    std::string payload;
    putU16(payload, negotiated);                               // version
    putU16(payload, ttc::kServiceOptionsDontCare);             // service options
    putU16(payload, static_cast<uint16_t>(std::min<uint32_t>(sdu_, 0xFFFF)));  // SDU
    putU16(payload, 0xFFFF);                                   // TDU
    putU16(payload, 0x0100);                                   // value of one
    putU16(payload, 0);                                        // accept data length
    putU16(payload, static_cast<uint16_t>(ttc::kAcceptMinSize));  // accept data offset
    payload.push_back(static_cast<char>(negotiate ? 0 : ttc::kNaFlagDisabled));    // flags 0
    payload.push_back(static_cast<char>(negotiate ? 0 : ttc::kNaFlagNoServices));  // flags 1
    payload.append(8, '\0');                                   // timeouts, reconnect address
    putU32(payload, sdu_);                                     // large SDU
    putU32(payload, ttc::kMaxSdu);                             // large TDU
    payload.push_back(0);                                      // compression off
    putU32(payload, 0);                                        // flags 2
    if (!sendPacket(net::PacketType::Accept, payload)) return false;
    largeSdu_ = true;
    return !negotiate || negotiateNetworkServices();
}

// Reads the client's offer and answers: supervisor fine, the scenario's
// authentication service when the client offered it, no encryption or integrity.
bool Session::negotiateNetworkServices() {
    constexpr uint32_t kMagic = 0xDEADBEEF;
    Result<std::string> request = nextDataPayload();
    if (!request) return false;
    const std::string& r = *request;
    if (readU32(r, 0) != kMagic) return false;
    uint16_t services = readU16(r, 10);
    size_t pos = 13;
    std::vector<std::pair<uint8_t, std::string>> offered;  // adapter number, name
    for (uint16_t s = 0; s < services && pos + 8 <= r.size(); ++s) {
        uint16_t service = readU16(r, pos);
        uint16_t subPackets = readU16(r, pos + 2);
        pos += 8;
        uint8_t lastNumber = 0;
        for (uint16_t i = 0; i < subPackets && pos + 4 <= r.size(); ++i) {
            uint16_t length = readU16(r, pos);
            uint16_t type = readU16(r, pos + 2);
            pos += 4;
            if (pos + length > r.size()) return false;
            if (service == 1 && type == 2 && length == 1) lastNumber = static_cast<uint8_t>(r[pos]);
            if (service == 1 && type == 0) offered.emplace_back(lastNumber, upperCase(r.substr(pos, length)));
            pos += length;
        }
    }
    const std::string wanted = upperCase(*scenario().networkServicesAuth);
    const std::pair<uint8_t, std::string>* chosen = nullptr;
    for (const auto& each : offered) {
        if (!wanted.empty() && each.second == wanted) chosen = &each;
    }
    auto sub = [](std::string& out, uint16_t type, const std::string& data) {
        putU16(out, static_cast<uint16_t>(data.size()));
        putU16(out, type);
        out += data;
    };
    std::string version;
    putU32(version, 0x13000000);
    auto u16Text = [](uint16_t v) {
        std::string t;
        putU16(t, v);
        return t;
    };
    std::string body;
    putU16(body, 4);  // supervisor
    putU16(body, 3);
    putU32(body, 0);
    sub(body, 5, version);
    sub(body, 6, u16Text(0x1F));
    std::string array;
    putU32(array, kMagic);
    putU16(array, 3);
    putU32(array, 0);
    sub(body, 1, array);
    putU16(body, 1);  // authentication
    putU16(body, chosen ? 4 : 2);
    putU32(body, 0);
    sub(body, 5, version);
    sub(body, 6, u16Text(chosen ? 0xFAFF : 0xFBFF));
    if (chosen) {
        sub(body, 2, std::string(1, static_cast<char>(chosen->first)));
        sub(body, 0, chosen->second);
    }
    for (uint16_t service : {uint16_t{2}, uint16_t{3}}) {  // encryption, integrity: none
        putU16(body, service);
        putU16(body, 2);
        putU32(body, 0);
        sub(body, 5, version);
        sub(body, 2, std::string(1, '\0'));
    }
    std::string answer;
    putU32(answer, kMagic);
    putU16(answer, static_cast<uint16_t>(13 + body.size()));
    putU32(answer, 0x13000000);
    putU16(answer, 4);
    answer.push_back(0);
    answer += body;
    WriteBuffer out;
    out.writeBytes(answer);
    return static_cast<bool>(sendData(out));
}

// ---------------------------------------------------------------------------
// Request loop

void Session::run() {
    if (!listen()) return;
    while (!closed_ && !shared_.stopping) {
        Result<net::Packet> packet = readPacket();
        if (!packet) return;
        if (packet->type == net::PacketType::Marker) {
            // A break or an interrupt: reset, then report the cancelled call. The
            // client's own reset marker needs no answer.
            if (packet->payload.size() >= 3 && (packet->payload[2] == ttc::kMarkerBreakValue ||
                                                 packet->payload[2] == ttc::kMarkerInterruptValue)) {
                if (!sendMarker(net::kMarkerReset)) return;
                if (!replyError(ttc::kErrUserRequestedCancel,
                                "ORA-01013: user requested cancel of current operation")) {
                    return;
                }
            }
            continue;
        }
        if (packet->type != net::PacketType::Data || packet->payload.size() < net::kDataFlagsSize) return;
        uint16_t dataFlags = readU16(packet->payload, 0);
        if (dataFlags & kDataFlagsEndOfFile) return;  // the client closed the session
        ReadBuffer in(packet->payload.substr(net::kDataFlagsSize), [this] { return nextDataPayload(); });
        if (Status s = handleRequest(in); !s) return;
    }
}

Status Session::handleRequest(ReadBuffer& in) {
    while (true) {
        uint8_t type = in.readU8();
        if (in.failed()) return in.status();
        switch (type) {
        case ttc::kMsgProtocol:
            return handleProtocol(in);
        case ttc::kMsgDataTypes:
            return handleDataTypes(in);
        case ttc::kMsgPiggyback:
            if (Status s = handlePiggyback(in); !s) return s;
            if (in.atPacketEnd()) return {};  // a piggyback alone
            continue;
        case ttc::kMsgFunction: {
            uint8_t function = in.readU8();
            in.readU8();  // sequence number
            if (fieldVersion_ >= ttc::kFieldVersion23_1Ext1) in.readUB8();  // token number
            if (in.failed()) return in.status();
            switch (function) {
            case ttc::kFuncAuthPhaseOne:
            case ttc::kFuncAuthPhaseTwo:
                return handleAuth(in, function);
            case ttc::kFuncExecute:
            case ttc::kFuncReexecute:
            case ttc::kFuncReexecuteAndFetch:
                if (!loggedIn_) return replyError(1012, "ORA-01012: not logged on");
                return handleExecute(in, function);
            case ttc::kFuncFetch:
                if (!loggedIn_) return replyError(1012, "ORA-01012: not logged on");
                return handleFetch(in);
            case ttc::kFuncLobOp:
                return handleLobOp(in);
            case ttc::kFuncLogoff: {
                WriteBuffer out;
                writeStatus(out);
                return sendData(out);
            }
            case ttc::kFuncCommit:
            case ttc::kFuncRollback:
            case ttc::kFuncPing:
            case ttc::kFuncSessionRelease: {
                applyDelay();
                WriteBuffer out;
                writeStatus(out);
                return sendData(out);
            }
            default:
                return replyError(3115, "ORA-03115: unsupported network datatype or representation");
            }
        }
        default:
            return Error::protocol("unexpected message type " + std::to_string(type));
        }
    }
}

Status Session::handlePiggyback(ReadBuffer& in) {
    uint8_t function = in.readU8();
    in.readU8();  // sequence number
    if (fieldVersion_ >= ttc::kFieldVersion23_1Ext1) in.readUB8();
    if (function == ttc::kFuncCloseCursors) {
        in.readU8();  // pointer
        uint32_t count = in.readUB4();
        for (uint32_t i = 0; i < count && !in.failed(); ++i) cursors_.erase(in.readUB4());
    } else if (function == ttc::kFuncLobOp) {
        // Release of temporary LOBs: the fixed fields, then the locators.
        in.readU8();
        uint32_t total = in.readUB4();
        in.readU8();
        in.readUB4();
        in.readUB4();
        in.readUB4();
        in.readU8();
        in.readU8();
        in.readU8();
        in.readUB4();
        in.readU8();
        in.readUB4();
        in.readUB8();
        in.readUB8();
        in.readU8();
        in.readU8();
        in.readUB4();
        in.readU8();
        in.readUB4();
        in.readU8();
        in.readUB4();
        in.skip(total);
    } else if (function == ttc::kFuncSetEndToEndAttr) {
        in.readU8();
        in.readU8();
        in.readUB4();  // flags
        uint32_t lengths[5] = {};
        bool present[5] = {};
        for (int i = 0; i < 3; ++i) {
            present[i] = in.readU8() != 0;
            lengths[i] = in.readUB4();
        }
        in.readU8();
        in.readUB4();
        in.readU8();
        in.readUB4();
        present[3] = in.readU8() != 0;
        lengths[3] = in.readUB4();
        in.readU8();
        in.readUB4();
        in.readU8();
        in.readUB4();
        present[4] = in.readU8() != 0;
        lengths[4] = in.readUB4();
        for (int i = 0; i < 5; ++i) {
            if (present[i] && lengths[i] > 0) in.skipBytesWithLength();
        }
    } else {
        return Error::protocol("unsupported piggyback " + std::to_string(function));
    }
    return in.status();
}

// ---------------------------------------------------------------------------
// Negotiation

Status Session::handleProtocol(ReadBuffer& in) {
    in.readU8();  // client protocol version
    in.readU8();  // array terminator
    for (int i = 0; i < 256 && in.readU8() != 0 && !in.failed(); ++i) {
    }
    if (in.failed()) return in.status();
    const DatabaseInfo& db = scenario().database;
    WriteBuffer out;
    out.writeU8(ttc::kMsgProtocol);
    out.writeU8(6);                                    // server protocol version
    out.writeU8(0);
    out.writeBytes(std::string_view("x86_64/Linux 2.4.xx\0", 20));  // banner, NUL-terminated
    out.writeU16LE(db.charsetId);                      // database character set
    out.writeU8(1);                                    // server flags
    out.writeU16LE(0);                                 // no elements
    // Format descriptor: only the national character set (after two empty
    // length-prefixed sections) is read by clients.
    std::string fdo(16, '\0');
    fdo[9] = static_cast<char>(db.ncharsetId >> 8);
    fdo[10] = static_cast<char>(db.ncharsetId & 0xFF);
    out.writeU16BE(static_cast<uint16_t>(fdo.size()));
    out.writeBytes(fdo);
    std::string compileCaps(ttc::kCcapCount, '\0');
    compileCaps[ttc::kCcapSqlVersion] = static_cast<char>(ttc::kCcapSqlVersionMax);
    compileCaps[ttc::kCcapLogonTypes] = static_cast<char>(ttc::kCcapO5Logon | ttc::kCcapO5LogonNp |
                                                           ttc::kCcapO7Logon | ttc::kCcapO8LogonLongIdentifier |
                                                           ttc::kCcapO9LogonLongPassword);
    compileCaps[ttc::kCcapFieldVersion] = static_cast<char>(fieldVersionForDatabase(db));
    compileCaps[ttc::kCcapTtc1] = static_cast<char>(ttc::kCcapEndOfCallStatus | ttc::kCcapIndRcd | ttc::kCcapFastBvec);
    compileCaps[ttc::kCcapLob] = static_cast<char>(ttc::kCcapLobUb8Size | ttc::kCcapLobEncs);
    out.writeBytesWithLength(compileCaps);
    std::string runtimeCaps(ttc::kRcapCount, '\0');
    runtimeCaps[ttc::kRcapCompat] = static_cast<char>(ttc::kRcapCompat81);
    runtimeCaps[ttc::kRcapTtc] = static_cast<char>(ttc::kRcapTtcZeroCopy | ttc::kRcapTtc32k);
    out.writeBytesWithLength(runtimeCaps);
    fieldVersion_ = fieldVersionForDatabase(db);
    applyDelay();
    return sendData(out);
}

Status Session::handleDataTypes(ReadBuffer& in) {
    clientCharset_ = in.readU16LE();  // client character set: character data is sent in it
    in.readU16LE();                   // client national character set
    in.readU8();     // encoding flags
    std::optional<std::string> compileCaps = in.readBytesWithLength();
    in.skipBytesWithLength();  // runtime capabilities
    if (compileCaps && compileCaps->size() > ttc::kCcapFieldVersion) {
        fieldVersion_ = std::min<uint8_t>(fieldVersion_, static_cast<uint8_t>((*compileCaps)[ttc::kCcapFieldVersion]));
    }
    // The client's list of types: (type, converted type, representation, 0) until a 0.
    for (int i = 0; i < 4096; ++i) {
        uint16_t type = in.readU16BE();
        if (type == 0 || in.failed()) break;
        in.readU16BE();
        in.readU16BE();
        in.readU16BE();
    }
    if (in.failed()) return in.status();
    WriteBuffer out;
    out.writeU8(ttc::kMsgDataTypes);
    out.writeU16BE(0);  // every type as the client asked
    applyDelay();
    return sendData(out);
}

// ---------------------------------------------------------------------------
// Login

Status Session::handleAuth(ReadBuffer& in, uint8_t function) {
    in.readU8();                       // user pointer
    uint32_t userLength = in.readUB4();
    uint32_t mode = in.readUB4();      // authentication mode
    in.readU8();                       // pointer (key/value pairs)
    uint32_t pairs = in.readUB4();
    in.readU8();
    in.readU8();
    std::string userName;
    if (userLength > 0) userName = in.readBytesWithLength().value_or(std::string());
    std::map<std::string, std::string> values;
    for (uint32_t i = 0; i < pairs && i < 256 && !in.failed(); ++i) {
        std::string key = in.readStringWithUB4Length();
        std::string value = in.readStringWithUB4Length();
        in.readUB4();  // flags
        values[key] = value;
    }
    if (in.failed()) return in.status();
    applyDelay();

    if (function == ttc::kFuncAuthPhaseOne) {
        if (strikeFault(Phase::Auth, scenario().faults)) return {};
        user_ = scenario().findUser(userName);
        bool v12c = !user_ || user_->verifier == VerifierKind::V12c;
        // Unknown users get a challenge too, so that only the password check fails.
        std::string password = user_ ? user_->password : std::string(16, '\x01');
        Result<std::string> salt = ttc::auth::randomBytes(v12c ? 16 : 10);
        Result<std::string> partA = ttc::auth::randomBytes(v12c ? 32 : 48);
        Result<std::string> csk = ttc::auth::randomBytes(32);
        if (!salt || !partA || !csk) return Error::generic("no random bytes");
        salt_ = *salt;
        sessionKeyA_ = *partA;
        cskSalt_ = *csk;
        if (v12c) {
            Result<std::string> key = ttc::auth::passwordKey12c(password, salt_, kVgenCount);
            if (!key) return key.takeError();
            passwordHash_ = ttc::auth::passwordHash12c(*key, salt_);
        } else {
            passwordHash_ = ttc::auth::passwordHash11g(password, salt_);
        }
        Result<std::string> encodedA = ttc::auth::aesCbcEncrypt(passwordHash_, sessionKeyA_);
        if (!encodedA) return encodedA.takeError();

        WriteBuffer out;
        out.writeU8(ttc::kMsgParameter);
        const DatabaseInfo& db = scenario().database;
        uint16_t count = v12c ? 5 : 2;
        if (db.dbTimeZone) ++count;
        out.writeUB2(count);
        writeKeyValue(out, ttc::kAuthSessionKey, ttc::auth::toHex(*encodedA));
        writeKeyValue(out, ttc::kAuthVerifierData, ttc::auth::toHex(salt_),
                      v12c ? ttc::auth::kVerifier12c : ttc::auth::kVerifier11g1);
        if (v12c) {
            writeKeyValue(out, ttc::kAuthPbkdf2CskSalt, ttc::auth::toHex(cskSalt_));
            writeKeyValue(out, ttc::kAuthPbkdf2VgenCount, std::to_string(kVgenCount));
            writeKeyValue(out, ttc::kAuthPbkdf2SderCount, std::to_string(kSderCount));
        }
        if (db.dbTimeZone) writeKeyValue(out, "AUTH_DBTIMEZONE", *db.dbTimeZone);
        writeStatus(out);
        return sendData(out);
    }

    if ((mode & ttc::kAuthModeWithPassword) == 0 && passwordHash_.empty()) {
        // A certificate login: the TLS client certificate names the user.
        user_ = nullptr;
        for (const User& u : scenario().users) {
            if (!clientCertificateName_.empty() && u.certificate == clientCertificateName_) user_ = &u;
        }
        if (!user_) return replyError(1017, "ORA-01017: invalid username/password; logon denied");
        if (scenario().checkConnectString && values[ttc::kAuthConnectString] != connectData_) {
            return replyError(28041, "ORA-28041: Authentication protocol internal error");
        }
        return finishLogin(std::nullopt);
    }

    // Phase two: check the client's proof of the password.
    bool v12c = !user_ || user_->verifier == VerifierKind::V12c;
    bool passwordOk = false;
    std::string combo;
    std::optional<std::string> encodedB = ttc::auth::fromHex(values[ttc::kAuthSessionKey]);
    std::optional<std::string> encodedPassword = ttc::auth::fromHex(values[ttc::kAuthPassword]);
    if (!passwordHash_.empty() && encodedB && encodedPassword && encodedB->size() >= sessionKeyA_.size()) {
        Result<std::string> partB = ttc::auth::aesCbcDecrypt(passwordHash_, encodedB->substr(0, sessionKeyA_.size()));
        if (partB) {
            Result<std::string> key = ttc::auth::comboKey(sessionKeyA_, *partB, cskSalt_, kSderCount, v12c ? 32 : 24);
            if (key) {
                combo = *key;
                Result<std::string> password = ttc::auth::decryptPassword(combo, *encodedPassword);
                passwordOk = user_ && password && *password == user_->password;
            }
        }
    }
    if (!passwordOk) {
        return replyError(1017, "ORA-01017: invalid username/password; logon denied");
    }
    if (scenario().checkConnectString && values[ttc::kAuthConnectString] != connectData_) {
        return replyError(28041, "ORA-28041: Authentication protocol internal error");
    }
    if (user_->locked) {
        return replyError(28000, "ORA-28000: The account is locked.");
    }
    Result<std::string> random16 = ttc::auth::randomBytes(16);
    if (!random16) return random16.takeError();
    Result<std::string> proof = ttc::auth::serverResponse(combo, *random16);
    if (!proof) return proof.takeError();
    return finishLogin(ttc::auth::toHex(*proof));
}

// The session parameters of a successful login; `proof` (the server's
// answer to the password exchange) only for password logins.
Status Session::finishLogin(const std::optional<std::string>& proof) {
    const DatabaseInfo& db = scenario().database;
    const int* v = db.versionParts;
    uint32_t versionNumber =
        fieldVersion_ >= ttc::kFieldVersion18_1Ext1
            ? (uint32_t(v[0]) << 24) | (uint32_t(v[1]) << 16) | (uint32_t(v[2]) << 12) | (uint32_t(v[3]) << 4) | uint32_t(v[4])
            : (uint32_t(v[0]) << 24) | (uint32_t(v[1]) << 20) | (uint32_t(v[2]) << 12) | (uint32_t(v[3]) << 8) | uint32_t(v[4]);
    uint32_t sessionId = shared_.nextSessionId++;

    std::vector<std::pair<std::string, std::string>> params = {
        {ttc::kAuthVersionString, "- Production"},
        {ttc::kAuthVersionNumber, std::to_string(versionNumber)},
        {ttc::kAuthSessionId, std::to_string(sessionId)},
        {ttc::kAuthSerialNumber, "1"},
        {ttc::kAuthDbName, db.name},
        {"AUTH_INSTANCENAME", db.instanceName},
        {"AUTH_SC_SERVICE_NAME", serviceName_},
        {"AUTH_MAX_IDEN_LENGTH", "128"},
    };
    if (proof) params.emplace_back(ttc::kAuthServerResponse, *proof);
    WriteBuffer out;
    out.writeU8(ttc::kMsgParameter);
    out.writeUB2(static_cast<uint16_t>(params.size()));
    for (const auto& [key, value] : params) writeKeyValue(out, key, value);
    writeStatus(out);
    loggedIn_ = true;
    return sendData(out);
}

// ---------------------------------------------------------------------------
// Replies

void Session::writeStatus(WriteBuffer& out) {
    out.writeU8(ttc::kMsgStatus);
    out.writeUB4(0);  // call status
    out.writeUB2(0);  // end-to-end sequence number
}

void Session::writeError(WriteBuffer& out, int code, const std::string& message, int position,
                         uint32_t cursorId, uint64_t rowCount) {
    out.writeU8(ttc::kMsgError);
    out.writeUB4(0);                                    // call status
    out.writeUB2(0);                                    // end-to-end sequence number
    out.writeUB4(static_cast<uint32_t>(rowCount));      // current row number
    out.writeUB2(static_cast<uint16_t>(code > 0xFFFF ? 0 : code));  // error number
    out.writeUB2(0);                                    // array element error
    out.writeUB2(0);
    out.writeUB2(static_cast<uint16_t>(cursorId));      // cursor id
    out.writeSB8(position);                             // error position
    out.writeU8(0);                                     // SQL type
    out.writeU8(0);                                     // fatal
    out.writeU8(0);                                     // flags
    out.writeU8(0);                                     // user cursor options
    out.writeU8(0);                                     // UPI parameter
    out.writeU8(0);                                     // warning flag
    out.writeUB4(0);                                    // rowid: object
    out.writeUB2(0);                                    //        file
    out.writeU8(0);                                     //        filler
    out.writeUB4(0);                                    //        block
    out.writeUB2(0);                                    //        row
    out.writeUB4(0);                                    // OS error
    out.writeU8(0);                                     // statement error
    out.writeU8(0);                                     // call number
    out.writeUB2(0);                                    // padding
    out.writeUB4(0);                                    // success iterations
    out.writeUB4(0);                                    // logical rowid bytes
    out.writeUB2(0);                                    // batch error codes
    out.writeUB4(0);                                    // batch error offsets
    out.writeUB2(0);                                    // batch error messages
    out.writeUB4(static_cast<uint32_t>(code));          // error number (extended)
    out.writeUB8(rowCount);                             // row count (extended)
    if (fieldVersion_ >= ttc::kFieldVersion20_1) {
        out.writeUB4(0);                                // SQL type
        out.writeUB4(0);                                // server checksum
    }
    if (code != 0) out.writeBytesWithLength(oraMessage(code, message) + "\n");
}

Status Session::replyError(int code, const std::string& message, int position, uint32_t cursorId) {
    applyDelay();
    WriteBuffer out;
    writeError(out, code, message, position, cursorId, 0);
    return sendData(out);
}

void Session::writeDescribe(WriteBuffer& out, const Statement& statement) {
    out.writeU8(ttc::kMsgDescribeInfo);
    out.writeU8(0);                                     // (no chunked bytes)
    writeDescribeBody(out, statement);
}

void Session::writeDescribeBody(WriteBuffer& out, const Statement& statement) {
    out.writeUB4(0);                                    // max row size
    out.writeUB4(static_cast<uint32_t>(statement.columns.size()));
    if (!statement.columns.empty()) out.writeU8(0);
    uint16_t position = 0;
    for (const Column& c : statement.columns) {
        ColumnType type = c.type->type;
        bool national = c.type->charsetForm == 2;
        uint32_t size = defaultColumnSize(c);
        uint32_t maxBytes = size;
        uint32_t maxChars = 0;
        if (type == ColumnType::Varchar2 || type == ColumnType::Char) {
            maxChars = size;
        } else if (type == ColumnType::NVarchar2 || type == ColumnType::NChar) {
            maxChars = size;
            maxBytes = size * 2;
        } else if (type == ColumnType::Raw) {
            maxChars = size;
        }
        out.writeU8(c.type->oracleType);                // data type
        out.writeU8(0);                                 // flags
        out.writeU8(static_cast<uint8_t>(static_cast<int8_t>(c.precision)));  // precision
        int scale = c.scale;
        if (type != ColumnType::Number && type != ColumnType::Timestamp && type != ColumnType::TimestampTz &&
            type != ColumnType::TimestampLtz && type != ColumnType::IntervalDs) {
            scale = 0;
        }
        out.writeU8(static_cast<uint8_t>(static_cast<int8_t>(scale)));       // scale
        out.writeUB4(maxBytes);                         // max size
        out.writeUB4(0);                                // max array elements
        out.writeUB8(0);                                // continuation flags
        out.writeUB4(0);                                // OID
        out.writeUB2(0);                                // version
        out.writeUB2(c.type->charsetForm == 0 ? 0 : national ? ttc::kCharsetUtf16 : ttc::kCharsetUtf8);
        out.writeU8(c.type->charsetForm);               // character set form
        out.writeUB4(maxChars);                         // max characters
        if (fieldVersion_ >= ttc::kFieldVersion12_2) out.writeUB4(0);  // oaccolid
        out.writeU8(c.nullable ? 1 : 0);                // nullable
        out.writeU8(0);                                 // v7 name length
        std::string name = c.name;
        if (clientCharset_ != 873 && clientCharset_ != 0) {
            if (Result<std::string> converted = convertFromUtf8(clientCharset_, c.name)) name = *converted;
        }
        out.writeStringWithUB4Length(name);             // name
        if (type == ColumnType::XmlType) {
            out.writeStringWithUB4Length("SYS");        // schema
            out.writeStringWithUB4Length("XMLTYPE");    // type name
        } else {
            out.writeUB4(0);                            // schema
            out.writeUB4(0);                            // type name
        }
        out.writeUB2(++position);                       // column position
        out.writeUB4(type == ColumnType::Json ? 0x800 : 0);  // UDS flags (OSON for JSON)
        if (fieldVersion_ >= ttc::kFieldVersion23_1) {
            out.writeUB4(0);                            // domain schema
            out.writeUB4(0);                            // domain name
        }
        if (fieldVersion_ >= ttc::kFieldVersion23_1Ext3) out.writeUB4(0);  // annotations
        if (fieldVersion_ >= ttc::kFieldVersion23_4) {
            out.writeUB4(0);                            // vector dimensions
            uint8_t format = 0;                         // flexible
            if (type == ColumnType::Vector) {
                format = c.vectorFormat == "float32" ? 2 : c.vectorFormat == "int8" ? 4 : 3;
            }
            out.writeU8(format);                        // vector format
            out.writeU8(1);                             // vector flags: flexible dimensions
        }
    }
    out.writeUB4(0);                                    // current date
    out.writeUB4(0);                                    // dcbflag
    out.writeUB4(0);                                    // dcbmdbz
    out.writeUB4(0);                                    // dcbmnpr
    out.writeUB4(0);                                    // dcbmxpr
    out.writeUB4(0);                                    // dcbqcky
}

Status Session::writeValue(WriteBuffer& out, const Column& column, uint8_t define, const Cell& cell) {
    ColumnType type = column.type->type;
    bool isLob = type == ColumnType::Clob || type == ColumnType::NClob || type == ColumnType::Blob;
    bool inlineLong = type == ColumnType::Long || type == ColumnType::LongRaw ||
                      (isLob && (define == oracle_type::kLong || define == oracle_type::kLongRaw)) ||
                      defaultColumnSize(column) > kMaxStringSize;

    if (cell.kind == Cell::Kind::XmlLob && type != ColumnType::XmlType) {
        return Error::generic("column " + column.name + ": an xml_lob cell needs an XMLTYPE column");
    }
    std::optional<std::string> bytes;
    if (cell.kind == Cell::Kind::Text && type != ColumnType::RefCursor) {
        // CLOB contents stay UTF-8 behind a locator (lengths and offsets count
        // characters); each piece read is converted.
        CharsetTarget charsets{type == ColumnType::Clob && !inlineLong ? uint16_t{873} : clientCharset_,
                               scenario().database.ncharsetId};
        Result<std::string> encoded = encodeCellText(column, cell.text, charsets);
        if (!encoded) return encoded.takeError();
        bytes = std::move(encoded.value());
    }

    if (cell.kind == Cell::Kind::Wire) {
        out.writeBytes(cell.text);
    } else if ((isLob || type == ColumnType::Bfile) && !inlineLong) {
        if (!bytes) {
            out.writeUB4(0);
        } else {
            uint64_t length = type == ColumnType::Clob    ? utf8Length(*bytes)
                              : type == ColumnType::NClob ? bytes->size() / 2
                                                          : bytes->size();
            std::string locator = keepLob(std::move(*bytes), type);
            out.writeUB4(static_cast<uint32_t>(kLocatorSize));
            if (type != ColumnType::Bfile) {
                out.writeUB8(length);
                out.writeUB4(kLobChunkSize);
            }
            out.writeBytesWithLength(locator);
        }
    } else if (type == ColumnType::Vector || type == ColumnType::Json) {
        // Vectors and JSON travel like LOB values with their image inline.
        if (!bytes) {
            out.writeUB4(0);
        } else {
            out.writeUB4(static_cast<uint32_t>(bytes->size()));
            out.writeUB8(bytes->size());
            out.writeUB4(kLobChunkSize);
            out.writeBytesWithLength(*bytes);
            out.writeBytesWithLength(std::string(kLocatorSize, '\0'));
        }
    } else if (type == ColumnType::XmlType) {
        // An object value: type id, object id, snapshot, version, then the image:
        // flags (8.1 image, no prefix segment), version, long length, a skipped
        // byte, the XML flags and the payload: the text (flag 4), or the locator
        // of a character LOB holding the document (flag 1).
        std::string image;
        char xmlFlag = '\x04';
        if (cell.kind == Cell::Kind::XmlLob) {
            // Kept like a CLOB (UTF-8, each piece read converted) or, flagged
            // in the locator, like an NCLOB in UTF-16.
            xmlFlag = '\x01';
            if (cell.utf16) {
                Result<std::string> utf16 = utf8ToUtf16Be(cell.text);
                if (!utf16) return Error::generic("column " + column.name + ": " + utf16.error().text);
                bytes = keepLob(std::move(utf16.value()), ColumnType::NClob);
            } else {
                bytes = keepLob(cell.text, ColumnType::Clob);
            }
        }
        if (bytes) {
            uint32_t length = static_cast<uint32_t>(bytes->size() + 12);
            image = {'\x84', '\x01', '\xFE', static_cast<char>(length >> 24), static_cast<char>(length >> 16),
                     static_cast<char>(length >> 8), static_cast<char>(length), '\0', '\0', '\0', '\0', xmlFlag};
            image += *bytes;
        }
        out.writeUB4(0);                                // type id
        out.writeUB4(0);                                // object id
        out.writeUB4(0);                                // snapshot
        out.writeUB2(0);                                // version
        out.writeUB4(static_cast<uint32_t>(image.size()));
        out.writeUB2(1);                                // flags: top level
        if (!image.empty()) out.writeBytesWithLength(image);
    } else if (type == ColumnType::RefCursor && cell.kind == Cell::Kind::Text) {
        // A cursor over another query of the scenario, named by its SQL text.
        const Statement* inner = scenario().findStatement(cell.text);
        if (!inner || !inner->isQuery) {
            return Error::generic("column " + column.name + ": no query \"" + cell.text + "\" for the cursor");
        }
        uint32_t id = nextCursorId_++;
        cursors_[id] = Cursor{inner, 0, {}};
        out.writeU8(1);
        writeDescribeBody(out, *inner);
        out.writeUB2(static_cast<uint16_t>(id));
    } else if (type == ColumnType::Rowid) {
        if (!bytes) {
            out.writeU8(0);
        } else {
            out.writeU8(static_cast<uint8_t>(bytes->size()));
            out.writeBytes(*bytes);
        }
    } else if (type == ColumnType::Urowid) {
        if (!bytes) {
            out.writeU8(0);
        } else {
            out.writeBytesWithLength(std::string(1, static_cast<char>(bytes->size())));
            out.writeBytesWithLength(*bytes);
        }
    } else if (!bytes) {
        out.writeU8(0);
    } else {
        out.writeBytesWithLength(*bytes);
    }
    if (inlineLong && cell.kind != Cell::Kind::Wire) {
        out.writeSB4(bytes ? 0 : -1);  // indicator
        out.writeUB4(0);               // return code
    }
    return {};
}

std::string Session::keepLob(std::string content, ColumnType type) {
    uint64_t id = nextLobId_++;
    std::string locator(kLocatorSize, '\0');
    locator[1] = static_cast<char>(kLocatorSize - 2);  // internal length
    locator[3] = 4;                                    // version
    if (type == ColumnType::NClob) locator[ttc::kLobLocOffsetFlag3] = static_cast<char>(ttc::kLobLocFlagsVarLengthCharset);
    for (int i = 0; i < 8; ++i) locator[kLocatorIdOffset + i] = static_cast<char>(id >> (56 - 8 * i));
    lobs_[id] = Lob{std::move(content), type};
    // Keep the LOBs of recent rows only, so that long results stay in bounded memory.
    while (lobs_.size() > kMaxLobsKept) lobs_.erase(lobs_.begin());
    return locator;
}

Status Session::writeRow(WriteBuffer& out, Cursor& cursor, int64_t row) {
    const Statement& s = *cursor.statement;
    out.writeU8(ttc::kMsgRowData);
    for (size_t i = 0; i < s.columns.size(); ++i) {
        Cell cell = s.generatedCount ? s.generators[i].cellFor(row + 1) : s.rows[static_cast<size_t>(row)][i];
        uint8_t define = i < cursor.defines.size() ? cursor.defines[i] : 0;
        if (Status st = writeValue(out, s.columns[i], define, cell); !st) return st;
    }
    return {};
}

// ---------------------------------------------------------------------------
// Execute and fetch

Status Session::runQuery(uint32_t cursorId, Cursor& cursor, bool describe, uint32_t fetchRows) {
    const Statement& s = *cursor.statement;
    const Faults& faults = faultsFor(&s);
    int64_t total = s.generatedCount ? *s.generatedCount : static_cast<int64_t>(s.rows.size());
    applyDelay();
    WriteBuffer out;
    if (describe) writeDescribe(out, s);
    if (fetchRows > 0 && cursor.nextRow < total) {
        out.writeU8(ttc::kMsgRowHeader);
        out.writeU8(0);                                 // flags
        out.writeUB2(0);                                // number of requests
        out.writeUB4(0);                                // iteration number
        out.writeUB4(fetchRows);                        // number of iterations
        out.writeUB2(0);                                // buffer length
        out.writeUB4(0);                                // bit vector
        out.writeUB4(0);                                // rxhrid
        for (uint32_t n = 0; n < fetchRows && cursor.nextRow < total; ++n) {
            if (faults.dropAfterRows >= 0 && rowsSent_ >= faults.dropAfterRows) {
                (void)sendData(out);
                closed_ = true;
                return {};
            }
            if (Status st = writeRow(out, cursor, cursor.nextRow); !st) {
                // A value the scenario cannot encode: report it as a server error.
                out.clear();
                writeError(out, 932, "ORA-00932: inconsistent datatypes: " + st.error().text, 0, cursorId,
                           static_cast<uint64_t>(cursor.nextRow));
                return sendData(out);
            }
            ++cursor.nextRow;
            if (!cursor.statement->builtin) ++rowsSent_;
            if (out.size() >= 4 * sdu_) {
                if (Status st = sendData(out, true); !st) return st;
            }
        }
    }
    if (s.queryId) {
        // The query identifier travels in the returned al8o4 array (entries 8 and 9).
        out.writeU8(ttc::kMsgParameter);
        out.writeUB2(13);
        for (int i = 0; i < 13; ++i) {
            uint32_t value = i == 8 ? static_cast<uint32_t>(*s.queryId) : i == 9 ? static_cast<uint32_t>(*s.queryId >> 32) : 0;
            out.writeUB4(value);
        }
        out.writeUB2(0);                                // al8txl
        out.writeUB2(0);                                // key/value pairs
        out.writeUB2(0);                                // registration
    }
    bool done = cursor.nextRow >= total;
    writeError(out, done ? ttc::kErrNoDataFound : 0, done ? "ORA-01403: no data found" : "", 0, cursorId,
               static_cast<uint64_t>(cursor.nextRow));
    return sendData(out);
}

Status Session::handleExecute(ReadBuffer& in, uint8_t function) {
    uint32_t options = 0;
    uint32_t cursorId = 0;
    uint32_t numIters = 0;
    std::string sql;
    std::vector<uint8_t> defines;
    if (function == ttc::kFuncExecute) {
        options = in.readUB4();                         // execute options
        cursorId = in.readUB4();                        // cursor id
        bool hasSql = in.readU8() != 0;                 // pointer (SQL)
        in.readUB4();                                   // SQL length
        in.readU8();                                    // pointer (al8i4)
        uint32_t al8i4Length = in.readUB4();
        in.readU8();                                    // pointer (al8o4)
        in.readU8();                                    // pointer (al8o4l)
        in.readUB4();                                   // prefetch buffer size
        numIters = in.readUB4();                        // prefetch rows
        in.readUB4();                                   // max long size
        in.readU8();                                    // pointer (binds)
        uint32_t numBinds = in.readUB4();
        for (int i = 0; i < 5; ++i) in.readU8();        // al8pp, al8txn, al8txl, al8kv, al8kvl
        in.readU8();                                    // pointer (defines)
        uint32_t numDefines = in.readUB4();
        in.readUB4();                                   // registration id
        in.readU8();                                    // pointer (al8objlist)
        in.readU8();                                    // pointer (al8objlen)
        in.readU8();                                    // pointer (al8blv)
        in.readUB4();                                   // al8blv
        in.readU8();                                    // pointer (al8dnam)
        in.readUB4();                                   // al8dnaml
        in.readUB4();                                   // al8regid_msb
        in.readU8();                                    // pointer (DML row counts)
        in.readUB4();
        in.readU8();
        if (fieldVersion_ >= ttc::kFieldVersion12_2) {
            in.readU8();                                // pointer (SQL signature)
            in.readUB4();
            in.readU8();                                // pointer (SQL id)
            in.readUB4();
            in.readU8();
            if (fieldVersion_ >= ttc::kFieldVersion12_2Ext1) {
                in.readU8();                            // pointer (chunk ids)
                in.readUB4();
            }
        }
        if (hasSql) sql = in.readBytesWithLength().value_or(std::string());
        for (uint32_t i = 0; i < al8i4Length && i < 64 && !in.failed(); ++i) in.readUB4();
        for (uint32_t i = 0; i < numDefines && i < 1000 && !in.failed(); ++i) {
            uint8_t type = in.readU8();
            in.readU8();                                // flags
            in.readU8();
            in.readU8();
            in.readUB4();                               // max size
            in.readUB4();                               // max array elements
            in.readUB4();                               // continuation flags
            if (in.readUB4() > 0) in.skipBytesWithLength();  // OID
            in.readUB2();                               // version
            in.readUB2();                               // character set
            in.readU8();                                // character set form
            in.readUB4();                               // LOB prefetch length
            if (fieldVersion_ >= ttc::kFieldVersion12_2) in.readUB4();
            defines.push_back(type);
        }
        if (in.failed()) return in.status();
        if (numBinds > 0) {
            return replyError(1008, "ORA-01008: not all variables bound (the test server takes no binds)");
        }
    } else {
        cursorId = in.readUB4();
        numIters = in.readUB4();
        in.readUB4();                                   // execute flags 1
        in.readUB4();                                   // execute flags 2
        if (in.failed()) return in.status();
        options = ttc::kExecExecute | (function == ttc::kFuncReexecuteAndFetch ? ttc::kExecFetch : 0);
    }

    const Statement* statement = nullptr;
    if (options & ttc::kExecParse) {
        statement = scenario().findStatement(sql);
        if (!statement && sql == "SELECT SYSTIMESTAMP FROM DUAL") {
            systimestamp_ = makeSystimestamp();
            statement = &systimestamp_;
        } else if (!statement && sql == "SELECT PARAMETER, VALUE FROM NLS_SESSION_PARAMETERS") {
            nlsParameters_ = makeNlsParameters();
            statement = &nlsParameters_;
        }
        if (statement) {
            const Faults& faults = faultsFor(statement);
            if (strikeFault(Phase::Execute, faults)) return {};
            if (!countedQueryCall_ && !statement->builtin) {
                countedQueryCall_ = true;
                droppingQueryCalls_ = ++shared_.queryCallConnections <= faults.dropQueryCalls;
            }
            if (droppingQueryCalls_) {
                closed_ = true;
                return {};
            }
        }
        if (!statement) {
            if (!sql.empty() && sql.back() == ';') {
                return replyError(911, "ORA-00911: invalid character", static_cast<int>(sql.size() - 1));
            }
            return replyError(900, "ORA-00900: invalid SQL statement");
        }
        if (statement->errorCode != 0) {
            return replyError(statement->errorCode, statement->errorMessage, statement->errorPosition);
        }
        cursorId = nextCursorId_++;
        cursors_[cursorId] = Cursor{statement, 0, {}};
    }
    auto it = cursors_.find(cursorId);
    if (it == cursors_.end()) return replyError(1001, "ORA-01001: invalid cursor");
    Cursor& cursor = it->second;
    statement = cursor.statement;
    if (!(options & ttc::kExecParse)) {
        if (strikeFault(Phase::Execute, faultsFor(statement))) return {};
    }
    if (!defines.empty()) cursor.defines = defines;

    if (!statement->isQuery) {
        applyDelay();
        WriteBuffer out;
        writeError(out, 0, "", 0, cursorId, static_cast<uint64_t>(statement->rowCount));
        return sendData(out);
    }
    // A (re-)execution or a new define starts the rows again.
    if (options & (ttc::kExecExecute | ttc::kExecParse | ttc::kExecDefine)) cursor.nextRow = 0;
    bool describe = (options & (ttc::kExecParse | ttc::kExecDefine | ttc::kExecDescribe)) != 0 &&
                    function == ttc::kFuncExecute;
    uint32_t fetchRows = (options & ttc::kExecFetch) ? numIters : 0;
    // Rows with LOB-like columns are sent only once the client has defined how it
    // wants them (locators or inline data): a client that has not defined them yet
    // defines them right after the describe information.
    bool lobLike = false;
    for (const Column& c : statement->columns) {
        ColumnType t = c.type->type;
        lobLike = lobLike || t == ColumnType::Clob || t == ColumnType::NClob || t == ColumnType::Blob ||
                  t == ColumnType::Json || t == ColumnType::Vector;
    }
    if (lobLike && (options & ttc::kExecParse) && defines.empty()) fetchRows = 0;
    return runQuery(cursorId, cursor, describe, fetchRows);
}

Status Session::handleFetch(ReadBuffer& in) {
    uint32_t cursorId = in.readUB4();
    uint32_t count = in.readUB4();
    if (in.failed()) return in.status();
    auto it = cursors_.find(cursorId);
    if (it == cursors_.end()) return replyError(1001, "ORA-01001: invalid cursor");
    if (strikeFault(Phase::Fetch, faultsFor(it->second.statement))) return {};
    return runQuery(cursorId, it->second, false, std::max<uint32_t>(count, 1));
}

Statement Session::makeNlsParameters() const {
    Statement s;
    s.sql = "SELECT PARAMETER, VALUE FROM NLS_SESSION_PARAMETERS";
    s.isQuery = true;
    s.builtin = true;
    for (const char* name : {"PARAMETER", "VALUE"}) {
        Column column;
        column.name = name;
        column.type = &typeInfo(ColumnType::Varchar2);
        column.size = 64;
        s.columns.push_back(column);
    }
    std::map<std::string, std::string> values = {
        {"NLS_LANGUAGE", "AMERICAN"},
        {"NLS_TERRITORY", "AMERICA"},
        {"NLS_CURRENCY", "$"},
        {"NLS_NUMERIC_CHARACTERS", ".,"},
        {"NLS_DATE_FORMAT", "DD-MON-RR"},
        {"NLS_TIMESTAMP_FORMAT", "DD-MON-RR HH.MI.SSXFF AM"},
        {"NLS_TIMESTAMP_TZ_FORMAT", "DD-MON-RR HH.MI.SSXFF AM TZR"},
    };
    for (const auto& [name, value] : scenario().database.nls) values[name] = value;
    for (const auto& [name, value] : values) {
        s.rows.push_back({Cell{Cell::Kind::Text, name}, Cell{Cell::Kind::Text, value}});
    }
    return s;
}

Statement Session::makeSystimestamp() const {
    Statement s;
    s.sql = "SELECT SYSTIMESTAMP FROM DUAL";
    s.isQuery = true;
    s.builtin = true;
    Column column;
    column.name = "SYSTIMESTAMP";
    column.type = &typeInfo(ColumnType::TimestampTz);
    column.scale = 6;
    s.columns.push_back(column);

    auto now = std::chrono::system_clock::now();
    int64_t micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    // An offset, or a zone name whose offset at this instant is taken.
    const std::string& zoneText = scenario().database.systimestampZone;
    bool hasOffset = false;
    Result<TimestampValue> zone = parseTimestampText("2000-01-01 " + zoneText, hasOffset);
    int32_t offset = zone && hasOffset ? zone->offsetSeconds : 0;
    if (!hasOffset) {
        if (std::optional<TimeZone> named = TimeZone::resolve(zoneText)) offset = named->offsetAtUtc(micros / 1000000);
        offset -= offset % 60;  // whole minutes, as the wire form holds
    }
    std::time_t local = static_cast<std::time_t>(micros / 1000000 + offset);
    std::tm tm{};
    gmtime_r(&local, &tm);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%06lld %c%02d:%02d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<long long>(micros % 1000000), offset < 0 ? '-' : '+', std::abs(offset) / 3600,
                  std::abs(offset) / 60 % 60);
    s.rows.push_back({Cell{Cell::Kind::Text, text}});
    return s;
}

// ---------------------------------------------------------------------------
// LOB operations

Status Session::handleLobOp(ReadBuffer& in) {
    bool hasSource = in.readU8() != 0;                  // pointer (source locator)
    uint32_t sourceLength = in.readUB4();
    in.readU8();                                        // pointer (destination locator)
    in.readUB4();                                       // destination length
    in.readUB4();                                       // short source offset
    in.readUB4();                                       // short destination offset
    in.readU8();                                        // pointer (character set)
    in.readU8();                                        // pointer (short amount)
    bool hasBool = in.readU8() != 0;                    // pointer (boolean result)
    uint32_t operation = in.readUB4();
    in.readU8();                                        // pointer (SCN)
    in.readU8();
    uint64_t offset = in.readUB8();                     // source offset (1-based)
    in.readUB8();                                       // destination offset
    bool sendAmount = in.readU8() != 0;
    for (int i = 0; i < 3; ++i) in.readU16BE();
    std::string locator;
    if (hasSource) locator = in.readBytes(std::min<uint32_t>(sourceLength, 4096));
    if (operation == 0x0110) in.readUB4();              // create temporary: character set
    uint64_t amount = sendAmount ? in.readUB8() : 0;
    if (in.failed()) return in.status();
    applyDelay();

    uint64_t id = 0;
    if (locator.size() >= kLocatorIdOffset + 8) {
        for (int i = 0; i < 8; ++i) id = (id << 8) | static_cast<uint8_t>(locator[kLocatorIdOffset + i]);
    }
    auto lob = lobs_.find(id);
    WriteBuffer out;
    if (operation == ttc::kLobOpRead || operation == ttc::kLobOpGetLength) {
        if (lob == lobs_.end()) return replyError(22275, "ORA-22275: invalid LOB locator specified");
        const std::string& content = lob->second.content;
        ColumnType type = lob->second.type;
        uint64_t length = type == ColumnType::Clob    ? utf8Length(content)
                          : type == ColumnType::NClob ? content.size() / 2
                                                      : content.size();
        uint64_t result = length;
        if (operation == ttc::kLobOpRead) {
            uint64_t start = offset == 0 ? 0 : offset - 1;
            // An amount of zero reads to the end (BFILE readers do not know the length).
            uint64_t wanted = amount == 0 ? length : amount;
            uint64_t count = start >= length ? 0 : std::min(wanted, length - start);
            std::string piece;
            if (type == ColumnType::Clob) {
                size_t from = utf8Offset(content, start);
                size_t to = from + utf8Offset(std::string_view(content).substr(from), count);
                piece = content.substr(from, to - from);
                if (clientCharset_ != 873 && clientCharset_ != 0) {
                    Result<std::string> converted = convertFromUtf8(clientCharset_, piece);
                    if (!converted) return replyError(22275, "ORA-22275: " + converted.error().text);
                    piece = std::move(converted.value());
                }
            } else {
                size_t unit = type == ColumnType::NClob ? 2 : 1;
                piece = content.substr(static_cast<size_t>(start * unit), static_cast<size_t>(count * unit));
            }
            out.writeU8(ttc::kMsgLobData);
            out.writeBytesWithLength(piece);
            result = count;
        }
        out.writeU8(ttc::kMsgParameter);
        out.writeBytes(locator);
        if (sendAmount) out.writeSB8(static_cast<int64_t>(result));
    } else {
        out.writeU8(ttc::kMsgParameter);
        out.writeBytes(locator);
        if (sendAmount) out.writeSB8(0);
        if (hasBool) out.writeU8(0);
    }
    writeError(out, 0, "", 0, 0, 0);
    return sendData(out);
}

}  // namespace dw::testserver
