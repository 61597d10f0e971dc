// The client's compile-time and runtime capabilities, narrowed by what the
// server announces during the protocol negotiation.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "database/wire/ttc_constants.h"

namespace dw::ttc {

struct Capabilities {
    std::array<uint8_t, wire::kCcapCount> compile{};
    std::array<uint8_t, wire::kRcapCount> runtime{};
    uint8_t fieldVersion = wire::kFieldVersionMax;
    bool endOfRequest = false;       // the server ends every reply with kMsgEndOfRequest
    uint16_t charsetId = wire::kCharsetUtf8;
    uint16_t ncharsetId = wire::kCharsetUtf16;
    // The character set the client announces in the data types exchange: the
    // server sends character data of the database set converted into it, and
    // reads SQL text in it. AL32UTF8, or the database's own set when the data
    // is to pass unconverted.
    uint16_t clientCharsetId = wire::kCharsetUtf8;
    uint32_t maxStringSize = 4000;
    // The database time zone as the data types reply announced it (kRcapTzEx):
    // a fixed offset, or `databaseZoneIsRegion` when the server named a region,
    // with the region's id when it sent one (else the DBTIMEZONE query tells).
    std::optional<int32_t> databaseZoneOffsetSeconds;
    bool databaseZoneIsRegion = false;
    std::optional<int> databaseZoneRegionId;

    // `endOfRequest`: the listener's accept offered end-of-request markers.
    explicit Capabilities(bool endOfRequestOffered);

    void adjustForServerCompileCaps(const std::string& serverCaps);
    void adjustForServerRuntimeCaps(const std::string& serverCaps);
    bool timeZonesExchanged() const { return (runtime[wire::kRcapTz] & wire::kRcapTzEx) != 0; }
};

}  // namespace dw::ttc
