// Content for compression tests: CSV-like text that compresses well, random
// bytes that do not, or both in turns of 50,000 bytes. The same size and kind
// always give the same bytes.
#pragma once

#include <random>
#include <string>

namespace dw::testing {

enum class ContentKind { Text = 0, Noise = 1, Mixed = 2 };

inline std::string sampleContent(size_t size, ContentKind kind) {
    std::mt19937 random(static_cast<unsigned>(size) * 31 + static_cast<unsigned>(kind));
    std::string bytes;
    bytes.reserve(size + 64);
    while (bytes.size() < size) {
        const bool noise =
            kind == ContentKind::Noise || (kind == ContentKind::Mixed && (bytes.size() / 50000) % 2 == 1);
        if (noise) {
            bytes += static_cast<char>(random() & 0xFF);
        } else {
            bytes += std::to_string(bytes.size() * 7) + ",customer-" + std::to_string(random() % 1000) +
                     ",2024-03-15T05:07:09Z\n";
        }
    }
    bytes.resize(size);
    return bytes;
}

}  // namespace dw::testing
