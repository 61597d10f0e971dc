// Texts of the run's progress and summary lines.
#pragma once

#include <chrono>
#include <string>

namespace dw {

// Rounds to whole seconds, an exact half going up, and writes hours, minutes and
// seconds with their unit letters: "0s", "59s", "1m0s", "2m5s", "1h0m3s".
std::string durationText(std::chrono::nanoseconds elapsed);

// Rows per second as a whole number ("%.0f"); "+Inf" when no time elapsed.
std::string speedText(double rowsPerSecond);

// `elapsed` in seconds: whole seconds plus the remaining nanoseconds / 10^9.
double elapsedSeconds(std::chrono::nanoseconds elapsed);

}  // namespace dw
