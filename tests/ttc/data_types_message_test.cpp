// The data types exchange: the list the client sends against what its
// decoder reads, and the time zones that travel in it when both sides agree.
#include <gtest/gtest.h>

#include <set>

#include "database/net/memory_stream.h"
#include "database/net/net_session.h"
#include "database/ttc/messages/data_types_message.h"
#include "database/types/column_value_decoder.h"
#include "tests/ttc/client_over_memory.h"

namespace dw::ttc {
namespace {

// A server may send any listed type and refuse (or convert) any other: every
// type code the decoder reads must be in the list.
TEST(DataTypesList, ListsEveryTypeTheDecoderReads) {
    // Only the first code of each pair counts here; the type it is converted to is ignored.
    std::set<uint16_t> listed;
    for (auto [type, converted] : listedDataTypes()) listed.insert(type);
    DecodeContext context;
    int decodable = 0;
    for (int code = 1; code < 1024; ++code) {
        ColumnDescription column;
        column.typeCode = code;
        column.maxBytes = 8;
        column.maxChars = 8;
        column.charsetForm = kCharsetFormDatabase;
        // Eight arbitrary bytes need not be a valid value of the type. Only the error text for an
        // undecodable type skips a code; a complaint about the value itself still shows that the
        // decoder knows the type.
        Result<ColumnValue> value = toColumnValue(column, std::string(8, '\x01'), context);
        if (!value && value.error().text == undecodableTypeText(code)) continue;
        ++decodable;
        EXPECT_TRUE(listed.count(static_cast<uint16_t>(code))) << "type " << code << " is not listed";
    }
    // Keeps the test from passing emptily: if the decoder turned down nearly every code, the loop
    // would have checked almost nothing.
    EXPECT_GT(decodable, 20);
}

TEST(DataTypesList, NoTypeListedTwice) {
    std::set<uint16_t> seen;
    for (auto [type, converted] : listedDataTypes()) {
        // insert() reports false in `second` when the code is already in the set.
        EXPECT_TRUE(seen.insert(type).second) << "type " << type << " listed twice";
    }
}

struct Harness : ClientOverMemory {
    // Answers the data types message; `zone` rides in front of the list.
    void serveReply(const std::string& zone) {
        // The list is the same ten bytes in every reply, so replies differ only in the zone. The
        // reply must be queued before negotiateDataTypes is called, as the stream holds only what
        // was served.
        wire::WriteBuffer w;
        w.writeU8(wire::kMsgDataTypes);
        w.writeBytes(zone);
        w.writeU16BE(1);
        w.writeU16BE(1);
        w.writeU16BE(1);
        w.writeU16BE(0);
        w.writeU16BE(0);
        serve(w);
    }
    // The 11 bytes after the runtime capabilities in what the client sent.
    std::string sentZone() const {
        // Finds the place by searching for the runtime capabilities with their length byte in
        // front. It is meaningful only after the negotiation has written its message, and while
        // `caps.runtime` still holds what was sent.
        std::string runtime(reinterpret_cast<const char*>(caps.runtime.data()), caps.runtime.size());
        std::string marker = std::string(1, static_cast<char>(runtime.size())) + runtime;
        size_t at = stream->written.find(marker);
        // An empty result makes the caller's comparison fail, where substr() past the end would
        // throw.
        if (at == std::string::npos) return {};
        return stream->written.substr(at + marker.size(), wire::kTimeZoneIntervalSize);
    }
};

// Hours and minutes are given as they travel, with 60 added to each so that negative parts fit an
// unsigned byte: -03:30 is 57 and 30. The region id takes the third and fourth bytes, high byte
// first.
std::string zoneBytes(uint8_t hours, uint8_t minutes, uint8_t regionHigh = 0, uint8_t regionLow = 0) {
    return std::string{'\x80', '\0', static_cast<char>(regionHigh), static_cast<char>(regionLow),
                       static_cast<char>(hours), static_cast<char>(minutes),
                       '\x80', '\0', '\0', '\0', '\0'};
}

TEST(DataTypesTimeZones, DatabaseOffsetReadFromTheReply) {
    struct Case {
        std::string zone;
        int32_t offsetSeconds;
    };
    // Both parts carry the sign: 55 and 15 stand for -5 hours and -45 minutes, which is -20700
    // seconds.
    const Case cases[] = {
        {zoneBytes(65, 90), 5 * 3600 + 30 * 60},   // +05:30
        {zoneBytes(57, 60), -3 * 3600},            // -03:00
        {zoneBytes(60, 60), 0},                    // +00:00
        {zoneBytes(55, 15), -(5 * 3600 + 45 * 60)}  // -05:45
    };
    for (const Case& c : cases) {
        Harness h;
        ASSERT_TRUE(h.caps.timeZonesExchanged());
        h.serveReply(c.zone);
        ASSERT_TRUE(negotiateDataTypes(h.channel, 0));
        ASSERT_TRUE(h.caps.databaseZoneOffsetSeconds);
        EXPECT_EQ(*h.caps.databaseZoneOffsetSeconds, c.offsetSeconds);
        EXPECT_FALSE(h.caps.databaseZoneIsRegion);
    }
}

TEST(DataTypesTimeZones, RegionMarkerWithItsId) {
    struct Case {
        std::string zone;
        std::optional<int> regionId;
    };
    // The hour bytes here are all above 0x7F, unlike those of the plain offsets. The id joins two
    // bytes: 0x01 and 0x7F give 256 + 127 = 383.
    const Case cases[] = {
        {zoneBytes(0xB5, 0, 0x01, 0x7F), 383},
        {zoneBytes(0xF1, 0x84, 0x13, 0x5C), 0x135C},
        {zoneBytes(0xB5, 0), std::nullopt},  // no id: the name comes from the query
    };
    for (const Case& c : cases) {
        Harness h;
        h.serveReply(c.zone);
        ASSERT_TRUE(negotiateDataTypes(h.channel, 0));
        // A region has no fixed offset, so none may be reported, not even zero.
        EXPECT_FALSE(h.caps.databaseZoneOffsetSeconds);
        EXPECT_TRUE(h.caps.databaseZoneIsRegion);
        EXPECT_EQ(h.caps.databaseZoneRegionId, c.regionId);
    }
}

TEST(DataTypesTimeZones, ClientOffsetSentAsInterval) {
    struct Case {
        int32_t offsetSeconds;
        uint8_t hours, minutes;
    };
    // The reverse of reading: 20700 seconds are 5 hours and 45 minutes, sent as 65 and 105; -12600
    // are -3 and -30, sent as 57 and 30.
    const Case cases[] = {{5 * 3600 + 45 * 60, 65, 105}, {-(3 * 3600 + 30 * 60), 57, 30}, {0, 60, 60}};
    for (const Case& c : cases) {
        Harness h;
        h.serveReply(zoneBytes(60, 60));
        ASSERT_TRUE(negotiateDataTypes(h.channel, c.offsetSeconds));
        EXPECT_EQ(h.sentZone(), zoneBytes(c.hours, c.minutes)) << c.offsetSeconds;
    }
}

TEST(DataTypesTimeZones, NothingExtraWhenTheServerDoesNotTakeThem) {
    Harness h;
    // Has to come before the negotiation, which decides by these capabilities whether zones are
    // sent and expected.
    h.caps.adjustForServerRuntimeCaps(std::string("\x02\x00\x00\x00\x00\x00\x05", 7));
    ASSERT_FALSE(h.caps.timeZonesExchanged());
    h.serveReply("");
    // A nonzero offset, which must still stay out of the message.
    ASSERT_TRUE(negotiateDataTypes(h.channel, 3600));
    EXPECT_FALSE(h.caps.databaseZoneOffsetSeconds);
    EXPECT_FALSE(h.caps.databaseZoneIsRegion);
    // The list follows the runtime capabilities directly.
    EXPECT_EQ(h.sentZone().substr(0, 4), std::string("\x00\x01\x00\x01", 4));
}

TEST(DataTypesTimeZones, CutZoneIsAProtocolError) {
    Harness h;
    wire::WriteBuffer w;
    w.writeU8(wire::kMsgDataTypes);
    // Only three of the zone's 11 bytes arrive before the data ends.
    w.writeBytes(std::string("\x80\x00\x00", 3));
    h.stream->input += wire::encodeDataPacket(w.data(), false);
    Status s = negotiateDataTypes(h.channel, 0);
    EXPECT_FALSE(s);
}

}  // namespace
}  // namespace dw::ttc
