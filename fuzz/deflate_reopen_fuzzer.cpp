// Arbitrary bytes as a raw Deflate stream to reopen. Whatever zlib inflates as
// one whole stream must reopen, and the reopened stream ended by an empty final
// block must inflate to the same bytes; what does not reopen stays unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "export/deflate_reopen.h"
#include "tests/support/raw_inflate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string stream(reinterpret_cast<const char*>(data), size);
    const dw::testing::Inflated original = dw::testing::inflateRaw(stream);
    std::string reopened = stream;
    if (!dw::zip::reopenDeflateStream(reopened)) {
        if (reopened != stream || original.problem.empty()) std::abort();
        return 0;
    }
    if (original.problem.empty()) {
        // A final block with fixed codes and nothing but the end-of-block code.
        const dw::testing::Inflated joined = dw::testing::inflateRaw(reopened + std::string("\x03\x00", 2));
        if (!joined.problem.empty() || joined.content != original.content) std::abort();
    }
    return 0;
}
