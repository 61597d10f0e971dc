// A cancellable deadline that the client honours while connecting, executing and fetching.
#pragma once

#include <atomic>
#include <chrono>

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
