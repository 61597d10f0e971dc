/*
 * Turns spans of time and rates into the text and numbers of the progress and summary lines, using
 * plain arithmetic and stack buffers with no shared state.
 */
#include "export/elapsed_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace dw {

std::string durationText(std::chrono::nanoseconds elapsed) {
    constexpr int64_t kSecond = 1'000'000'000;
    int64_t ns = elapsed.count();
    std::string text;
    if (ns < 0) {
        text += '-';
        // INT64_MIN has no positive counterpart, so negating it would overflow.
        ns = ns == INT64_MIN ? INT64_MAX : -ns;
    }
    // Rounding before the split lets a carry move up: 59.5 s becomes 60 and prints "1m0s", not
    // "60s".
    const int64_t seconds = ns / kSecond + (ns % kSecond >= kSecond / 2 ? 1 : 0);
    const int64_t hours = seconds / 3600;
    const int64_t minutes = seconds / 60 % 60;
    const int64_t rest = seconds % 60;
    char part[64];
    if (hours > 0) {
        std::snprintf(part, sizeof part, "%lldh%lldm%llds", static_cast<long long>(hours),
                      static_cast<long long>(minutes), static_cast<long long>(rest));
    } else if (minutes > 0) {
        std::snprintf(part, sizeof part, "%lldm%llds", static_cast<long long>(minutes),
                      static_cast<long long>(rest));
    } else {
        std::snprintf(part, sizeof part, "%llds", static_cast<long long>(rest));
    }
    return text + part;
}

std::string speedText(double rowsPerSecond) {
    if (std::isnan(rowsPerSecond)) return "NaN";
    if (std::isinf(rowsPerSecond)) return rowsPerSecond > 0 ? "+Inf" : "-Inf";
    // The largest double prints 309 digits with "%.0f", so 512 bytes hold every finite value.
    char text[512];
    std::snprintf(text, sizeof text, "%.0f", rowsPerSecond);
    return text;
}

double elapsedSeconds(std::chrono::nanoseconds elapsed) {
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const auto rest = elapsed - whole;
    // 1,500,000,000 ns gives 1 + 0.5.
    return static_cast<double>(whole.count()) + static_cast<double>(rest.count()) / 1e9;
}

}  // namespace dw
