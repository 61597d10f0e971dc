// Hiding the login's secrets in traced packets.
#pragma once

#include <string>
#include <string_view>

namespace dw::wire {

// The packet with the value of every login field that could help to guess a
// password (session keys, verifier data, salt and iteration counts, the
// encrypted password, the speedy key) overwritten with '*'. Everything else,
// the packet's header and the values' length bytes included, stays as it is,
// so the packet keeps its length and kind. A value cut off by the end of the
// packet is masked up to that end.
std::string maskLoginSecrets(std::string_view packet);

}  // namespace dw::wire
