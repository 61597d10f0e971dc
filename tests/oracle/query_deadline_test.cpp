// The per-row deadline check reads a coarse clock; it must give the answer of
// the precise check at every moment, before, around and after the expiry.
#include <gtest/gtest.h>

#include <chrono>

#include "database/query_deadline.h"

namespace dw {
namespace {

using namespace std::chrono_literals;

TEST(QueryDeadline, CheapCheckAgreesWithThePreciseOneAroundTheExpiry) {
    QueryDeadline deadline(30ms);
    const auto giveUp = std::chrono::steady_clock::now() + 5s;
    int cheapBeforeExpiry = 0;
    for (;;) {
        const bool before = deadline.passed();
        const bool cheap = deadline.passedCheaply();
        const bool after = deadline.passed();
        // Read between two precise checks, the cheap one lies between their answers.
        ASSERT_TRUE(!before || cheap);
        ASSERT_TRUE(!cheap || after);
        if (!cheap) ++cheapBeforeExpiry;
        if (before) break;
        ASSERT_LT(std::chrono::steady_clock::now(), giveUp);
    }
    EXPECT_GT(cheapBeforeExpiry, 0);
    EXPECT_TRUE(deadline.passedCheaply());

    QueryDeadline cancelled(1h);
    EXPECT_FALSE(cancelled.passedCheaply());
    cancelled.cancel();
    EXPECT_TRUE(cancelled.passedCheaply());
}

}  // namespace
}  // namespace dw
