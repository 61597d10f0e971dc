/*
 * Reads the kernel's coarse monotonic clock where the platform defines one and it answers, and
 * steady_clock otherwise. The measured lag also decides which clock is read, so the reading and
 * the stated lag agree.
 */
#include "common/platform/coarse_clock.h"

#include <time.h>

namespace dw::platform {
namespace {

using Clock = std::chrono::steady_clock;

#ifdef CLOCK_MONOTONIC_COARSE
// The kernel's tick as the coarse clock's resolution gives it, with a margin;
// without a coarse clock, zero.
Clock::duration measuredLag() {
    timespec resolution{};
    if (clock_getres(CLOCK_MONOTONIC_COARSE, &resolution) != 0) return Clock::duration::zero();
    const auto tick = std::chrono::seconds(resolution.tv_sec) + std::chrono::nanoseconds(resolution.tv_nsec);
    // Twice the tick: a resolution of 4 ms gives a lag of 8 ms.
    return std::chrono::duration_cast<Clock::duration>(2 * tick);
}
#endif

}  // namespace

Clock::time_point coarseSteadyNow() {
#ifdef CLOCK_MONOTONIC_COARSE
    // A zero lag doubles as the sign that there is no usable coarse clock.
    if (coarseClockLag() != Clock::duration::zero()) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
        return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
            std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec)));
    }
#endif
    return Clock::now();
}

Clock::duration coarseClockLag() {
#ifdef CLOCK_MONOTONIC_COARSE
    // Measured at the first call only; C++ makes this initialisation thread-safe.
    static const Clock::duration lag = measuredLag();
    return lag;
#else
    return Clock::duration::zero();
#endif
}

}  // namespace dw::platform
