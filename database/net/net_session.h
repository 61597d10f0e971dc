// The network session with one listener / database server: the connect
// handshake (accept, redirect, refuse, resend), data packets split by the
// negotiated session data unit, and break / reset markers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"
#include "database/wire/packet.h"
#include "database/wire/packet_trace.h"

namespace dw::net {

// What the listener answered to the connect packet.
struct ConnectAnswer {
    // Other: a packet that answers no connect request.
    enum class Kind { Accepted, Redirected, Refused, Other };
    Kind kind = Kind::Accepted;
    std::string redirectAddress;      // Redirected: the new address text
    std::string redirectConnectData;  // Redirected: connect data to send there
    std::string refuseText;           // Refused: the listener's text (may be empty)
    bool nativeServicesRequired = false;  // Accepted: the server requires network encryption / integrity
};

class NetSession {
public:
    explicit NetSession(std::unique_ptr<wire::ByteStream> stream, wire::PacketTrace* trace = nullptr);

    // Sends the connect packet with `connectData` and reads the answer.
    Result<ConnectAnswer> handshake(std::string_view connectData, bool afterRedirect);
    // Whether the connect packet asks for native network services (default: no).
    void setWantNetworkServices(bool want) { wantServices_ = want; }
    // After an accept: whether the network services negotiation follows (both sides
    // asked for it, or the server requires it).
    bool networkServicesOn() const { return servicesOn_; }

    // Sends one TTC request, split into data packets of at most the
    // negotiated session data unit.
    Status send(std::string_view payload);
    // Returns the payload (after the data flags) of the next data packet.
    // A break marker from the server is answered with a reset; the data that
    // follows the reset is returned and `takeReset()` tells the caller that
    // the previous message was cut off.
    Result<std::string> receive();
    bool takeReset() {
        bool r = resetSeen_;
        resetSeen_ = false;
        return r;
    }

    // Interrupts the current call: sends a break marker. The server answers
    // with a marker of its own, which receive() turns into a reset.
    Status sendBreak();
    // Sends the end-of-file data packet that closes the session politely.
    void sendEof();

    // The last message the server sent in a control packet (empty if none).
    const std::string& inbandMessage() const { return inbandMessage_; }
    // The server announced that it shuts the session down.
    bool shutdownAnnounced() const { return shutdownAnnounced_; }

    uint16_t version() const { return version_; }
    uint32_t sdu() const { return sdu_; }
    bool largeSdu() const { return largeSdu_; }
    bool supportsEndOfRequest() const { return endOfRequest_; }
    wire::ByteStream& stream() { return *stream_; }

private:
    Result<wire::Packet> readPacket();
    Status writePacket(const std::string& bytes);
    Status resetAfterBreak();
    Status readControl(const wire::Packet& p);

    std::unique_ptr<wire::ByteStream> stream_;
    wire::PacketTrace* trace_;
    uint16_t version_ = 0;
    uint32_t sdu_ = 8192;
    bool largeSdu_ = false;
    bool endOfRequest_ = false;
    bool resetSeen_ = false;
    bool breakSent_ = false;
    bool wantServices_ = false;
    bool servicesOn_ = false;
    bool shutdownAnnounced_ = false;
    std::string inbandMessage_;
};

// Builds the connect packet for `connectData` (and, when the data is too long
// to ride inside it, the data packet that must follow). Exposed for tests.
std::string encodeConnectPacket(std::string_view connectData, uint32_t sdu, uint8_t flags,
                                bool wantServices = false);

}  // namespace dw::net
