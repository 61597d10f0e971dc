/*
 * Sends the client's protocol message, then reads the server's answer through a ProtocolReply
 * handed to readReply. The version and banner are returned to the caller, while character sets and
 * capabilities are written straight into the channel's own Capabilities. Send failures, read
 * failures and server errors each end the negotiation with an error.
 */
#include "database/ttc/messages/protocol_message.h"

namespace dw::ttc {
namespace {

constexpr size_t kMaxBannerLength = 48;
constexpr const char* kDriverName = "dumpwell";

class ProtocolReply final : public ReplyHandler {
public:
    ServerProtocolInfo info;
    Capabilities& caps;
    explicit ProtocolReply(Capabilities& c) : caps(c) {}

    Handled handle(uint8_t type, wire::ReadBuffer& in, CallOutcome&) override {
        if (type != wire::kMsgProtocol) return Handled::No;
        info.serverVersion = in.readU8();
        in.readU8();  // zero
        for (size_t i = 0; i < kMaxBannerLength && !in.failed(); ++i) {
            char c = static_cast<char>(in.readU8());
            if (c == '\0') break;
            info.banner.push_back(c);
            // The terminator must come within 48 bytes, so 47 characters is the longest banner
            // accepted.
            if (i + 1 == kMaxBannerLength) in.failProtocol("server banner too long");
        }
        caps.charsetId = in.readU16LE();
        in.readU8();  // server flags
        uint16_t elements = in.readU16LE();
        in.skip(size_t{elements} * 5);
        uint16_t fdoLength = in.readU16BE();
        std::string fdo = in.readBytes(fdoLength);
        if (in.failed()) return Handled::Yes;
        if (fdo.size() > 6) {
            // Bytes 5 and 6 are lengths that move the position: with 2 and 3, ix is 11 and the id
            // is read high byte first from bytes 14 and 15, which needs at least 16 bytes. The
            // casts keep bytes above 127 from turning negative.
            size_t ix = 6 + static_cast<uint8_t>(fdo[5]) + static_cast<uint8_t>(fdo[6]);
            if (ix + 4 < fdo.size()) {
                caps.ncharsetId = static_cast<uint16_t>((static_cast<uint8_t>(fdo[ix + 3]) << 8) |
                                                        static_cast<uint8_t>(fdo[ix + 4]));
            }
        }
        // Absent compile capabilities leave caps alone; absent runtime ones are passed on as an
        // empty string.
        if (auto compileCaps = in.readBytesWithLength()) caps.adjustForServerCompileCaps(*compileCaps);
        caps.adjustForServerRuntimeCaps(in.readBytesWithLength().value_or(std::string()));
        return Handled::Final;
    }
};

}  // namespace

Result<ServerProtocolInfo> negotiateProtocol(Channel& channel) {
    wire::WriteBuffer out;
    out.writeU8(wire::kMsgProtocol);
    out.writeU8(6);  // protocol version 8.1 and later
    out.writeU8(0);  // end of the version array
    out.writeBytes(kDriverName);
    out.writeU8(0);
    if (Status s = channel.send(out); !s) return s.takeError();
    ProtocolReply reply(channel.caps());
    Result<CallOutcome> outcome = readReply(channel, reply);
    if (!outcome) return outcome.takeError();
    if (outcome->error) return fromServer(*outcome->error);
    return reply.info;
}

}  // namespace dw::ttc
