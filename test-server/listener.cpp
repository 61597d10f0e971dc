#include "test-server/listener.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "database/crypto/o5logon_crypto.h"
#include "database/wire/connect_packet.h"
#include "database/wire/listener_packets.h"
#include "database/wire/read_buffer.h"
#include "database/wire/tns_constants.h"
#include "database/wire/ttc_constants.h"
#include "database/wire/write_buffer.h"

namespace dw::testserver {

using wire::ReadBuffer;
using wire::WriteBuffer;

namespace {

constexpr uint32_t kAnoMagic = 0xDEADBEEF;      // service negotiation packets start with it
constexpr uint16_t kAnoServiceEncryption = 2;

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

}  // namespace

std::optional<ListenerAccept> Listener::answer(const wire::Packet& packet) {
    Result<wire::ConnectPacket> connect = wire::readConnectPacket(packet);
    if (!connect) return std::nullopt;
    const uint16_t version = connect->version;
    const uint32_t clientSdu = connect->sessionDataUnit();
    std::string descriptor = connect->data;
    if (connect->dataFollows) {
        // Long connect data follows in a data packet.
        Result<std::string> more = io_.nextDataPayload();
        if (!more) return std::nullopt;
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
    ListenerAccept accepted;
    accepted.serviceName = service.empty() ? sid : service;
    accepted.connectData = descriptor;
    const bool clientWantsServices = (connect->naFlags1 & wire::kNaFlagWanted) != 0;
    const bool negotiate = clientWantsServices && scenario().networkServicesAuth.has_value();

    auto refuse = [this](std::string text) {
        if (text.rfind("(DESCRIPTION", 0) != 0) {
            // As a listener words it, with the error stack: the JDBC thin
            // driver reports the code only from there (else ORA-12564).
            std::string stack;
            if (text.rfind("(ERR=", 0) == 0 && text.back() == ')') {
                std::string code = text.substr(5, text.size() - 6);
                stack = "(ERROR_STACK=(ERROR=(CODE=" + code + ")(EMFI=4)))";
            }
            text = "(DESCRIPTION=(TMP=)(VSNNUM=0)" + text + stack + ")";
        }
        (void)io_.sendPacket(wire::PacketType::Refuse, wire::encodeRefusePayload(0x22, 0x00, text));
    };
    switch (entry->action) {
    case ListenerAction::Refuse:
        refuse(entry->text);
        return std::nullopt;
    case ListenerAction::Redirect: {
        std::string address = replaceAll(entry->address, "${PORT}", std::to_string(shared_.port));
        address = replaceAll(address, "${TLS_PORT}", std::to_string(shared_.tlsPort));
        // The new address and, after a NUL, the connect data for it: the same
        // descriptor, with another service name when the entry gives one.
        std::string data = address;
        data += '\0';
        data += entry->service.empty()
                    ? descriptor
                    : replaceAll(descriptor, "=" + service + ")", "=" + entry->service + ")");
        // As a listener sends it: the redirect packet holds the length, the
        // text follows in a data packet (the vendor's Python driver reads it
        // only there; its other drivers and dumpwell take either form).
        (void)io_.sendPacket(wire::PacketType::Redirect, wire::encodeRedirectPayload(data, true),
                             wire::kPacketFlagRedirectData);
        (void)io_.sendRaw(wire::encodeDataPacket(data, false));
        return std::nullopt;
    }
    case ListenerAction::Other: {
        // A packet type that is no answer to a connect request.
        (void)io_.sendPacket(static_cast<wire::PacketType>(9), std::string(4, '\0'));
        return std::nullopt;
    }
    case ListenerAction::Accept:
        break;
    }

    // The newest version both sides speak; a client whose lowest version is
    // above this release's is refused as incompatible.
    uint16_t negotiated = std::min<uint16_t>(version, profile_.tnsVersion);
    if (version < wire::kTnsVersionMinimum || negotiated < connect->lowestVersion) {
        refuse("(ERR=12618)");
        return std::nullopt;
    }
    bool large = negotiated >= wire::kTnsVersionMinLargeSdu;
    sdu_ = std::clamp<uint32_t>(clientSdu == 0 ? wire::kDefaultSdu : clientSdu, wire::kMinSdu,
                                large ? wire::kMaxSdu : 0xFFFFu);
    if (scenario().encryptionRequired) {
        refuseWithoutEncryption(negotiated);
        return std::nullopt;
    }
    accepted.endOfRequestOffered = profile_.endOfRequest && negotiated >= wire::kTnsVersionMinEndOfResponse;
    accepted.fastAuthOffered = profile_.fastAuth && negotiated >= wire::kTnsVersionMinDataFlags;
    const uint8_t naFlags0 = negotiate ? 0 : wire::kNaFlagDisabled;
    const uint8_t naFlags1 = negotiate ? 0 : wire::kNaFlagNoServices;
    // Compression only for a client that asked for it, with a scheme the
    // server has, in a version whose accept has the field.
    std::unique_ptr<NetworkCompression> compression;
    if (scenario().database.networkCompression && large && clientAsksForZlib(connect->compression)) {
        Result<std::unique_ptr<NetworkCompression>> created = NetworkCompression::create();
        if (!created) return std::nullopt;
        compression = std::move(*created);
    }
    const uint8_t compressionByte = compression ? kAcceptCompressionOn | kCompressionSchemeZlib << 2 : 0;
    if (!io_.sendPacket(wire::PacketType::Accept,
                        acceptPayload(negotiated, naFlags0, naFlags1, accepted.endOfRequestOffered,
                                      accepted.fastAuthOffered, compressionByte))) {
        return std::nullopt;
    }
    io_.setUnit(sdu_, large);
    if (compression) io_.setCompression(std::move(compression));
    if (negotiate && !negotiateNetworkServices()) return std::nullopt;
    return accepted;
}

std::string Listener::acceptPayload(uint16_t version, uint8_t naFlags0, uint8_t naFlags1, bool endOfRequest,
                                    bool fastAuth, uint8_t compression) const {
    wire::AcceptPacket accept;
    accept.version = version;
    accept.serviceOptions = wire::kServiceOptionsDontCare;
    accept.sdu = static_cast<uint16_t>(std::min<uint32_t>(sdu_, 0xFFFF));
    accept.tdu = 0xFFFF;
    accept.naFlags0 = naFlags0;
    accept.naFlags1 = naFlags1;
    accept.largeSdu = sdu_;
    accept.largeTdu = wire::kMaxSdu;
    accept.compression = compression;
    accept.flags2 = (endOfRequest ? wire::kAcceptFlagHasEndOfRequest : 0) | (fastAuth ? wire::kAcceptFlagFastAuth : 0);
    // Data units outside what any listener may answer (512 bytes to 2 MB,
    // transport units from 255 bytes), to a client that must refuse them.
    if (scenario().faults.hostile == HostileReply::AcceptSdu) {
        accept.sdu = 16;
        accept.largeSdu = 16;
    } else if (scenario().faults.hostile == HostileReply::AcceptTdu) {
        accept.tdu = 16;
        accept.largeTdu = 0x7FFFFFFF;
    }
    // From 319 on a connection id follows flags 2; the JDBC driver reads it.
    if (version >= wire::kTnsVersionMinEndOfResponse) {
        Result<std::string> id = crypto::randomBytes(wire::kAcceptConnectionIdSize);
        if (id) accept.connectionId = *id;
    }
    return wire::encodeAcceptPayload(accept);
}

void Listener::refuseWithoutEncryption(uint16_t version) {
    // The accept's flags 0 say that network services are required; a client without
    // them either gives up at once or negotiates and gets ORA-12660 back.
    if (!io_.sendPacket(wire::PacketType::Accept, acceptPayload(version, wire::kNaFlagRequired, 0, false))) return;
    io_.setUnit(sdu_, version >= wire::kTnsVersionMinLargeSdu);
    Result<std::string> request = io_.nextDataPayload();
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
    body.writeU32BE(wire::kErrEncryptionIncompatible);                   // its error
    (void)io_.sendData(body);
}

// Reads the client's offer and answers: supervisor fine, the scenario's
// authentication service when the client offered it, no encryption or integrity.
bool Listener::negotiateNetworkServices() {
    Result<std::string> request = io_.nextDataPayload();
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
    // A hostile reply spoils one part of the supervisor's answer, or the magic number.
    const HostileReply hostile = scenario().faults.hostile;
    WriteBuffer array;
    // The supervisor's list of the services this server runs: supervisor,
    // authentication, encryption, data integrity.
    array.writeU32BE(hostile == HostileReply::ServicesArray ? 0 : kAnoMagic);
    array.writeU16BE(hostile == HostileReply::ServicesArrayType ? 2 : 3);  // element type UB2 (3)
    array.writeU32BE(4);
    for (uint16_t number : {4, 1, 2, 3}) array.writeU16BE(number);
    service(4, 3);                                             // supervisor
    sub(hostile == HostileReply::ServicesType ? 6 : 5, version);
    sub(6, u16(hostile == HostileReply::ServicesStatus ? 0 : 0x1F));
    sub(1, array.data());
    service(1, chosen ? 4 : 2);                                // authentication
    sub(5, version);
    sub(6, u16(hostile == HostileReply::ServicesAuthStatus ? 0x1234 : chosen ? 0xFAFF : 0xFBFF));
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
    out.writeU32BE(hostile == HostileReply::ServicesMagic ? 0 : kAnoMagic);
    out.writeU16BE(static_cast<uint16_t>(13 + body.size()));
    out.writeBytes(version);
    out.writeU16BE(4);
    out.writeU8(0);
    out.writeBytes(body.data());
    return static_cast<bool>(io_.sendData(out));
}

}  // namespace dw::testserver
