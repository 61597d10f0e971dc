// Decoders fed arbitrary bytes: every result is a value or an error (the sanitizer
// builds catch any out-of-bounds read), and what decodes must re-encode to the same value.
#include <gtest/gtest.h>

#include <random>

#include "database/types/column_value_decoder.h"
#include "database/types/datetime.h"
#include "database/types/number.h"
#include "database/types/rowid.h"
#include "tests/support/decoded_value.h"

namespace dw {
namespace {

// The length is drawn from 0 to maxLength inclusive, so an empty string is a normal result. All
// randomness comes from the caller's generator, whose fixed seed makes a failing run repeatable.
std::string randomBytes(std::mt19937& rng, size_t maxLength) {
    std::uniform_int_distribution<size_t> length(0, maxLength);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string bytes(length(rng), '\0');
    for (char& c : bytes) c = char(byte(rng));
    return bytes;
}

TEST(ArbitraryBytes, DecodedNumbersReencodeToTheSameText) {
    std::mt19937 rng(20240315);
    int decoded = 0;
    for (int i = 0; i < 20000; ++i) {
        // Mostly well-formed shapes: a random exponent byte and in-range digits.
        std::string bytes = randomBytes(rng, 21);
        // Only even rounds are shaped, and only when a digit follows the exponent byte; odd rounds
        // stay raw noise. The sign is the top bit of the first byte.
        if (i % 2 == 0 && bytes.size() > 1) {
            const bool positive = uint8_t(bytes[0]) & 0x80;
            for (size_t k = 1; k < bytes.size(); ++k) {
                const int digit = uint8_t(bytes[k]) % 100;
                // Base-100 digits are stored as digit + 1 when positive and 101 - digit when
                // negative: 7 becomes 8 or 94.
                bytes[k] = char(positive ? digit + 1 : 101 - digit);
            }
            // A negative number shorter than the full 21 bytes ends with the byte 102.
            if (!positive && bytes.size() < 21) bytes.push_back(char(102));
        }
        auto text = decodeNumber(bytes);
        if (!text) {
            EXPECT_EQ(text.error().text, "invalid NUMBER");
            continue;
        }
        ++decoded;
        // A leading zero digit is accepted but not Oracle's form; it may lie outside
        // the range that can be encoded.
        const bool positive = uint8_t(bytes[0]) & 0x80;
        // Digit 0 is stored as 1 in a positive number and 101 in a negative one, so this skips
        // values whose first digit is zero.
        if (bytes.size() > 1 && uint8_t(bytes[1]) == (positive ? 1 : 101)) continue;
        auto wire = encodeNumber(*text);
        ASSERT_TRUE(wire.ok()) << *text;
        EXPECT_EQ(decodeNumber(*wire).value(), *text);
    }
    // Without a floor the test would pass even if the decoder refused everything.
    EXPECT_GT(decoded, 5000);
}

TEST(ArbitraryBytes, DecodedTimestampsReencodeToTheSameBytes) {
    std::mt19937 rng(42);
    int decoded = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string bytes = randomBytes(rng, 0);
        bytes.resize(11);
        std::uniform_int_distribution<int> small(1, 31);
        bytes[0] = char(std::uniform_int_distribution<int>(53, 199)(rng));
        bytes[1] = char(std::uniform_int_distribution<int>(1, 199)(rng));
        // Months 0 and 13 and days past a month's end can come up here, so some rounds must be
        // rejected. The hour, minute and second bytes hold the value plus one and are always in
        // range.
        bytes[2] = char(std::uniform_int_distribution<int>(0, 13)(rng));
        bytes[3] = char(small(rng));
        bytes[4] = char(std::uniform_int_distribution<int>(1, 24)(rng));
        bytes[5] = char(std::uniform_int_distribution<int>(1, 60)(rng));
        bytes[6] = char(std::uniform_int_distribution<int>(1, 60)(rng));
        const uint32_t nanos = std::uniform_int_distribution<uint32_t>(0, 999999999)(rng);
        // The fraction is stored big-endian: 500000000 is written as 1D CD 65 00.
        for (int k = 0; k < 4; ++k) bytes[7 + k] = char(uint8_t(nanos >> (24 - 8 * k)));
        auto value = decodeTimestamp(bytes, TimeZone::utc());
        if (!value) continue;
        ++decoded;
        EXPECT_EQ(encodeTimestamp(*value).value(), bytes);
        // The same instant with any whole-minute offset survives the zone form.
        TimestampValue zoned = *value;
        // Offsets run from -13:00 to +13:30: i = 1 gives -12 hours plus 1800 seconds, or -11:30.
        zoned.offsetSeconds = (i % 27 - 13) * 3600 + (i % 2) * 1800;
        auto tz = encodeTimestampTz(zoned);
        if (tz) {
            EXPECT_EQ(decodeTimestampTz(*tz).value(), zoned);
        }
    }
    EXPECT_GT(decoded, 5000);
}

TEST(ArbitraryBytes, EveryTypeGivesAValueOrAnError) {
    std::mt19937 rng(7);
    DecodeContext context;
    const int codes[] = {1, 2, 8, 11, 12, 23, 24, 96, 100, 101, 102, 109, 112, 113, 114,
                         119, 127, 180, 181, 182, 183, 208, 231, 252};
    int failures = 0;
    for (LobFetchMode mode : {LobFetchMode::Inline, LobFetchMode::Post}) {
        context.lobFetchMode = mode;
        for (int i = 0; i < 3000; ++i) {
            for (int code : codes) {
                ColumnDescription column;
                column.typeCode = code;
                column.maxChars = 10;
                column.maxBytes = 40;
                column.charsetForm = uint8_t(1 + i % 2);
                // Each code gets fresh bytes, and an empty string can come up too. No particular
                // value is expected: the call must return, and an error must carry a text.
                auto result = testing::decodedValue(column, randomBytes(rng, 16), context);
                if (!result) {
                    ++failures;
                    EXPECT_FALSE(result.error().text.empty());
                }
            }
        }
    }
    // At least one failure shows that the error check above ran.
    EXPECT_GT(failures, 0);
}

}  // namespace
}  // namespace dw
