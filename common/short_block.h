// Short byte strings moved as one block of 16 bytes, read past their end
// where that cannot fault: the block stays within the page of its first byte
// (pages are at least 4096 bytes wherever the program runs).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dw {

inline constexpr size_t kShortBlock = 16;

// True when the kShortBlock bytes at `at` lie within one page.
inline bool blockWithinPage(const char* at) {
    constexpr uintptr_t kPageSize = 4096;
    return (reinterpret_cast<uintptr_t>(at) & (kPageSize - 1)) <= kPageSize - kShortBlock;
}

#if defined(__SSE2__)
// The kShortBlock bytes at `at`, which blockWithinPage(at) allows to read
// even where only the first ones belong to the caller's string: the
// sanitizer would count the others as an overflow.
// The compiler, seeing a short array, would warn of the same bytes.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
[[gnu::no_sanitize_address]] inline __m128i loadShortBlock(const char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}
#pragma GCC diagnostic pop
#endif

// Copies `size` bytes (at most kShortBlock) from `from` to `to`, where `to`
// has room for kShortBlock: one block when the page allows it.
inline void copyShort(char* to, const char* from, size_t size) {
    if (size == 0) return;  // `from` may be null then
#if defined(__SSE2__)
    if (blockWithinPage(from)) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), loadShortBlock(from));
        return;
    }
#endif
    std::memcpy(to, from, size);
}

}  // namespace dw
