/*
 * Splits a connection URL into its parts, decodes them, and words faults with passwords masked.
 * The inner parsers return an empty optional on success and otherwise a fault whose offsets count
 * from the start of the whole input; parseConnectionUrl turns that fault into the final message.
 * The query stays encoded in the result, and parseQueryParameters later splits and decodes it.
 * Masking searches the raw text on its own instead of using the parser's results, so it also works
 * on input that does not parse.
 */
#include "database/connstr/url_reader.h"

#include <cstdint>
#include <optional>

#include "common/utf8.h"

namespace dw {

namespace {

constexpr std::string_view kPasswordMask = "xxxxx";

// A URL fault whose reason may quote a stretch of the input. The stretch is quoted from the
// masked input, so a reason never shows part of a password.
struct UrlFault {
    // The reason is put together as before, quoted stretch, after.
    std::string before;
    // Counts from the start of the whole input, which is why the parsers of smaller pieces are
    // handed an offset.
    size_t spanBegin = 0;
    size_t spanLength = 0;
    bool hasSpan = false;
    std::string after;
};

UrlFault plainFault(std::string text) { return UrlFault{std::move(text), 0, 0, false, {}}; }

UrlFault spanFault(std::string before, size_t begin, size_t length, std::string after) {
    return UrlFault{std::move(before), begin, length, true, std::move(after)};
}

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

bool hasControl(std::string_view text) {
    for (unsigned char c : text) {
        if (isControl(c)) return true;
    }
    return false;
}

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlnum(char c) { return isAlpha(c) || isDigit(c); }

bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Needs a character that isHex accepts; 'b' gives 11.
int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// Selects the escaping rules in unescape. Host and Zone restrict the characters, QueryComponent
// turns "+" into a blank, and the other values are treated alike.
enum class Part { Host, Zone, UserInfo, Path, QueryComponent, Fragment };

// Characters a host may hold without escaping (besides letters and digits).
bool hostCharacterAllowed(unsigned char c) {
    if (c >= 0x80 || isAlnum(static_cast<char>(c))) return true;
    switch (c) {
        case '-': case '_': case '.': case '~':
        case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+':
        case ',': case ';': case '=': case ':': case '[': case ']': case '<': case '>': case '"':
            return true;
        default:
            return false;
    }
}

// Percent-decodes `text`, which starts at `offset` of the whole input. In a query component
// "+" stands for a blank; a host accepts escapes only for non-ASCII bytes (and %25).
std::optional<UrlFault> unescape(std::string_view text, size_t offset, Part part, std::string& out) {
    // On a fault, out keeps what was decoded so far, so callers must not use it then.
    out.clear();
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char c = text[i];
        if (c == '%') {
            // Two characters have to follow the "%". For "a%4" the test is 1 + 2 >= 3, and the
            // fault quotes just the two characters left, "%4".
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) {
                size_t length = std::min<size_t>(3, text.size() - i);
                return spanFault("invalid URL escape ", offset + i, length, "");
            }
            int value = hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]);
            bool isPercent = text.substr(i, 3) == "%25";
            // In a host "%C3" and "%25" pass, while "%41" is refused although it stands for a
            // plain letter.
            if (part == Part::Host && value < 0x80 && !isPercent) {
                return spanFault("invalid URL escape ", offset + i, 3, "");
            }
            // A zone is looser than a host: "%20" passes, but "%2F" is refused because "/" is not
            // a host character.
            if (part == Part::Zone && !isPercent && value != ' ' &&
                !hostCharacterAllowed(static_cast<unsigned char>(value))) {
                return spanFault("invalid URL escape ", offset + i, 3, "");
            }
            out.push_back(static_cast<char>(value));
            i += 3;
            continue;
        }
        if ((part == Part::Host || part == Part::Zone) &&
            !hostCharacterAllowed(static_cast<unsigned char>(c))) {
            return spanFault("invalid character ", offset + i, 1, " in host name");
        }
        out.push_back(c == '+' && part == Part::QueryComponent ? ' ' : c);
        ++i;
    }
    return std::nullopt;
}

// Takes the port with its colon. Nothing at all and a lone ":" both pass, and the number's range
// is not checked, so ":99999" passes too.
bool validOptionalPort(std::string_view port) {
    if (port.empty()) return true;
    if (port[0] != ':') return false;
    for (char c : port.substr(1)) {
        if (!isDigit(c)) return false;
    }
    return true;
}

// Runs on the text before decoding, so "%" must be allowed. "@" is allowed because the authority
// is cut at its last "@". Non-ASCII bytes are refused unless escaped.
bool validUserInfo(std::string_view userInfo) {
    for (char c : userInfo) {
        if (isAlnum(c)) continue;
        switch (c) {
            case '-': case '.': case '_': case ':': case '~': case '!': case '$': case '&':
            case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
            case '%': case '@':
                continue;
            default:
                return false;
        }
    }
    return true;
}

// Splits off the scheme. Returns the offset of what follows "scheme:" (0 without a scheme),
// or a fault when the text starts with ":".
std::optional<UrlFault> splitScheme(std::string_view text, size_t& restBegin, bool& hasScheme) {
    restBegin = 0;
    hasScheme = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (isAlpha(c)) continue;
        if (isDigit(c) || c == '+' || c == '-' || c == '.') {
            // A scheme must begin with a letter, so "1a:b" counts as having none;
            // parseBeforeFragment then refuses its colon.
            if (i == 0) return std::nullopt;
            continue;
        }
        if (c == ':') {
            if (i == 0) return plainFault("missing protocol scheme");
            restBegin = i + 1;
            hasScheme = true;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// Writes host and port together, with brackets kept, in the form splitHostPort takes apart. Only
// the text after the last colon, or after the closing bracket, is checked as a port.
std::optional<UrlFault> parseHost(std::string_view host, size_t offset, std::string& out) {
    if (!host.empty() && host[0] == '[') {
        size_t close = host.rfind(']');
        if (close == std::string_view::npos) return plainFault("missing ']' in host");
        std::string_view colonPort = host.substr(close + 1);
        if (!validOptionalPort(colonPort)) {
            return spanFault("invalid port ", offset + close + 1, colonPort.size(), " after host");
        }
        // The zone needs its own escaping rules, so the host is decoded in three pieces.
        // "[fe80::1%25eth0]:1521" is cut at 8 and 15 into "[fe80::1", "%25eth0" and "]:1521",
        // which join to "[fe80::1%eth0]:1521".
        size_t zone = host.substr(0, close).find("%25");
        if (zone != std::string_view::npos) {
            std::string first, second, third;
            if (auto fault = unescape(host.substr(0, zone), offset, Part::Host, first)) return fault;
            if (auto fault = unescape(host.substr(zone, close - zone), offset + zone, Part::Zone, second)) {
                return fault;
            }
            if (auto fault = unescape(host.substr(close), offset + close, Part::Host, third)) return fault;
            out = first + second + third;
            return std::nullopt;
        }
    } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
        std::string_view colonPort = host.substr(colon);
        if (!validOptionalPort(colonPort)) {
            return spanFault("invalid port ", offset + colon, colonPort.size(), " after host");
        }
    }
    return unescape(host, offset, Part::Host, out);
}

std::optional<UrlFault> parseAuthority(std::string_view authority, size_t offset, ConnectionUrl& url) {
    // Cutting at the last "@" lets a password hold one: "u:p@ss@h" has the host "h".
    size_t at = authority.rfind('@');
    size_t hostBegin = at == std::string_view::npos ? 0 : at + 1;
    // The host is parsed first, so when both halves are bad its fault is the one reported.
    if (auto fault = parseHost(authority.substr(hostBegin), offset + hostBegin, url.hostPort)) return fault;
    if (at == std::string_view::npos) return std::nullopt;

    std::string_view userInfo = authority.substr(0, at);
    if (!validUserInfo(userInfo)) return plainFault("net/url: invalid userinfo");
    url.hasUserInfo = true;
    // The first colon separates, so later ones belong to the password. The cut comes before
    // decoding, so a user name can hold a colon written as "%3A".
    size_t colon = userInfo.find(':');
    std::string_view user = userInfo.substr(0, colon);
    if (auto fault = unescape(user, offset, Part::UserInfo, url.userName)) return fault;
    if (colon != std::string_view::npos) {
        if (auto fault = unescape(userInfo.substr(colon + 1), offset + colon + 1, Part::UserInfo, url.password)) {
            return fault;
        }
    }
    return std::nullopt;
}

std::optional<UrlFault> parseBeforeFragment(std::string_view text, ConnectionUrl& url) {
    if (hasControl(text)) return plainFault("net/url: invalid control character in URL");

    size_t restBegin = 0;
    bool hasScheme = false;
    if (auto fault = splitScheme(text, restBegin, hasScheme)) return fault;

    std::string_view rest = text.substr(restBegin);
    if (size_t question = rest.find('?'); question != std::string_view::npos) {
        // Kept encoded, because "&" and "=" must be found before an escaped one is decoded into
        // the same character.
        url.rawQuery = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }

    if (rest.empty() || rest[0] != '/') {
        // "scheme:rest" without "/" is opaque: no authority, no path.
        if (hasScheme) return std::nullopt;
        // With no scheme found, a colon before the first "/" is refused: "a_b:c" fails, while
        // "a/b:c" is a plain path.
        std::string_view segment = rest.substr(0, rest.find('/'));
        if (segment.find(':') != std::string_view::npos) {
            return plainFault("first path segment in URL cannot contain colon");
        }
    }

    size_t offset = restBegin;
    if ((hasScheme || !rest.starts_with("///")) && rest.starts_with("//")) {
        std::string_view authority = rest.substr(2);
        size_t slash = authority.find('/');
        std::string_view path;
        if (slash != std::string_view::npos) {
            path = authority.substr(slash);
            authority = authority.substr(0, slash);
        }
        url.hasAuthority = true;
        if (auto fault = parseAuthority(authority, offset + 2, url)) return fault;
        offset += 2 + authority.size();
        rest = path;
    }
    return unescape(rest, offset, Part::Path, url.path);
}

// Where the password of `text` lies: [begin, end), or nothing when it has none.
std::optional<std::pair<size_t, size_t>> passwordRegion(std::string_view text) {
    size_t fragment = text.find('#');
    std::string_view beforeFragment = text.substr(0, fragment);
    size_t start = 0;
    bool hasScheme = false;
    // When the text starts with ":" there is no scheme to skip, and the search covers everything.
    if (splitScheme(beforeFragment, start, hasScheme)) start = 0;
    bool hasAuthority = text.substr(start).starts_with("//");
    if (hasAuthority) start += 2;

    // The user information ends at the authority's last "@". A password holding an unescaped
    // "/", "?" or "#" pushes that "@" further out, so look there too rather than show it.
    size_t at = std::string_view::npos;
    for (char end : {'/', '?', '#', '\0'}) {
        size_t stop = end == '\0' ? text.size() : text.find(end, start);
        if (stop == std::string_view::npos) stop = text.size();
        size_t found = text.substr(0, stop).rfind('@');
        if (found != std::string_view::npos && found >= start) {
            at = found;
            break;
        }
    }
    if (at == std::string_view::npos) return std::nullopt;
    // Without an authority the older "user/password@host" form may be meant.
    std::string_view separators = hasAuthority ? ":" : ":/";
    // The first separator is taken, so a password with colons is covered whole. In "u/pw@h" the
    // "/" at 1 gives the region [2, 4).
    size_t colon = text.substr(0, at).find_first_of(separators, start);
    if (colon == std::string_view::npos) return std::nullopt;
    return std::make_pair(colon + 1, at);
}

// Decides which characters quoteForMessage shows as they are; the rest are written as escapes,
// among them controls, special blanks, direction marks and private-use characters.
bool isPrintableRune(std::uint32_t rune) {
    if (rune < 0x20 || rune == 0x7f) return false;
    if (rune < 0x7f) return true;
    if (rune <= 0x9f || rune == 0xa0 || rune == 0xad) return false;
    // The mask test matches the last two code points of every plane, such as 0x1fffe and 0x1ffff.
    if (rune == 0x1680 || (rune >= 0x2000 && rune <= 0x200f) || (rune >= 0x2028 && rune <= 0x202f) ||
        (rune >= 0x205f && rune <= 0x206f) || rune == 0x3000 || rune == 0xfeff ||
        (rune >= 0xe000 && rune <= 0xf8ff) || (rune >= 0xfff9 && rune <= 0xfffb) ||
        (rune & 0xfffe) == 0xfffe || rune >= 0xf0000) {
        return false;
    }
    return true;
}

// Writes exactly `digits` digits, highest first and padded with zeros: 0xad with 4 digits gives
// "00ad".
void appendHex(std::string& out, std::uint32_t value, int digits) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kDigits[(value >> shift) & 0xf]);
}

// Query options whose values are secrets: the wallet's password and the OS password hash.
bool isSecretOption(std::string_view rawKey) {
    std::string key;
    // The key is decoded before comparing, so "wallet+password" and "WALLET%20PASSWORD" are both
    // recognised. A key with a broken escape is compared as written.
    if (unescape(rawKey, 0, Part::QueryComponent, key)) key = std::string(rawKey);
    for (char& c : key) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    // Keys are compared after upper-casing, so entries must be in upper case with plain blanks. An
    // option with a secret value has to be listed here, or its value appears in messages.
    static constexpr std::string_view kSecrets[] = {"WALLET PASSWORD", "OS PASS", "OS PASSWORD", "OS HASH",
                                                    "OS PASSHASH", "OS PASSWORD HASH"};
    for (std::string_view secret : kSecrets) {
        if (key == secret) return true;
    }
    return false;
}

// `text` with the values of secret query options replaced by the mask.
std::string maskSecretOptions(std::string_view text) {
    size_t question = text.find('?');
    if (question == std::string_view::npos) return std::string(text);
    size_t end = text.find('#', question);
    if (end == std::string_view::npos) end = text.size();
    std::string masked(text.substr(0, question + 1));
    size_t position = question + 1;
    while (true) {
        size_t amp = text.find('&', position);
        // An "&" inside the fragment does not separate parameters, so the last parameter stops at
        // the "#".
        size_t stop = amp == std::string_view::npos || amp > end ? end : amp;
        std::string_view parameter = text.substr(position, stop - position);
        size_t equals = parameter.find('=');
        if (equals != std::string_view::npos && isSecretOption(parameter.substr(0, equals))) {
            masked += parameter.substr(0, equals + 1);
            masked += kPasswordMask;
        } else {
            masked += parameter;
        }
        if (stop == end) break;
        masked.push_back('&');
        position = stop + 1;
    }
    masked += text.substr(end);
    return masked;
}

// The password is looked for in the whole text, though only the first quotedLength characters are
// shown: a password holding "#" has its "@" beyond that limit and would otherwise go unnoticed.
std::string renderFault(std::string_view text, size_t quotedLength, const UrlFault& fault) {
    auto region = passwordRegion(text);
    std::string masked(text.substr(0, quotedLength));
    if (region && region->first < quotedLength) {
        masked = std::string(text.substr(0, region->first)) + std::string(kPasswordMask);
        if (region->second < quotedLength) masked += text.substr(region->second, quotedLength - region->second);
    }
    std::string reason = fault.before;
    if (fault.hasSpan) {
        bool overlapsPassword = region && fault.spanBegin < region->second &&
                                fault.spanBegin + fault.spanLength > region->first;
        reason += quoteForMessage(overlapsPassword ? kPasswordMask
                                                   : text.substr(fault.spanBegin, fault.spanLength));
    }
    reason += fault.after;
    return "parse " + quoteForMessage(maskSecretOptions(masked)) + ": " + reason;
}

}  // namespace

// The password is masked before the options because it may hold a "?", which maskSecretOptions
// would take for the start of the query. The mask itself holds no separator, and its fixed length
// does not tell the password's.
std::string maskUrlPassword(std::string_view text) {
    auto region = passwordRegion(text);
    if (!region) return maskSecretOptions(text);
    std::string masked(text.substr(0, region->first));
    masked += kPasswordMask;
    masked += text.substr(region->second);
    return maskSecretOptions(masked);
}

std::string quoteForMessage(std::string_view text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        std::uint32_t rune = 0;
        size_t length = decodeUtf8Char(text.substr(i), rune);
        // A length of 0 is treated as a byte that cannot be decoded. It is written as two hex
        // digits and skipped alone, so the loop still moves on and the bytes after it are tried
        // afresh.
        if (length == 0) {
            out += "\\x";
            appendHex(out, static_cast<unsigned char>(text[i]), 2);
            ++i;
            continue;
        }
        // Escaping these two keeps a quote inside the text from looking like the closing one.
        if (rune == '"' || rune == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(rune));
        } else if (isPrintableRune(rune)) {
            out.append(text.substr(i, length));
        } else {
            switch (rune) {
                case '\a': out += "\\a"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                case '\v': out += "\\v"; break;
                default:
                    if (rune < 0x80) {
                        out += "\\x";
                        appendHex(out, rune, 2);
                    } else if (rune < 0x10000) {
                        out += "\\u";
                        appendHex(out, rune, 4);
                    } else {
                        out += "\\U";
                        appendHex(out, rune, 8);
                    }
            }
        }
        i += length;
    }
    out.push_back('"');
    return out;
}

Result<ConnectionUrl> parseConnectionUrl(std::string_view text) {
    // The first "#" ends the URL proper, so one that belongs to a password or path must be written
    // as "%23".
    size_t hash = text.find('#');
    std::string_view beforeFragment = text.substr(0, hash);
    ConnectionUrl url;
    if (auto fault = parseBeforeFragment(beforeFragment, url)) {
        // The message quotes the text only up to the "#".
        return Error::connectionString(renderFault(text, beforeFragment.size(), *fault));
    }
    if (hash != std::string_view::npos) {
        // The fragment is checked and then dropped; a control character or a broken escape in it
        // still fails the whole URL.
        std::string_view fragment = text.substr(hash + 1);
        std::string ignored;
        if (hasControl(fragment)) {
            return Error::connectionString(
                renderFault(text, text.size(), plainFault("net/url: invalid control character in URL")));
        }
        if (auto fault = unescape(fragment, hash + 1, Part::Fragment, ignored)) {
            return Error::connectionString(renderFault(text, text.size(), *fault));
        }
    }
    return url;
}

// Keeps the written order and repeated keys. "SID=a;b&X&CID=c%3Dd" gives X with an empty value and
// CID with "c=d".
std::vector<std::pair<std::string, std::string>> parseQueryParameters(std::string_view rawQuery) {
    std::vector<std::pair<std::string, std::string>> parameters;
    while (!rawQuery.empty()) {
        size_t amp = rawQuery.find('&');
        std::string_view parameter = rawQuery.substr(0, amp);
        rawQuery = amp == std::string_view::npos ? std::string_view{} : rawQuery.substr(amp + 1);
        // A parameter with a raw ";" is skipped without a fault; written as "%3B" the character
        // passes, because the test runs before decoding.
        if (parameter.empty() || parameter.find(';') != std::string_view::npos) continue;
        size_t equals = parameter.find('=');
        std::string_view rawKey = parameter.substr(0, equals);
        std::string_view rawValue = equals == std::string_view::npos ? std::string_view{} : parameter.substr(equals + 1);
        std::string key, value;
        // A broken escape in key or value also drops just that parameter, and the caller is not
        // told.
        if (unescape(rawKey, 0, Part::QueryComponent, key)) continue;
        if (unescape(rawValue, 0, Part::QueryComponent, value)) continue;
        parameters.emplace_back(std::move(key), std::move(value));
    }
    return parameters;
}

}  // namespace dw
