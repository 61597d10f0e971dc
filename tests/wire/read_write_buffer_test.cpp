/*
 * Checks the wire encoding of integers and length-prefixed byte strings by passing values through
 * WriteBuffer into ReadBuffer, and by feeding the reader hand-built bytes. Reads return plain
 * values or an empty optional, so errors show up separately through failed() and error(). A reader
 * given a callback asks it for more bytes when its packet runs out; without one, running out is an
 * error.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "database/wire/read_buffer.h"
#include "database/wire/write_buffer.h"

namespace dw::wire {
namespace {

// Each value gets a fresh buffer pair, so atPacketEnd() shows that the reader consumed exactly the
// bytes written for it.
TEST(WireIntegers, RoundTripEveryWidth) {
    const uint64_t unsignedCases[] = {0, 1, 0xFF, 0x100, 0xFFFF, 0x10000, 0xFFFFFFFF,
                                      0x100000000ULL, 0x0123456789ABCDEFULL,
                                      std::numeric_limits<uint64_t>::max()};
    for (uint64_t value : unsignedCases) {
        WriteBuffer out;
        out.writeUB8(value);
        ReadBuffer in(out.take());
        EXPECT_EQ(in.readUB8(), value);
        EXPECT_FALSE(in.failed());
        EXPECT_TRUE(in.atPacketEnd());
    }
    // The lowest case is min() + 1 because its magnitude still fits in int64_t, while that of
    // min() does not.
    const int64_t signedCases[] = {0, -1, 1, -255, -256, 65536, -0x12345678LL,
                                   std::numeric_limits<int64_t>::min() + 1,
                                   std::numeric_limits<int64_t>::max()};
    for (int64_t value : signedCases) {
        WriteBuffer out;
        out.writeSB8(value);
        ReadBuffer in(out.take());
        EXPECT_EQ(in.readSB8(), value);
        EXPECT_FALSE(in.failed());
    }
}

TEST(WireIntegers, KnownEncodings) {
    WriteBuffer out;
    // A count byte comes first, then the magnitude with its high byte first. A negative number
    // sets the count's top bit: 0x80 | 1 = 0x81 for -5.
    out.writeUB4(0x1234);   // 02 12 34
    out.writeSB4(-5);       // 81 05
    out.writeUB2(0);        // 00
    EXPECT_EQ(out.data(), std::string("\x02\x12\x34\x81\x05\x00", 6));
}

TEST(WireIntegers, RejectsOversizeAndNegativeUnsigned) {
    // The count byte claims four bytes, but a UB2 holds at most two.
    ReadBuffer tooWide(std::string("\x04\x01\x02\x03\x04", 5));
    tooWide.readUB2();
    EXPECT_TRUE(tooWide.failed());
    EXPECT_EQ(tooWide.error().kind, ErrorKind::Protocol);

    ReadBuffer negative(std::string("\x81\x01", 2));
    negative.readUB4();
    EXPECT_TRUE(negative.failed());
}

TEST(WireBytes, ShortLongAndNullForms) {
    for (size_t size : {size_t{0}, size_t{1}, size_t{252}, size_t{253}, size_t{70000}}) {
        std::string value(size, 'x');
        // The pattern puts marker bytes inside the data: i = 73 gives 511, stored as 0xFF, which
        // means null only in the length position.
        for (size_t i = 0; i < size; ++i) value[i] = static_cast<char>(i * 7);
        WriteBuffer out;
        out.writeBytesWithLength(value);
        ReadBuffer in(out.take());
        auto read = in.readBytesWithLength();
        EXPECT_FALSE(in.failed());
        if (size == 0) {
            EXPECT_FALSE(read.has_value());  // a zero length reads as null
        } else {
            ASSERT_TRUE(read.has_value());
            EXPECT_EQ(*read, value);
        }
    }
    ReadBuffer null(std::string("\xFF", 1));
    EXPECT_FALSE(null.readBytesWithLength().has_value());
}

TEST(WireBytes, TruncatedDataFailsWithoutRefill) {
    ReadBuffer in(std::string("\x05" "abc", 4));
    in.readBytesWithLength();
    EXPECT_TRUE(in.failed());
    // Sticky: later reads give zero and keep the first error.
    EXPECT_EQ(in.readU8(), 0);
    EXPECT_NE(in.error().text.find("unexpected end of message"), std::string::npos);
}

TEST(WireBytes, RefillJoinsPackets) {
    int calls = 0;
    // The first packet ends halfway through the integer: 12 comes from it and 34 from the refill,
    // whose remaining bytes must stay buffered for the string read.
    ReadBuffer in(std::string("\x02\x12", 2), [&]() -> Result<std::string> {
        ++calls;
        return std::string("\x34\x03xyz", 5);
    });
    EXPECT_EQ(in.readUB4(), 0x1234u);
    EXPECT_EQ(in.readBytesWithLength().value_or(""), "xyz");
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(in.failed());
}

TEST(WireBytes, HugeChunkLengthIsRejectedBeforeAllocating) {
    // Long form with a chunk claiming 4 GB.
    ReadBuffer in(std::string("\xFE\x04\xFF\xFF\xFF\xFF", 6));
    in.readBytesWithLength();
    EXPECT_TRUE(in.failed());
}

}  // namespace
}  // namespace dw::wire
