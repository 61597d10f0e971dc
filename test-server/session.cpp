#include "test-server/session.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "database/crypto/o5logon_crypto.h"
#include "database/wire/connect_packet.h"
#include "database/wire/control_packet.h"
#include "database/wire/listener_packets.h"
#include "database/wire/tns_constants.h"
#include "database/wire/ttc_constants.h"
#include "database/types/charset_converter.h"
#include "database/types/column_description.h"
#include "database/types/time_zone.h"
#include "test-server/value_encoder.h"

namespace dw::testserver {

namespace {

using ttc::ReadBuffer;
using ttc::WriteBuffer;

// Server-side facts the client layer has no constant for.
constexpr uint16_t kDataTypeSb1 = 27;           // 1-byte signed integer in the data-types list
constexpr uint8_t kRegionMarker = 0xB5;         // hour byte above 120: a region id in bytes 2-3
constexpr uint32_t kAnoMagic = 0xDEADBEEF;      // service negotiation packets start with it
constexpr uint16_t kAnoServiceEncryption = 2;
constexpr uint32_t kErrEncryptionRequired = 12660;  // encryption or checksumming parameters incompatible
constexpr uint8_t kFuncVersion = 59;
constexpr uint8_t kFuncSetSchema = 152;
constexpr uint8_t kFuncAppContext = 154;
constexpr uint32_t kVgenCount = 4096;
constexpr uint32_t kSderCount = 3;
constexpr uint32_t kLobChunkSize = 8132;
constexpr size_t kLocatorSize = 40;
constexpr size_t kLocatorIdOffset = 10;
constexpr uint32_t kMaxStringSize = 32767;
constexpr size_t kMaxLobsKept = 10000;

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
    if (trace_ && packet) trace_->packet(net::TraceDirection::Receive, packet->bytes());
    return packet;
}

std::string Session::traced(std::string packet) {
    if (trace_) trace_->packet(net::TraceDirection::Send, packet);
    return packet;
}

Result<std::string> Session::nextDataPayload() {
    Result<net::Packet> packet = readPacket();
    if (!packet) return packet.takeError();
    if (packet->type != net::PacketType::Data) return Error::protocol("expected a data packet");
    Result<net::DataPacket> data = net::readDataPacket(*packet);
    if (!data) return Error::protocol("expected a data packet");
    return std::move(data->data);
}

Status Session::sendPacket(net::PacketType type, std::string_view payload, uint8_t flags) {
    return stream_.writeAll(traced(net::encodePacket(type, payload, largeSdu_, flags)));
}

Status Session::sendData(WriteBuffer& out, bool partial) {
    // In "end of request" mode a whole reply ends with that message, in a
    // packet flagged as the end of the response.
    if (endOfRequest_ && !partial) out.writeU8(ttc::kMsgEndOfRequest);
    const std::string& data = out.data();
    size_t maxPayload = sdu_ - net::kHeaderSize - net::kDataFlagsSize;
    size_t pos = 0;
    std::string wire;
    while (pos < data.size()) {
        size_t take = std::min(maxPayload, data.size() - pos);
        if (partial && take < maxPayload) break;
        bool last = !partial && pos + take == data.size();
        uint16_t flags = endOfRequest_ && last ? net::kDataFlagsEndOfRequest : 0;
        wire += traced(net::encodeDataPacket(std::string_view(data).substr(pos, take), largeSdu_, flags));
        pos += take;
    }
    Status s = wire.empty() ? Status() : stream_.writeAll(wire);
    std::string rest = data.substr(pos);
    out.clear();
    out.writeBytes(rest);
    return s;
}

Status Session::sendMarker(uint8_t value) {
    return stream_.writeAll(traced(net::encodeMarkerPacket(value, largeSdu_)));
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
            (void)stream_.writeAll(traced(std::move(bad)));
        } else {
            WriteBuffer out;
            endOfRequest_ = false;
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
    profile_ = releaseProfile(scenario().database);
    Result<net::Packet> packet = readPacket();
    if (!packet || packet->type != net::PacketType::Connect) return false;
    if (strikeFault(Phase::Connect, scenario().faults)) return false;
    if (tlsRestart_ && scenario().renegotiateTls) {
        // Ask for a new TLS handshake; the client then sends its connect packet again.
        if (!sendPacket(net::PacketType::Resend, "", net::kPacketFlagTlsRenegotiate)) return false;
        if (!tlsRestart_()) return false;
        packet = readPacket();
        if (!packet || packet->type != net::PacketType::Connect) return false;
    }

    Result<net::ConnectPacket> connect = net::readConnectPacket(*packet);
    if (!connect) return false;
    const uint16_t version = connect->version;
    const uint32_t clientSdu = connect->sessionDataUnit();
    std::string descriptor = connect->data;
    if (connect->dataFollows) {
        // Long connect data follows in a data packet.
        Result<std::string> more = nextDataPayload();
        if (!more) return false;
        descriptor = more->substr(0, connect->dataLength);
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
    const bool clientWantsServices = (connect->naFlags1 & net::kNaFlagWanted) != 0;
    const bool negotiate = clientWantsServices && scenario().networkServicesAuth.has_value();

    auto refuse = [this](std::string text) {
        if (text.rfind("(DESCRIPTION", 0) != 0) text = "(DESCRIPTION=(TMP=)(VSNNUM=0)" + text + ")";
        (void)sendPacket(net::PacketType::Refuse, net::encodeRefusePayload(0x22, 0x00, text));
    };
    switch (entry->action) {
    case ListenerAction::Refuse:
        refuse(entry->text);
        return false;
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
            flags = net::kPacketFlagRedirectData;
        }
        (void)sendPacket(net::PacketType::Redirect, net::encodeRedirectPayload(data), flags);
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

    // The newest version both sides speak; a client whose lowest version is
    // above this release's is refused as incompatible.
    uint16_t negotiated = std::min<uint16_t>(version, profile_.tnsVersion);
    if (version < net::kTnsVersionMinimum || negotiated < connect->lowestVersion) {
        refuse("(ERR=12618)");
        return false;
    }
    tnsVersion_ = negotiated;
    bool large = negotiated >= net::kTnsVersionMinLargeSdu;
    sdu_ = std::clamp<uint32_t>(clientSdu == 0 ? net::kDefaultSdu : clientSdu, net::kMinSdu,
                                large ? net::kMaxSdu : 0xFFFFu);
    if (scenario().encryptionRequired) {
        refuseWithoutEncryption(negotiated);
        return false;
    }
    endOfRequestOffered_ = profile_.endOfRequest && negotiated >= net::kTnsVersionMinEndOfResponse;
    const uint8_t naFlags0 = negotiate ? 0 : net::kNaFlagDisabled;
    const uint8_t naFlags1 = negotiate ? 0 : net::kNaFlagNoServices;
    if (!sendPacket(net::PacketType::Accept,
                    acceptPayload(negotiated, naFlags0, naFlags1, endOfRequestOffered_))) {
        return false;
    }
    largeSdu_ = large;
    return !negotiate || negotiateNetworkServices();
}

std::string Session::acceptPayload(uint16_t version, uint8_t naFlags0, uint8_t naFlags1, bool endOfRequest) const {
    net::AcceptPacket accept;
    accept.version = version;
    accept.serviceOptions = net::kServiceOptionsDontCare;
    accept.sdu = static_cast<uint16_t>(std::min<uint32_t>(sdu_, 0xFFFF));
    accept.tdu = 0xFFFF;
    accept.naFlags0 = naFlags0;
    accept.naFlags1 = naFlags1;
    accept.largeSdu = sdu_;
    accept.largeTdu = net::kMaxSdu;
    accept.flags2 = endOfRequest ? net::kAcceptFlagHasEndOfRequest : 0;
    // From 319 on a connection id follows flags 2; the JDBC driver reads it.
    if (version >= net::kTnsVersionMinEndOfResponse) {
        Result<std::string> id = ttc::auth::randomBytes(net::kAcceptConnectionIdSize);
        if (id) accept.connectionId = *id;
    }
    return net::encodeAcceptPayload(accept);
}

void Session::refuseWithoutEncryption(uint16_t version) {
    // The accept's flags 0 say that network services are required; a client without
    // them either gives up at once or negotiates and gets ORA-12660 back.
    if (!sendPacket(net::PacketType::Accept, acceptPayload(version, net::kNaFlagRequired, 0, false))) return;
    largeSdu_ = version >= net::kTnsVersionMinLargeSdu;
    Result<std::string> request = nextDataPayload();
    if (!request) return;
    ReadBuffer in(std::move(*request));
    if (in.readU32BE() != kAnoMagic || in.failed()) return;
    WriteBuffer body;
    body.writeU32BE(kAnoMagic);
    body.writeU16BE(13 + 8);                                   // length: header and one service header
    body.writeU32BE(0);                                        // version
    body.writeU16BE(1);                                        // services
    body.writeU8(0);                                           // flags
    body.writeU16BE(kAnoServiceEncryption);                    // service
    body.writeU16BE(0);                                        // sub-packets
    body.writeU32BE(kErrEncryptionRequired);                   // its error
    (void)stream_.writeAll(traced(net::encodeDataPacket(body.data(), largeSdu_)));
}

// Reads the client's offer and answers: supervisor fine, the scenario's
// authentication service when the client offered it, no encryption or integrity.
bool Session::negotiateNetworkServices() {
    Result<std::string> request = nextDataPayload();
    if (!request) return false;
    ReadBuffer in(std::move(*request));
    if (in.readU32BE() != kAnoMagic) return false;
    in.skip(6);                                                // length, version
    uint16_t services = in.readU16BE();
    in.readU8();                                               // flags
    std::vector<std::pair<uint8_t, std::string>> offered;     // adapter number, name
    for (uint16_t s = 0; s < services && !in.failed(); ++s) {
        uint16_t service = in.readU16BE();
        uint16_t subPackets = in.readU16BE();
        in.readU32BE();                                        // error
        uint8_t lastNumber = 0;
        for (uint16_t i = 0; i < subPackets && !in.failed(); ++i) {
            uint16_t length = in.readU16BE();
            uint16_t type = in.readU16BE();
            std::string data = in.readBytes(length);
            if (in.failed()) return false;
            if (service == 1 && type == 2 && length == 1) lastNumber = static_cast<uint8_t>(data[0]);
            if (service == 1 && type == 0) offered.emplace_back(lastNumber, upperCase(data));
        }
    }
    const std::string wanted = upperCase(*scenario().networkServicesAuth);
    const std::pair<uint8_t, std::string>* chosen = nullptr;
    for (const auto& each : offered) {
        if (!wanted.empty() && each.second == wanted) chosen = &each;
    }
    WriteBuffer body;
    auto service = [&body](uint16_t number, uint16_t subPackets) {
        body.writeU16BE(number);
        body.writeU16BE(subPackets);
        body.writeU32BE(0);                                    // error
    };
    auto sub = [&body](uint16_t type, std::string_view data) {
        body.writeU16BE(static_cast<uint16_t>(data.size()));
        body.writeU16BE(type);
        body.writeBytes(data);
    };
    auto u16 = [](uint16_t v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v)}; };
    const std::string version("\x13\0\0\0", 4);
    WriteBuffer array;
    array.writeU32BE(kAnoMagic);
    array.writeU16BE(3);
    array.writeU32BE(0);
    service(4, 3);                                             // supervisor
    sub(5, version);
    sub(6, u16(0x1F));
    sub(1, array.data());
    service(1, chosen ? 4 : 2);                                // authentication
    sub(5, version);
    sub(6, u16(chosen ? 0xFAFF : 0xFBFF));
    if (chosen) {
        sub(2, std::string(1, static_cast<char>(chosen->first)));
        sub(0, chosen->second);
    }
    for (uint16_t number : {uint16_t{2}, uint16_t{3}}) {      // encryption, integrity: none
        service(number, 2);
        sub(5, version);
        sub(2, std::string(1, '\0'));
    }
    WriteBuffer out;
    out.writeU32BE(kAnoMagic);
    out.writeU16BE(static_cast<uint16_t>(13 + body.size()));
    out.writeBytes(version);
    out.writeU16BE(4);
    out.writeU8(0);
    out.writeBytes(body.data());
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
            Result<net::Marker> marker = net::readMarker(*packet);
            if (marker && (marker->value == net::kMarkerBreak || marker->value == net::kMarkerInterrupt)) {
                if (!sendMarker(net::kMarkerReset)) return;
                if (!replyError(ttc::kErrUserRequestedCancel,
                                "ORA-01013: user requested cancel of current operation")) {
                    return;
                }
            }
            continue;
        }
        if (packet->type != net::PacketType::Data) return;
        Result<net::DataPacket> data = net::readDataPacket(*packet);
        if (!data) return;
        if (data->flags & net::kDataFlagsEof) return;  // the client closed the session
        ReadBuffer in(std::move(data->data), [this] { return nextDataPayload(); });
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
            callSequence_ = in.readU8();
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
            case kFuncVersion: {
                // The banner and the version number (the JDBC driver asks).
                const int* v = scenario().database.versionParts;
                std::string banner = "Oracle Database " + scenario().database.versionText + " - Production";
                WriteBuffer out;
                out.writeU8(ttc::kMsgParameter);
                out.writeUB2(static_cast<uint16_t>(banner.size()));
                writeText(out, banner);
                out.writeUB4((uint32_t(v[0]) << 24) | (uint32_t(v[1]) << 20) | (uint32_t(v[2]) << 12) |
                             (uint32_t(v[3]) << 8) | uint32_t(v[4]));
                writeStatus(out);
                return sendData(out);
            }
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
    if (function == ttc::kFuncCloseCursors || function == ttc::kFuncCancelAll) {
        in.readU8();  // pointer
        uint32_t count = in.readUB4();
        for (uint32_t i = 0; i < count && !in.failed(); ++i) {
            uint32_t id = in.readUB4();
            if (function == ttc::kFuncCloseCursors) {
                cursors_.erase(id);
            } else if (auto it = cursors_.find(id); it != cursors_.end()) {
                // A cancelled cursor stays open; its remaining rows are dropped.
                const Statement& st = *it->second.statement;
                it->second.nextRow = st.generatedCount ? *st.generatedCount : static_cast<int64_t>(st.rows.size());
            }
        }
    } else if (function == kFuncSetSchema) {
        in.readU8();                                     // pointer
        in.readUB4();                                    // length
        in.skipBytesWithLength();                        // the schema name
    } else if (function == kFuncAppContext) {
        bool hasNamespace = in.readU8() != 0;
        if (hasNamespace) in.readUB4();                  // namespace length
        in.readU8();                                     // pointer (key/value pairs)
        uint32_t pairs = in.readUB4();
        in.readUB2();                                    // set / clear flags
        in.readU8();
        in.skipBytesWithLength();                        // namespace
        for (uint32_t i = 0; i < pairs && i < 4096 && !in.failed(); ++i) {
            in.readStringWithUB4Length();                // key
            in.readStringWithUB4Length();                // value
            in.readUB4();                                // flags
        }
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
    compileCaps[ttc::kCcapFieldVersion] = static_cast<char>(profile_.fieldVersion);
    compileCaps[ttc::kCcapTtc1] = static_cast<char>(ttc::kCcapEndOfCallStatus | ttc::kCcapIndRcd | ttc::kCcapFastBvec);
    compileCaps[ttc::kCcapLob] = static_cast<char>(ttc::kCcapLobUb8Size | ttc::kCcapLobEncs);
    out.writeBytesWithLength(compileCaps);
    std::string runtimeCaps(ttc::kRcapCount, '\0');
    runtimeCaps[ttc::kRcapCompat] = static_cast<char>(ttc::kRcapCompat81);
    runtimeCaps[ttc::kRcapTtc] = static_cast<char>(ttc::kRcapTtcZeroCopy | ttc::kRcapTtc32k);
    if (profile_.tzEx) runtimeCaps[ttc::kRcapTz] = static_cast<char>(ttc::kRcapTzEx);
    out.writeBytesWithLength(runtimeCaps);
    fieldVersion_ = profile_.fieldVersion;
    applyDelay();
    return sendData(out);
}

Status Session::handleDataTypes(ReadBuffer& in) {
    clientCharset_ = in.readU16LE();  // client character set: character data is sent in it
    in.readU16LE();                   // client national character set
    // Without the conversion-length flag the client sends texts (user name,
    // SQL) as bare bytes, with it each with a length prefix.
    clientConvLength_ = (in.readU8() & ttc::kEncodingConvLength) != 0;
    std::optional<std::string> compileCaps = in.readBytesWithLength();
    std::optional<std::string> runtimeCaps = in.readBytesWithLength();
    if (compileCaps && compileCaps->size() > ttc::kCcapFieldVersion) {
        fieldVersion_ = std::min<uint8_t>(fieldVersion_, static_cast<uint8_t>((*compileCaps)[ttc::kCcapFieldVersion]));
    }
    // TZ_EX when both sides offer it: the client's zone comes before its list
    // and the database zone before the answer.
    clientTzEx_ = profile_.tzEx && runtimeCaps && runtimeCaps->size() > ttc::kRcapTz &&
                  (static_cast<uint8_t>((*runtimeCaps)[ttc::kRcapTz]) & ttc::kRcapTzEx);
    if (clientTzEx_) in.skip(ttc::kTimeZoneIntervalSize);
    // The client's list of types: (type, converted type, and when that is not
    // 0, representation and 0) until a 0; each field takes 2 bytes when the client's compile
    // capabilities say so, else 1. The answer confirms each entry as asked,
    // in the same widths.
    bool wide = compileCaps && compileCaps->size() > ttc::kCcapUb2Dty && (*compileCaps)[ttc::kCcapUb2Dty] != 0;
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
        if (type == kDataTypeSb1) sb1Universal_ = converted != 0 && representation == ttc::kTypeRepUniversal;
    }
    if (in.failed()) return in.status();
    clientListedTypes_ = true;
    WriteBuffer out;
    out.writeU8(ttc::kMsgDataTypes);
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
    applyDelay();
    Status sent = sendData(out);
    // From here on "end of request" mode, when the accept offered it and the
    // client took it up in its compile capabilities at the 23.4 field version.
    endOfRequest_ = endOfRequestOffered_ && compileCaps && compileCaps->size() > ttc::kCcapTtc4 &&
                    (static_cast<uint8_t>((*compileCaps)[ttc::kCcapTtc4]) & ttc::kCcapEndOfRequest) &&
                    fieldVersion_ >= ttc::kFieldVersion23_4;
    return sent;
}

std::string Session::dbTimeZoneInterval() const {
    // Days at their midpoint, then hours and minutes biased by 60, then the
    // trailer of a zone value. A region name is marked in the hour byte; its
    // id is not known here, so clients ask with SELECT DBTIMEZONE FROM DUAL.
    std::string bytes = {'\x80', '\0', '\0', '\0', '\0', '\0', '\x80', '\0', '\0', '\0', '\0'};
    const std::string zone = scenario().database.dbTimeZone.value_or("+00:00");
    int hours = 0;
    int minutes = 0;
    char sign = 0;
    if (std::sscanf(zone.c_str(), "%c%d:%d", &sign, &hours, &minutes) == 3 && (sign == '+' || sign == '-')) {
        int direction = sign == '-' ? -1 : 1;
        bytes[4] = static_cast<char>(ttc::kDurationOffset + direction * hours);
        bytes[5] = static_cast<char>(ttc::kDurationOffset + direction * minutes);
    } else {
        bytes[4] = static_cast<char>(kRegionMarker);
    }
    return bytes;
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
    if (userLength > 0 && userLength < 4096) {
        userName = clientConvLength_ ? in.readBytesWithLength().value_or(std::string()) : in.readBytes(userLength);
    }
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
        bool v12c = usesVerifier12c();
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
        uint16_t count = v12c ? 5 : 2;
        out.writeUB2(count);
        writeKeyValue(out, ttc::kAuthSessionKey, ttc::auth::toHex(*encodedA));
        writeKeyValue(out, ttc::kAuthVerifierData, ttc::auth::toHex(salt_),
                      v12c ? ttc::auth::kVerifier12c : ttc::auth::kVerifier11g1);
        if (v12c) {
            writeKeyValue(out, ttc::kAuthPbkdf2CskSalt, ttc::auth::toHex(cskSalt_));
            writeKeyValue(out, ttc::kAuthPbkdf2VgenCount, std::to_string(kVgenCount));
            writeKeyValue(out, ttc::kAuthPbkdf2SderCount, std::to_string(kSderCount));
        }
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
    bool v12c = usesVerifier12c();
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
    // The proof as a server sends it: random bytes and the fixed text, padded
    // by a whole block of 16s (the JDBC driver insists on it).
    std::string plainProof = *random16 + "SERVER_TO_CLIENT" + std::string(16, '\x10');
    Result<std::string> proof = ttc::auth::aesCbcEncrypt(combo, plainProof);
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
        // The database's open_cursors: the Python driver sizes its list of
        // cursors to close by it (and holds only one without it).
        {"AUTH_MAX_OPEN_CURSORS", "300"},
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
    // The sequence number of the call the error answers: the JDBC thin
    // driver takes an error with another number for one of a piggybacked call.
    out.writeU8(callSequence_);                         // call number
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
    // Length-prefixed for every client (the JDBC thin driver reads it so too).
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
        writeSB1(out, scale);                           // scale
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
        writeTextWithUB4Length(out, name);              // name
        if (type == ColumnType::XmlType) {
            writeTextWithUB4Length(out, "SYS");         // schema
            writeTextWithUB4Length(out, "XMLTYPE");     // type name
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
        if (type == ColumnType::NClob && !inlineLong) {
            // A national character LOB is kept in UTF-16 whatever the national
            // character set (as the database keeps LOBs of a variable-width
            // set): its locator says so and lengths count 2-byte units.
            Result<std::string> utf16 = utf8ToUtf16Be(cell.text);
            if (!utf16) return Error::generic("column " + column.name + ": " + utf16.error().text);
            bytes = std::move(utf16.value());
        } else {
            Result<std::string> encoded = encodeCellText(column, cell.text, charsets);
            if (!encoded) return encoded.takeError();
            bytes = std::move(encoded.value());
        }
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
    if (Status st = sendControl(describe ? Phase::Execute : Phase::Fetch, faults); !st) return st;
    WriteBuffer out;
    if (describe && faults.serverPiggybacks) writeServerPiggybacks(out);
    if (describe) writeDescribe(out, s);
    if (describe) writeWarning(out, s);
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
                // The rows so far, as an unfinished response.
                endOfRequest_ = false;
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
    if (s.queryId || describe) {
        // The returned al8o4 array: the cursor id in entry 0 (the JDBC thin
        // driver fetches with it) and the query identifier, if any, in
        // entries 8 and 9.
        out.writeU8(ttc::kMsgParameter);
        out.writeUB2(13);
        uint64_t queryId = s.queryId.value_or(0);
        for (int i = 0; i < 13; ++i) {
            uint32_t value = i == 0   ? cursorId
                             : i == 8 ? static_cast<uint32_t>(queryId)
                             : i == 9 ? static_cast<uint32_t>(queryId >> 32)
                                      : 0;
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
        uint32_t sqlLength = in.readUB4();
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
        if (hasSql) {
            sql = clientConvLength_ ? in.readBytesWithLength().value_or(std::string())
                                    : in.readBytes(std::min<uint32_t>(sqlLength, 1u << 20));
        }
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
        } else if (!statement && sql == "SELECT DBTIMEZONE FROM DUAL") {
            dbTimeZone_ = makeDbTimeZone();
            statement = &dbTimeZone_;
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
        if (std::optional<std::string> unlisted = unlistedType(*statement)) {
            return replyError(3115, *unlisted);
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
        if (Status st = sendControl(Phase::Execute, faultsFor(statement)); !st) return st;
        WriteBuffer out;
        if (faultsFor(statement).serverPiggybacks) writeServerPiggybacks(out);
        writeWarning(out, *statement);
        writeError(out, 0, "", 0, cursorId, static_cast<uint64_t>(statement->rowCount));
        return sendData(out);
    }
    // A (re-)execution or a new define starts the rows again.
    if (options & (ttc::kExecExecute | ttc::kExecParse | ttc::kExecDefine)) cursor.nextRow = 0;
    // The describe information goes with a parse (or an explicit describe)
    // only: a define call is answered with rows.
    bool describe = (options & (ttc::kExecParse | ttc::kExecDescribe)) != 0 && function == ttc::kFuncExecute;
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

Statement Session::makeDbTimeZone() const {
    Statement s;
    s.sql = "SELECT DBTIMEZONE FROM DUAL";
    s.isQuery = true;
    s.builtin = true;
    Column column;
    column.name = "DBTIMEZONE";
    column.type = &typeInfo(ColumnType::Varchar2);
    column.size = 6;
    s.columns.push_back(column);
    // A database always has a zone; +00:00 is the default of a new one.
    s.rows.push_back({Cell{Cell::Kind::Text, scenario().database.dbTimeZone.value_or("+00:00")}});
    return s;
}

std::optional<std::string> Session::unlistedType(const Statement& statement) const {
    if (!scenario().database.checkDataTypes || !clientListedTypes_) return std::nullopt;
    for (const Column& c : statement.columns) {
        if (clientTypes_.count(c.type->oracleType) == 0) {
            return "ORA-03115: unsupported network datatype or representation (column " + c.name + ", type " +
                   std::to_string(c.type->oracleType) + ", is not in the client's data types)";
        }
    }
    return std::nullopt;
}

Status Session::sendControl(Phase phase, const Faults& faults) {
    if (faults.control == ControlKind::None || faults.controlAt != phase) return {};
    net::ControlPacket control;
    if (faults.control == ControlKind::ResetOob) {
        control.command = net::kControlTypeResetOob;
    } else {
        control.command = net::kControlTypeInbandNotification;
        control.facility = faults.control == ControlKind::OraError ? net::kControlFacilityOra : 0;
        control.error = faults.control == ControlKind::CmanShutdown ? net::kErrSessionShutdown
                        : faults.control == ControlKind::Message    ? net::kErrInbandMessage
                                                                    : static_cast<uint32_t>(faults.controlError);
        if (faults.control == ControlKind::Message) {
            control.length = static_cast<uint32_t>(faults.controlText.size());
            control.rest = faults.controlText;
        }
    }
    return sendPacket(net::PacketType::Control, net::encodeControlPayload(control));
}

void Session::writeText(WriteBuffer& out, std::string_view text) const {
    if (clientConvLength_) {
        out.writeBytesWithLength(text);
    } else {
        out.writeBytes(text);
    }
}

void Session::writeSB1(WriteBuffer& out, int value) const {
    auto byte = static_cast<int8_t>(value);
    if (sb1Universal_) {
        out.writeSB4(byte);
    } else {
        out.writeU8(static_cast<uint8_t>(byte));
    }
}

void Session::writeTextWithUB4Length(WriteBuffer& out, std::string_view text) const {
    // The bytes always carry their own length byte (or chunks) here, whether
    // or not the client asked for length-prefixed texts: the JDBC thin
    // driver, which does not ask, reads them so.
    out.writeUB4(static_cast<uint32_t>(text.size()));
    if (!text.empty()) out.writeBytesWithLength(text);
}

void Session::writeWarning(WriteBuffer& out, const Statement& statement) {
    if (statement.warningCode == 0) return;
    std::string text = oraMessage(statement.warningCode, statement.warningMessage) + "\n";
    out.writeU8(ttc::kMsgWarning);
    out.writeUB2(static_cast<uint16_t>(statement.warningCode));
    out.writeUB2(static_cast<uint16_t>(text.size()));
    out.writeUB2(0);                                    // flags
    writeText(out, text);
}

void Session::writeServerPiggybacks(WriteBuffer& out) {
    // One of each kind the vendor drivers read, with empty or neutral contents.
    auto start = [&out](uint8_t opcode) {
        out.writeU8(ttc::kMsgServerSidePiggyback);
        out.writeU8(opcode);
    };
    start(1);                       // query cache invalidation
    start(2);                       // OS process id (shared server)
    out.writeUB2(0);
    out.writeU8(0);
    start(3);                       // trace event
    start(4);                       // session state returned
    out.writeUB2(0);
    out.writeU8(0);
    out.writeUB2(0);                // no elements
    out.writeUB4(0);                // session flags
    out.writeUB4(1);                // session id
    out.writeUB2(1);                // serial number
    start(5);                       // session state sync
    out.writeUB2(0);
    out.writeU8(0);
    out.writeUB4(0);                // no elements
    out.writeU8(0);
    out.writeUB4(0);                // flags
    start(7);                       // logical transaction id
    out.writeUB4(4);
    out.writeBytesWithLength(std::string("\x01\x02\x03\x04", 4));
    start(8);                       // application continuity replay context
    out.writeUB2(0);
    out.writeU8(0);
    out.writeUB4(0);                // flags
    out.writeUB4(0);                // error code
    out.writeU8(0);                 // queue
    out.writeUB4(0);                // no context
    start(9);                       // extended sync
    out.writeUB2(0);
    out.writeU8(0);
    start(10);                      // session signature
    out.writeUB2(0);
    out.writeU8(0);
    out.writeUB8(0);
    out.writeUB8(0);
    out.writeUB8(0);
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
