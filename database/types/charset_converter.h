// Conversion between an Oracle character set and UTF-8, through ICU.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"

struct UConverter;

namespace dw {

// True when the Oracle character set `oracleCharsetId` can be converted (it is known
// and ICU has a converter for it). The connection set-up uses this to refuse a
// server whose database or national character set cannot be read.
bool isCharsetSupported(int oracleCharsetId);

// Success when both of the server's character sets can be converted; otherwise
// "the server use charset with id: %d which is not supported by the driver" (or
// the same with "ncharset" for the national set), which fails the connection.
Status checkServerCharsets(int databaseCharsetId, int nationalCharsetId);

// One open converter for one Oracle character set. Not thread-safe: one per thread.
class CharsetConverter {
public:
    // Fails (generic error) when the character set is unknown or unsupported.
    static Result<CharsetConverter> open(int oracleCharsetId);

    int charsetId() const { return charsetId_; }
    // True for AL32UTF8, whose bytes toUtf8 hands back as they are.
    bool passesThrough() const { return !converter_; }

    // Bytes in this character set to UTF-8. AL32UTF8 passes through unchanged; bytes
    // that do not form a character become U+FFFD. Fails only on an ICU failure.
    Result<std::string> toUtf8(std::string_view bytes);
    // The same into `out`, replacing what it held and keeping its storage.
    Status toUtf8Into(std::string_view bytes, std::string& out);
    // The same, taking the bytes: AL32UTF8 data is handed back as it is, without a copy.
    Result<std::string> toUtf8Moved(std::string&& bytes);
    // UTF-8 to this character set (for the test server); characters the set lacks
    // become the set's substitution character. At most 64 MiB of input.
    Result<std::string> fromUtf8(std::string_view utf8);

private:
    struct Close {
        void operator()(UConverter* converter) const;
    };
    CharsetConverter(int charsetId, UConverter* converter)
        : charsetId_(charsetId), converter_(converter) {}

    int charsetId_ = 0;
    std::unique_ptr<UConverter, Close> converter_;  // null for AL32UTF8 (pass-through)
};

// One-shot conversions (open, convert, close).
Result<std::string> convertToUtf8(int oracleCharsetId, std::string_view bytes);
Result<std::string> convertFromUtf8(int oracleCharsetId, std::string_view utf8);

}  // namespace dw
