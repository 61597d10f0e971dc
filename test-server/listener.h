// The listener's part of a connection: it answers the client's connect
// packet as the scenario says (refuse, redirect, a packet that answers
// nothing, or accept in the layout of the negotiated version), refuses
// clients without network encryption where the scenario requires it, and
// runs the network services exchange when the scenario takes part in it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "database/wire/packet.h"
#include "test-server/packet_io.h"
#include "test-server/release_profile.h"
#include "test-server/server_shared.h"

namespace dw::testserver {

// What the listener accepted.
struct ListenerAccept {
    bool endOfRequestOffered = false;  // the accept offered the end-of-request reply mode
    bool fastAuthOffered = false;      // the accept offered fast authentication
    std::string serviceName;           // the service name (or SID) asked for
    std::string connectData;           // the descriptor the listener accepted
};

class Listener {
public:
    Listener(const ServerShared& shared, const ReleaseProfile& profile, PacketIo& io)
        : shared_(shared), profile_(profile), io_(io) {}

    // Answers `connect`, a connect packet; nullopt when the connection ends
    // here. An accept sets the session data unit of `io`.
    std::optional<ListenerAccept> answer(const wire::Packet& connect);

private:
    // Accept packet in the layout of the negotiated version.
    // `compression`: the accept's compression byte (0: none agreed).
    std::string acceptPayload(uint16_t version, uint8_t naFlags0, uint8_t naFlags1, bool endOfRequest,
                              bool fastAuth = false, uint8_t compression = 0) const;
    // A listener that requires native network encryption: accept with that
    // flag, then refuse the client's service negotiation.
    void refuseWithoutEncryption(uint16_t version);
    // Reads the client's offer and answers it.
    bool negotiateNetworkServices();
    const Scenario& scenario() const { return *shared_.scenario; }

    const ServerShared& shared_;
    const ReleaseProfile& profile_;
    PacketIo& io_;
    uint32_t sdu_ = 8192;
};

}  // namespace dw::testserver
