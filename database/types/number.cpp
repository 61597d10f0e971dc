/*
 * Converts NUMBER wire bytes to exact decimal text and back, without passing through binary
 * floating point. Decoding rests on decodeNumberText, which unpacks base-100 digits into decimal
 * ones, trims zeros at both ends and places the point; its view refers to the caller's room or,
 * for zero and the infinities, to a literal. The other two decoders copy that view into a string.
 * encodeNumber reduces text to digits and a power of ten, then regroups the digits in pairs.
 */
#include "database/types/number.h"

#include <cstdint>
#include <cstring>

#include "common/digit_pairs.h"

namespace dw {

namespace {

constexpr uint8_t kZeroByte = 0x80;
constexpr uint8_t kNegativeTerminator = 102;
constexpr int kExponentBias = 193;
constexpr size_t kMaxMantissaBytes = 20;
constexpr size_t kMaxWireBytes = 22;
// With the bias of 193 these limits give exponent bytes 128 to 255, so the top bit is set for
// positive numbers and, after the complement, clear for negative ones.
constexpr int kMinBase100Exponent = -65;
constexpr int kMaxBase100Exponent = 62;

Error invalidNumber() { return Error::protocol(kInvalidNumberText); }

bool isPositiveInfinity(std::string_view b) {
    return b.size() == 2 && uint8_t(b[0]) == 0xFF && uint8_t(b[1]) == 101;
}

bool isNegativeInfinity(std::string_view b) {
    return (b.size() == 1 && uint8_t(b[0]) == 0x00) ||
           (b.size() == 2 && uint8_t(b[0]) == 0x00 && uint8_t(b[1]) == kNegativeTerminator);
}

}  // namespace

Result<std::string> decodeNumber(std::string_view bytes) {
    std::string text;
    if (Status decoded = decodeNumberInto(bytes, text); !decoded) return decoded.takeError();
    return text;
}

// Texts are laid out in blocks of 16 bytes, which may pass the text's end.
constexpr size_t kBlock = 16;
// The longest text has exponent -65: a sign, "0.", 128 zeros and the 40 mantissa digits make 171
// characters, after which the last block may run on by up to 15 bytes.
static_assert(kNumberTextRoom >= 2 * kMaxMantissaBytes + 2 * (kExponentBias - 128) + 8 + kBlock);

Status decodeNumberInto(std::string_view bytes, std::string& text) {
    char room[kNumberTextRoom];
    Result<std::string_view> decoded = decodeNumberText(bytes, room);
    if (!decoded) {
        text.clear();
        return decoded.takeError();
    }
    text.assign(*decoded);
    return {};
}

Result<std::string_view> decodeNumberText(std::string_view bytes, char* const room) {
    if (bytes.empty() || bytes.size() > kMaxWireBytes) return invalidNumber();
    // The infinities are matched first because the general path would refuse them: FF 65 holds the
    // digit 100, and 00 66 is left with no mantissa.
    if (isPositiveInfinity(bytes)) return std::string_view("Infinity");
    if (isNegativeInfinity(bytes)) return std::string_view("-Infinity");

    const uint8_t exponentByte = uint8_t(bytes[0]);
    const bool positive = (exponentByte & 0x80) != 0;
    if (bytes.size() == 1) {
        if (exponentByte == kZeroByte) return std::string_view("0");
        return invalidNumber();
    }
    // 12.5 is C1 0D 33: exponent 193 - 193 = 0, digits 13 - 1 = 12 and 51 - 1 = 50. -12.5 is 3E 59
    // 33 66: the complement of 3E is C1, and 101 - 89 = 12.
    const int exponent =
        positive ? int(exponentByte) - kExponentBias : int(uint8_t(~exponentByte)) - kExponentBias;

    std::string_view mantissa = bytes.substr(1);
    // The terminator is optional, as encodeNumber leaves it out after 20 mantissa bytes. 102
    // cannot be a digit, since 101 - 102 is below zero.
    if (!positive && uint8_t(mantissa.back()) == kNegativeTerminator) {
        mantissa.remove_suffix(1);
    }
    if (mantissa.empty() || mantissa.size() > kMaxMantissaBytes) return invalidNumber();

    // Two decimal digits per base-100 digit; the point sits after 2 * (exponent + 1).
    char digits[2 * kMaxMantissaBytes + kBlock];
    long digitCount = 0;
    for (char c : mantissa) {
        const int wire = uint8_t(c);
        const int value = positive ? wire - 1 : 101 - wire;
        if (value < 0 || value > 99) return invalidNumber();
        std::memcpy(digits + digitCount, kDigitPairs.data() + 2 * value, 2);
        digitCount += 2;
    }
    long first = 0;
    while (first < digitCount && digits[first] == '0') ++first;
    if (first == digitCount) return std::string_view("0");
    long last = digitCount - 1;
    while (digits[last] == '0') --last;
    const long point = 2L * (exponent + 1);

    char* p = room;
    if (!positive) *p++ = '-';
    // Whole blocks of 16, of fixed size: `digits` and `room` have a block to
    // spare past any count.
    auto put = [&p](const char* from, long count) {
        for (long at = 0; at < count; at += long(kBlock)) std::memcpy(p + at, from + at, kBlock);
        p += count;
    };
    auto zeros = [&p](long count) {
        for (long at = 0; at < count; at += long(kBlock)) std::memset(p + at, '0', kBlock);
        p += count;
    };
    // 0.05 has digits 05, first 1 and point 0: "0.", one zero, then 5. 1200 has digits 12 and
    // point 4, so two zeros follow. 12.5 has digits 1250 and point 2, which splits them into 12
    // and 5.
    if (point <= first) {
        *p++ = '0';
        *p++ = '.';
        zeros(first - point);
        put(digits + first, last - first + 1);
    } else if (point > last) {
        put(digits + first, last - first + 1);
        zeros(point - last - 1);
    } else {
        put(digits + first, point - first);
        *p++ = '.';
        put(digits + point, last - point + 1);
    }
    return std::string_view(room, size_t(p - room));
}

Result<std::string> encodeNumber(std::string_view text) {
    const Error bad = Error::generic("cannot encode \"" + std::string(text) + "\" as NUMBER");
    if (text == "Infinity" || text == "+Infinity") return std::string("\xFF\x65", 2);
    if (text == "-Infinity") return std::string(1, '\0');

    size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
        negative = text[pos] == '-';
        ++pos;
    }
    // Collect the digits without the point; value = digits * 10^exponent.
    std::string digits;
    long exponent = 0;
    bool seenPoint = false;
    bool seenDigit = false;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c >= '0' && c <= '9') {
            seenDigit = true;
            digits.push_back(c);
            if (seenPoint) --exponent;
        } else if (c == '.' && !seenPoint) {
            seenPoint = true;
        } else {
            break;
        }
    }
    if (!seenDigit) return bad;
    if (pos < text.size()) {
        if (text[pos] != 'e' && text[pos] != 'E') return bad;
        ++pos;
        bool exponentNegative = false;
        if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
            exponentNegative = text[pos] == '-';
            ++pos;
        }
        if (pos == text.size()) return bad;
        long written = 0;
        for (; pos < text.size(); ++pos) {
            // The cap is tested before multiplying, so `written` stays at or below 1000009 and
            // cannot overflow a long.
            if (text[pos] < '0' || text[pos] > '9' || written > 100000) return bad;
            written = written * 10 + (text[pos] - '0');
        }
        exponent += exponentNegative ? -written : written;
    }

    const size_t firstNonZero = digits.find_first_not_of('0');
    // Zero keeps neither sign nor exponent on the wire: -0.00 and 0e5 both give the single byte
    // 80.
    if (firstNonZero == std::string::npos) return std::string(1, char(kZeroByte));
    digits.erase(0, firstNonZero);
    const size_t lastNonZero = digits.find_last_not_of('0');
    exponent += long(digits.size() - lastNonZero - 1);
    digits.resize(lastNonZero + 1);

    // value = 0.digits * 10^pointExponent; make pointExponent even and the digit count
    // even so that the digits split into base-100 pairs.
    long pointExponent = exponent + long(digits.size());
    // 0.05 arrives here as 5 with pointExponent -1; the leading zero makes it 05 with 0, so
    // base100Exponent is -1 and the wire bytes are C0 06.
    if (pointExponent % 2 != 0) {
        digits.insert(digits.begin(), '0');
        ++pointExponent;
    }
    if (digits.size() % 2 != 0) digits.push_back('0');
    const size_t pairs = digits.size() / 2;
    const long base100Exponent = pointExponent / 2 - 1;
    // Excess digits are refused, not rounded. Alignment counts too: 40 significant digits starting
    // 1.2 need a zero at each end and so 21 pairs.
    if (pairs > kMaxMantissaBytes || base100Exponent < kMinBase100Exponent ||
        base100Exponent > kMaxBase100Exponent) {
        return bad;
    }

    std::string wire;
    const uint8_t exponentByte = uint8_t(base100Exponent + kExponentBias);
    wire.push_back(char(negative ? uint8_t(~exponentByte) : exponentByte));
    for (size_t i = 0; i < pairs; ++i) {
        const int pair = (digits[2 * i] - '0') * 10 + (digits[2 * i + 1] - '0');
        wire.push_back(char(negative ? 101 - pair : pair + 1));
    }
    // Digit bytes of a negative number lie in 2 to 101, so in byte order 102 puts a shorter number
    // above a longer one with the same start, as -1 is above -1.5.
    if (negative && pairs < kMaxMantissaBytes) wire.push_back(char(kNegativeTerminator));
    return wire;
}

}  // namespace dw
