#include "common/platform/coarse_clock.h"

namespace dw::platform {

// The performance counter behind steady_clock is cheap enough here.
std::chrono::steady_clock::time_point coarseSteadyNow() { return std::chrono::steady_clock::now(); }

std::chrono::steady_clock::duration coarseClockLag() { return std::chrono::steady_clock::duration::zero(); }

}  // namespace dw::platform
