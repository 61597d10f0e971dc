/*
 * Cuts an address into host and port at its last colon and, separately, turns decimal text into a
 * 64-bit integer. The splitter leaves the port unchecked, so "h:" gives an empty port and "h:abc"
 * passes. A host with colons of its own must stand in brackets.
 */
#include "database/connstr/host_port.h"

#include <charconv>

#include "database/errors/error_texts.h"

namespace dw {

namespace {

Error addressError(std::string_view text, std::string_view reason) {
    if (text.empty()) return Error::connectionString(std::string(reason));
    return Error::connectionString("address " + std::string(text) + ": " + std::string(reason));
}

}  // namespace

Result<HostAndPort> splitHostPort(std::string_view text) {
    size_t lastColon = text.rfind(':');
    if (lastColon == std::string_view::npos) return addressError(text, db_texts::kMissingPort);

    HostAndPort parts;
    size_t noOpenFrom = 0;
    size_t noCloseFrom = 0;
    // Indexing is valid here because an empty text has no colon and has already returned.
    if (text[0] == '[') {
        size_t close = text.find(']');
        if (close == std::string_view::npos) return addressError(text, db_texts::kMissingBracket);
        if (close + 1 == text.size()) return addressError(text, db_texts::kMissingPort);
        // "[::1]:1521" has its bracket at 4 and its last colon at 5. In "[::1]:15:21" the last
        // colon is at 8, so it is refused.
        if (close + 1 != lastColon) {
            return addressError(text, text[close + 1] == ':' ? db_texts::kTooManyColons : db_texts::kMissingPort);
        }
        parts.host = std::string(text.substr(1, close - 1));
        noOpenFrom = 1;
        noCloseFrom = close + 1;
    } else {
        parts.host = std::string(text.substr(0, lastColon));
        if (parts.host.find(':') != std::string::npos) return addressError(text, db_texts::kTooManyColons);
    }
    if (text.find('[', noOpenFrom) != std::string_view::npos) {
        return addressError(text, db_texts::kUnexpectedOpenBracket);
    }
    if (text.find(']', noCloseFrom) != std::string_view::npos) {
        return addressError(text, db_texts::kUnexpectedCloseBracket);
    }
    parts.port = std::string(text.substr(lastColon + 1));
    return parts;
}

bool parseDecimalInteger(std::string_view text, std::int64_t& value) {
    // from_chars takes "-" but not "+", so a plus is dropped here, and "+-5" is refused before it
    // could be read as -5.
    if (!text.empty() && text[0] == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text[0] == '-' || text[0] == '+')) return false;
    }
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    auto [stop, code] = std::from_chars(text.data(), end, value, 10);
    // Refuses trailing text such as "12a", although value then already holds 12.
    return code == std::errc() && stop == end;
}

}  // namespace dw
