#include "database/oracle/fetch_size.h"

#include <algorithm>

namespace dw {

uint32_t laterFetchRows(uint32_t least, size_t rows, size_t bytes) {
    if (rows == 0) return least;
    const size_t perRow = std::max<size_t>(1, bytes / rows);
    const size_t most = std::max(least, kMaxFetchRows);
    return static_cast<uint32_t>(std::clamp<size_t>(kFetchBytes / perRow, least, most));
}

}  // namespace dw
