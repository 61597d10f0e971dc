// Data types negotiation: tells the server the client's character set and
// capabilities and which representation each data type travels in.
#pragma once

#include "common/result.h"
#include "database/ttc/channel.h"

namespace dw::ttc {

Status negotiateDataTypes(Channel& channel);

}  // namespace dw::ttc
