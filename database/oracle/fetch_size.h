// How many rows a later fetch asks for.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dw {

// Rows per fetch after the first batch: at least kLaterFetchRows (or the
// first batch's size when that is larger), and as many more as hold about
// kFetchBytes while they are delivered (their values' bytes and a cell per
// value), judged by the rows of the last reply, up to kMaxFetchRows. Fewer
// and larger replies mean fewer round trips to wait for.
inline constexpr uint32_t kLaterFetchRows = 1000;
inline constexpr size_t kFetchBytes = size_t{3} << 19;
inline constexpr uint32_t kMaxFetchRows = 100000;

// `least`: the size by rows alone; `rows` and `bytes`: what the last reply
// carried (no rows: `least`).
uint32_t laterFetchRows(uint32_t least, size_t rows, size_t bytes);

}  // namespace dw
