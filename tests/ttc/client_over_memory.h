// The client's channel over an in-memory stream: what a test serves is what
// the server said, read as data packets; what the client sent collects in
// `stream->written`.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "database/net/memory_stream.h"
#include "database/net/net_session.h"
#include "database/ttc/capabilities.h"
#include "database/ttc/channel.h"
#include "database/wire/packet.h"
#include "database/wire/write_buffer.h"

namespace dw::ttc {

struct ClientOverMemory {
    // `endOfRequest`: the accept offered the "end of request" reply mode;
    // `fieldVersion`: the server's, as a protocol negotiation would set it.
    explicit ClientOverMemory(bool endOfRequest = false,
                              std::optional<uint8_t> fieldVersion = wire::kFieldVersion19_1)
        : ClientOverMemory(std::make_unique<net::MemoryStream>(), endOfRequest, fieldVersion) {}

    net::MemoryStream* stream;
    net::NetSession session;
    Capabilities caps;
    Channel channel{session, caps};

    void serve(std::string_view payload) { stream->input += wire::encodeDataPacket(payload, false); }
    void serve(const wire::WriteBuffer& w) { serve(w.data()); }

private:
    ClientOverMemory(std::unique_ptr<net::MemoryStream> s, bool endOfRequest,
                     std::optional<uint8_t> fieldVersion)
        : stream(s.get()), session(std::move(s)), caps(endOfRequest) {
        if (fieldVersion) caps.fieldVersion = *fieldVersion;
    }
};

}  // namespace dw::ttc
