#include "database/types/number.h"

#include <gtest/gtest.h>

#include "tests/types/test_bytes.h"

namespace dw {
namespace {

using test::hexBytes;
using test::toHex;

struct NumberCase {
    const char* wire;
    const char* text;
};

// Hand-worked wire forms of the documented NUMBER values.
const NumberCase kNumberCases[] = {
    {"80", "0"},
    {"C1 02", "1"},
    {"3E 64 66", "-1"},
    {"C2 0B", "1000"},
    {"C0 33", "0.5"},
    {"C0 06", "0.05"},
    {"40 5B 66", "-0.001"},
    {"C1 0D 33", "12.5"},
    {"C2 02 01 1A", "100.25"},
    {"3C 5C 0E 24 3A 50 66", "-98765.4321"},
    {"CF 0D 23 39 4F 5B 0D 23 39 4F 5B 0D 23 39 4F 5B", "123456789012345678901234567890"},
    {"CB 02", "100000000000000000000"},
    {"BC 0A 64", "0.000000000999"},
    {"FF 65", "Infinity"},
    {"00", "-Infinity"},
    {"C1 64", "99"},
    {"3E 02 66", "-99"},
    // 20 base-100 digits, negative without the terminator byte
    {"3E 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64",
     "-1.01010101010101010101010101010101010101"},
};

TEST(Number, DecodesAndEncodesHandWorkedValues) {
    for (const auto& c : kNumberCases) {
        auto text = decodeNumber(hexBytes(c.wire));
        ASSERT_TRUE(text.ok()) << c.wire << ": " << text.error().text;
        EXPECT_EQ(*text, c.text) << c.wire;

        auto wire = encodeNumber(c.text);
        ASSERT_TRUE(wire.ok()) << c.text;
        EXPECT_EQ(toHex(*wire), c.wire) << c.text;
    }
}

TEST(Number, DecodesUnnormalisedForms) {
    // Leading and trailing zero digits and an explicit negative-infinity terminator.
    EXPECT_EQ(decodeNumber(hexBytes("C2 01 02")).value(), "1");
    EXPECT_EQ(decodeNumber(hexBytes("C1 02 01 01")).value(), "1");
    EXPECT_EQ(decodeNumber(hexBytes("C1 01")).value(), "0");
    EXPECT_EQ(decodeNumber(hexBytes("00 66")).value(), "-Infinity");
    // Smallest and largest exponents: no exponent form, all zeros written out.
    EXPECT_EQ(decodeNumber(hexBytes("FF 02")).value(), "1" + std::string(124, '0'));
    EXPECT_EQ(decodeNumber(hexBytes("80 0B")).value(), "0." + std::string(128, '0') + "1");
    // The longest texts: twenty digit pairs at either end of the exponent range.
    std::string nines = "FF", negativeNines = "7F";
    for (int i = 0; i < 20; ++i) {
        nines += " 64";
        negativeNines += " 02";
    }
    EXPECT_EQ(decodeNumber(hexBytes(nines)).value(), std::string(40, '9') + std::string(86, '0'));
    EXPECT_EQ(decodeNumber(hexBytes(negativeNines + " 66")).value(),
              "-0." + std::string(128, '0') + std::string(40, '9'));
}

TEST(Number, RejectsMalformedBytes) {
    const char* malformed[] = {
        "",                     // no exponent byte
        "C1",                   // positive exponent without digits
        "3E 66",                // negative: only the terminator
        "C1 00",                // positive digit byte below 1
        "C1 66",                // positive digit byte above 100
        "3E 01 66",             // negative digit byte below 2
        "3E 65 70",             // negative digit byte above 101
        "C1 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02",  // 23 bytes
    };
    for (const char* wire : malformed) {
        auto result = decodeNumber(hexBytes(wire));
        ASSERT_FALSE(result.ok()) << wire;
        EXPECT_EQ(result.error().text, "invalid NUMBER") << wire;
        EXPECT_EQ(result.error().kind, ErrorKind::Protocol);
    }
}

TEST(Number, EncodesOtherDecimalSpellings) {
    const std::pair<const char*, const char*> spellings[] = {
        {"1e20", "100000000000000000000"},
        {"-2.5E-3", "-0.0025"},
        {"+5", "5"},
        {"000.000", "0"},
        {"-0", "0"},
        {".5", "0.5"},
        {"7.", "7"},
        {"1.5e+3", "1500"},
    };
    for (const auto& [input, canonical] : spellings) {
        auto wire = encodeNumber(input);
        ASSERT_TRUE(wire.ok()) << input;
        EXPECT_EQ(decodeNumber(*wire).value(), canonical) << input;
    }
    for (const char* bad : {"", "-", "abc", "1.2.3", "1e", "1e+", "12a", "1e200", "1e-200",
                            "12345678901234567890123456789012345678901"}) {
        EXPECT_FALSE(encodeNumber(bad).ok()) << bad;
    }
}

}  // namespace
}  // namespace dw
