/*
 * Holds one process-wide atomic flag that starts false and can only be set.
 */
#include "database/connstr/os_hash_mode.h"

#include <atomic>

namespace dw {

namespace {
std::atomic<bool> hashMode{false};
}

bool osLoginsUseHashMode() { return hashMode.load(); }
void switchOsLoginsToHashMode() { hashMode.store(true); }

}  // namespace dw
