// Reads the whole content of a LOB through its locator (LOB operation READ),
// piece by piece.
#pragma once

#include <string>

#include "common/result.h"
#include "database/ttc/channel.h"

namespace dw::ttc {

// The content of the LOB behind `locator`: bytes for BLOB, the character data
// as the server sends it for CLOB / NCLOB. `maxBytes` bounds what is accepted.
Result<std::string> readLobContent(Channel& channel, const std::string& locator, size_t maxBytes);

// True when a CLOB locator says its content travels in UTF-16 (a variable-width
// database character set or a national character set).
bool lobContentIsUtf16(const std::string& locator);

}  // namespace dw::ttc
