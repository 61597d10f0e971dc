// Data types negotiation: tells the server the client's character set and
// capabilities and which representation each data type travels in. When the
// server takes time zones in this exchange, the client sends its UTC offset
// and learns the database time zone (in the channel's capabilities).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "common/result.h"
#include "database/ttc/channel.h"

namespace dw::ttc {

Status negotiateDataTypes(Channel& channel, int32_t clientOffsetSeconds);

// The (type, converted type) pairs the client lists, in order. For tests.
std::vector<std::pair<uint16_t, uint16_t>> listedDataTypes();

}  // namespace dw::ttc
