#include "export/elapsed_text.h"

#include <gtest/gtest.h>
#include <limits>

namespace dw {
namespace {

using namespace std::chrono_literals;

TEST(DurationText, RoundsHalfUpToWholeSecondsAndDropsLeadingUnits) {
    struct Case {
        std::chrono::nanoseconds elapsed;
        const char* text;
    };
    const Case cases[] = {
        {0ns, "0s"},
        {400ms, "0s"},
        {499'999'999ns, "0s"},
        {500ms, "1s"},
        {7s, "7s"},
        {59'499ms, "59s"},
        {59'500ms, "1m0s"},
        {60s, "1m0s"},
        {89'500ms, "1m30s"},
        {125s, "2m5s"},
        {3599'400ms, "59m59s"},
        {3600s, "1h0m0s"},
        {3603s, "1h0m3s"},
        {7200s, "2h0m0s"},
        {30h + 1min + 1s, "30h1m1s"},
    };
    for (const Case& c : cases) EXPECT_EQ(durationText(c.elapsed), c.text) << c.text;
}

TEST(SpeedText, WholeNumbersAndInfinity) {
    EXPECT_EQ(speedText(1000.0), "1000");
    EXPECT_EQ(speedText(3333.3333), "3333");
    EXPECT_EQ(speedText(2.5), "2");  // ties go to even, as printf rounds
    EXPECT_EQ(speedText(3.5), "4");
    EXPECT_EQ(speedText(std::numeric_limits<double>::infinity()), "+Inf");
    EXPECT_EQ(speedText(1000.0 / elapsedSeconds(0ns)), "+Inf");
    EXPECT_DOUBLE_EQ(elapsedSeconds(2'500'000'001ns), 2.500000001);
}

}  // namespace
}  // namespace dw
