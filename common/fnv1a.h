// FNV-1a, 64 bits: a cheap digest that tells contents apart (not a guard
// against anyone who chooses them).
#pragma once

#include <cstdint>
#include <string_view>

namespace dw {

inline constexpr uint64_t kFnv1aBasis = 0xCBF29CE484222325ULL;
inline constexpr uint64_t kFnv1aPrime = 0x100000001B3ULL;

inline uint64_t fnv1a(uint64_t digest, std::string_view bytes) {
    for (unsigned char c : bytes) digest = (digest ^ c) * kFnv1aPrime;
    return digest;
}

}  // namespace dw
