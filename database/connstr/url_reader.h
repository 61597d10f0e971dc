// The URL form of a connection string: scheme "://" user information "@" host and port,
// path, "?" query, "#" fragment, read by the generic syntax of RFC 3986 narrowed to what a
// connection string needs. Fault texts follow the familiar wording of Go's net/url.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace dw {

struct ConnectionUrl {
    bool hasUserInfo = false;
    std::string userName;  // percent-decoded, "+" kept
    std::string password;  // percent-decoded, "+" kept; never printed
    bool hasAuthority = false;
    std::string hostPort;  // percent-decoded host and port part of the authority
    std::string path;      // percent-decoded
    std::string rawQuery;  // everything after the first "?" up to the fragment
};

// Reads `text` as a URL. A fault's text is `parse "<text, password masked>": <reason>`.
Result<ConnectionUrl> parseConnectionUrl(std::string_view text);

// The query's parameters in the order written: split at "&" and the first "=", decoded with
// "+" as blank; empty parameters, those holding ";" and those with a bad escape are skipped.
std::vector<std::pair<std::string, std::string>> parseQueryParameters(std::string_view rawQuery);

// `text` with the password of its user information, and the values of the wallet password
// and OS password options, replaced by "xxxxx".
std::string maskUrlPassword(std::string_view text);

// `text` in double quotes with quotes, backslashes and non-printable characters escaped.
std::string quoteForMessage(std::string_view text);

}  // namespace dw
