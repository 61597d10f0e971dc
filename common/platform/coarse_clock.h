// A cheap reading of the monotonic clock, for checks made very often (once
// per row) where a lag of one clock tick is acceptable to the caller.
#pragma once

#include <chrono>

namespace dw::platform {

// The monotonic clock (the one std::chrono::steady_clock reads), possibly
// behind it by up to coarseClockLag().
std::chrono::steady_clock::time_point coarseSteadyNow();
// How far coarseSteadyNow() may lag; zero where it reads the exact clock.
std::chrono::steady_clock::duration coarseClockLag();

}  // namespace dw::platform
