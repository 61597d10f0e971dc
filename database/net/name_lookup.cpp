#include "database/net/name_lookup.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace dw::net {
namespace {

using SteadyClock = std::chrono::steady_clock;

// How often a waiting caller looks at the deadline.
constexpr std::chrono::milliseconds kWaitSlice{100};

std::atomic<int> inFlight{0};

std::mutex& lookupFunctionMutex() {
    static std::mutex m;
    return m;
}

BlockingLookup& lookupFunction() {
    static BlockingLookup f;
    return f;
}

// Shared by the caller and the lookup thread; whichever leaves last frees it.
struct Job {
    std::string host;
    std::string port;
    addrinfo hints{};
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
    int rc = 0;
    addrinfo* result = nullptr;
};

void runJob(const std::shared_ptr<Job>& job, const BlockingLookup& lookup) {
    addrinfo* result = nullptr;
    int rc = lookup ? lookup(job->host.c_str(), job->port.c_str(), &job->hints, &result)
                    : ::getaddrinfo(job->host.c_str(), job->port.c_str(), &job->hints, &result);
    std::lock_guard<std::mutex> lock(job->mutex);
    job->finished = true;
    job->rc = rc;
    if (job->abandoned) {
        if (rc == 0 && result) freeaddrinfo(result);
    } else {
        job->result = rc == 0 ? result : nullptr;
    }
    job->done.notify_all();
}

}  // namespace

void setBlockingLookupForTesting(BlockingLookup lookup) {
    std::lock_guard<std::mutex> lock(lookupFunctionMutex());
    lookupFunction() = std::move(lookup);
}

int lookupsInFlight() { return inFlight.load(); }

Result<AddrInfoList> lookupHost(const std::string& host, const std::string& port,
                                std::optional<SteadyClock::time_point> limitEnd,
                                const QueryDeadline* deadline) {
    const std::string timeoutText = "dial tcp: lookup " + host + ": i/o timeout";
    if (deadline && deadline->passed()) return Error::timeout(timeoutText);
    auto job = std::make_shared<Job>();
    job->host = host;
    job->port = port;
    job->hints.ai_family = AF_UNSPEC;
    job->hints.ai_socktype = SOCK_STREAM;
    job->hints.ai_protocol = IPPROTO_TCP;
    BlockingLookup lookup;
    {
        std::lock_guard<std::mutex> lock(lookupFunctionMutex());
        lookup = lookupFunction();
    }
    ++inFlight;
    try {
        std::thread([job, lookup = std::move(lookup)] {
            runJob(job, lookup);
            --inFlight;
        }).detach();
    } catch (const std::system_error& e) {
        --inFlight;
        return Error::generic("dial tcp: lookup " + host + ": cannot start the lookup: " + e.what());
    }

    std::unique_lock<std::mutex> lock(job->mutex);
    while (!job->finished) {
        auto now = SteadyClock::now();
        bool timedOut = (limitEnd && now >= *limitEnd) || (deadline && deadline->passed());
        if (timedOut) {
            job->abandoned = true;  // the thread frees its result when it ends
            return Error::timeout(timeoutText);
        }
        auto wakeAt = now + kWaitSlice;
        if (limitEnd) wakeAt = std::min(wakeAt, *limitEnd);
        job->done.wait_until(lock, wakeAt);
    }
    if (job->rc != 0) {
        return Error::generic("dial tcp: lookup " + host + ": " + platform::lookupErrorText(job->rc));
    }
    AddrInfoList list(job->result);
    job->result = nullptr;
    return list;
}

}  // namespace dw::net
