// A cancellable deadline that the client honours while connecting, executing and fetching.
#pragma once

#include <atomic>
#include <chrono>

#include "common/platform/coarse_clock.h"

namespace dw {

class QueryDeadline {
public:
    using Clock = std::chrono::steady_clock;

    explicit QueryDeadline(Clock::duration timeout) : expiry_(Clock::now() + timeout) {}

    QueryDeadline(const QueryDeadline&) = delete;
    QueryDeadline& operator=(const QueryDeadline&) = delete;

    // Releases the deadline: from now on it counts as passed.
    void cancel() { cancelled_.store(true); }

    bool passed() const { return cancelled_.load() || Clock::now() >= expiry_; }

    // The same answer as passed(), for checks made once per row: reads the
    // precise clock only within the coarse clock's lag of the expiry.
    bool passedCheaply() const {
        if (cancelled_.load(std::memory_order_relaxed)) return true;
        const Clock::time_point coarse = platform::coarseSteadyNow();
        if (coarse >= expiry_) return true;
        if (coarse + platform::coarseClockLag() < expiry_) return false;
        return passed();
    }

    Clock::time_point expiry() const { return expiry_; }

    // Time left, never negative; zero once cancelled.
    Clock::duration remaining() const {
        if (cancelled_.load()) return Clock::duration::zero();
        auto left = expiry_ - Clock::now();
        return left > Clock::duration::zero() ? left : Clock::duration::zero();
    }

private:
    Clock::time_point expiry_;
    std::atomic<bool> cancelled_{false};
};

}  // namespace dw
