// The connect-phase packets as both sides write and read them: the accept's
// layout by version, connect data inside the packet or after it, listener
// texts that follow in a data packet, control packets, and short packets.
#include <gtest/gtest.h>

#include "database/net/memory_stream.h"
#include "database/wire/connect_packet.h"
#include "database/wire/control_packet.h"
#include "database/wire/listener_packets.h"
#include "database/wire/tns_constants.h"

namespace dw::wire {
namespace {

// The packet as the reader on the other side gets it.
Packet received(const std::string& wire, bool largeSdu = false) {
    // The stream holds just this wire text, and one packet is read from it; anything behind that
    // packet is dropped with the stream.
    net::MemoryStream stream(wire);
    Result<Packet> packet = readPacket(stream, largeSdu);
    // ASSERT_TRUE works only in functions that return void, so a failed read is recorded here and
    // the caller goes on with an empty packet.
    EXPECT_TRUE(packet) << packet.error().text;
    return packet ? std::move(packet.value()) : Packet{};
}

TEST(WirePacket, KeepsTheHeaderBytesAsTheyTravelled) {
    // The explicit length is needed because the text starts with zero bytes, which would end a
    // plain C string at once.
    std::string wire = encodePacket(PacketType::Data, std::string("\0\0abc", 5), false);
    wire[2] = '\x12';  // packet checksum
    wire[7] = '\x34';  // header checksum
    Packet packet = received(wire);
    // Checksums that are not zero must neither fail the read nor be normalised away: bytes() has
    // to return what came in, header included.
    EXPECT_EQ(packet.bytes(), wire);
    EXPECT_EQ(packet.type, PacketType::Data);
}

TEST(WireAccept, LayoutGrowsWithTheVersion) {
    struct Case {
        uint16_t version;
        size_t size;  // header included
        bool large;
        bool flags2;
    } cases[] = {
        {314, kAcceptV310Size, false, false},
        {315, kAcceptV315Size, true, false},
        {318, kAcceptMinSize, true, true},
        {319, kAcceptMinSize + kAcceptConnectionIdSize, true, true},
    };
    // The same fields are set for every version, and the encoder leaves out those the version does
    // not have. So 65536 in largeSdu reads back as 0 at version 314 and is kept from 315 on, while
    // flags2 survives only from 318 on.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        AcceptPacket accept;
        accept.version = c.version;
        accept.sdu = 8192;
        accept.naFlags0 = kNaFlagDisabled;
        accept.naFlags1 = kNaFlagNoServices;
        accept.largeSdu = 65536;
        accept.flags2 = kAcceptFlagHasEndOfRequest;
        std::string wire = encodePacket(PacketType::Accept, encodeAcceptPayload(accept), false);
        // This has to stop the test on a mismatch, because the data offset is read from the wire
        // by index next. It is a big-endian pair of bytes, each made unsigned first so that a
        // value from 80 up does not turn negative.
        ASSERT_EQ(wire.size(), c.size);
        // The data offset field points past the fixed part.
        EXPECT_EQ((static_cast<uint8_t>(wire[kAcceptOffsetDataOffset]) << 8) |
                      static_cast<uint8_t>(wire[kAcceptOffsetDataOffset + 1]),
                  static_cast<int>(c.size));
        Result<AcceptPacket> read = readAcceptPacket(received(wire));
        ASSERT_TRUE(read) << read.error().text;
        EXPECT_EQ(read->version, c.version);
        EXPECT_EQ(read->sdu, 8192);
        EXPECT_EQ(read->naFlags0, kNaFlagDisabled);
        EXPECT_EQ(read->naFlags1, kNaFlagNoServices);
        EXPECT_EQ(read->largeSdu, c.large ? 65536u : 0u);
        EXPECT_EQ(read->flags2, c.flags2 ? kAcceptFlagHasEndOfRequest : 0u);
    }
}

TEST(WireAccept, ShortPacketsAreProtocolErrors) {
    AcceptPacket accept;
    accept.version = 315;
    // The payload is encoded once in full and then cut, so the length of each packet is right and
    // only the fields are missing.
    const std::string payload = encodeAcceptPayload(accept);
    // Cut inside the fields every version has, and inside the 315 fields.
    for (size_t keep : {size_t{0}, kAcceptOffsetFlags1 - kHeaderSize, kAcceptOffsetCompression - kHeaderSize}) {
        SCOPED_TRACE(keep);
        Result<AcceptPacket> read =
            readAcceptPacket(received(encodePacket(PacketType::Accept, payload.substr(0, keep), false)));
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().text, "accept packet too short");
    }
    // A 318 accept that stops before flags 2 reads them as zero.
    accept.version = 318;
    accept.flags2 = kAcceptFlagHasEndOfRequest;
    // Unlike the fields tested above, flags 2 is optional even at a version that has it, so this
    // cut must not be an error.
    std::string cut = encodeAcceptPayload(accept).substr(0, kAcceptOffsetFlags2 - kHeaderSize);
    Result<AcceptPacket> read = readAcceptPacket(received(encodePacket(PacketType::Accept, cut, false)));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->flags2, 0u);
}

TEST(WireConnect, DataInsideOrInTheFollowingDataPacket) {
    // The limit is inclusive: kMaxConnectData bytes still fit inside, and one byte more moves the
    // data out of the connect packet.
    for (size_t length : {size_t{40}, kMaxConnectData, kMaxConnectData + 1}) {
        SCOPED_TRACE(length);
        ConnectPacket connect;
        connect.version = kTnsVersionDesired;
        connect.lowestVersion = kTnsVersionMinimum;
        connect.sdu = 8192;
        connect.naFlags1 = kNaFlagWanted;
        connect.largeSdu = 131072;
        connect.data = std::string(length, 'd');
        // For the longest data this text holds two packets, the connect packet and the data packet
        // behind it.
        const std::string wire = encodeConnectPacket(connect, kPacketFlagRedirect);
        // The test keeps its own stream instead of calling received(), because the second read
        // must go on where the first one stopped.
        net::MemoryStream stream(wire);
        Result<Packet> packet = readPacket(stream, false);
        ASSERT_TRUE(packet);
        EXPECT_EQ(packet->flags, kPacketFlagRedirect);
        Result<ConnectPacket> read = readConnectPacket(*packet);
        ASSERT_TRUE(read) << read.error().text;
        EXPECT_EQ(read->version, kTnsVersionDesired);
        EXPECT_EQ(read->lowestVersion, kTnsVersionMinimum);
        EXPECT_EQ(read->naFlags1, kNaFlagWanted);
        // Both sizes are set, 8192 in sdu and 131072 in largeSdu, and the large one wins.
        EXPECT_EQ(read->sessionDataUnit(), 131072u);
        // The length is the announced one, so it is right even when the data itself is still to
        // come.
        EXPECT_EQ(read->dataLength, length);
        const bool inside = length <= kMaxConnectData;
        EXPECT_EQ(read->dataFollows, !inside);
        if (inside) {
            EXPECT_EQ(read->data, connect.data);
            // Equality with the whole wire text shows that no second packet was written.
            EXPECT_EQ(packet->bytes(), wire);
        } else {
            Result<Packet> data = readPacket(stream, false);
            ASSERT_TRUE(data);
            Result<DataPacket> body = readDataPacket(*data);
            ASSERT_TRUE(body);
            // The following packet carries all of the data, not just the part above the limit.
            EXPECT_EQ(body->data, connect.data);
        }
    }
    // The two bytes 01 3F are version 319 and nothing else, so the fields after the version are
    // missing.
    Result<ConnectPacket> cut = readConnectPacket(received(encodePacket(PacketType::Connect, "\x01\x3F", false)));
    EXPECT_FALSE(cut);
}

TEST(WireListenerText, InsideTheRefuseOrRedirectOrAfterIt) {
    const std::string text = "(DESCRIPTION=(ERR=12514))";
    // 0x22 is the user reason, which must come back unchanged beside the text.
    RefusePacket refuse = readRefusePacket(received(encodePacket(PacketType::Refuse, encodeRefusePayload(0x22, 0, text), false)));
    EXPECT_EQ(refuse.userReason, 0x22);
    EXPECT_TRUE(refuse.data.inside);
    EXPECT_EQ(refuse.data.text, text);

    // Only the fixed part: the text comes next, cut to the announced length.
    std::string fixedOnly = encodeRedirectPayload("127.0.0.1").substr(0, 2);
    ListenerText redirect = readRedirectPacket(received(encodePacket(PacketType::Redirect, fixedOnly, false)));
    EXPECT_FALSE(redirect.inside);
    EXPECT_EQ(redirect.length, 9);
    EXPECT_EQ(followingText(received(encodeDataPacket("127.0.0.1 and more", false)), redirect.length), "127.0.0.1");

    // Shorter than its fixed part: read as zeros, never past the end.
    RefusePacket bare = readRefusePacket(received(encodePacket(PacketType::Refuse, "\x01", false)));
    // The single byte is the user reason. The missing length reads as 0, so there is no text to
    // wait for, whereas a short accept or control packet is an error.
    EXPECT_EQ(bare.userReason, 1);
    EXPECT_EQ(bare.data.length, 0);
    EXPECT_FALSE(bare.data.inside);
}

TEST(WireControl, NotificationRoundTripAndShortPackets) {
    ControlPacket message;
    message.command = kControlTypeInbandNotification;
    message.facility = kControlFacilityOra;
    message.error = kErrInbandMessage;
    // The length matches the five bytes of "hello" in rest; the encoder is given both.
    message.length = 5;
    message.rest = "hello";
    Result<ControlPacket> read =
        readControlPacket(received(encodePacket(PacketType::Control, encodeControlPayload(message), false)));
    ASSERT_TRUE(read) << read.error().text;
    EXPECT_EQ(read->facility, kControlFacilityOra);
    EXPECT_EQ(read->error, kErrInbandMessage);
    EXPECT_EQ(read->length, 5u);
    EXPECT_EQ(read->rest, "hello");

    // Only the command is set, since a reset has to be readable without the facility, error and
    // text of a notification.
    ControlPacket reset;
    reset.command = kControlTypeResetOob;
    Result<ControlPacket> resetRead =
        readControlPacket(received(encodePacket(PacketType::Control, encodeControlPayload(reset), false)));
    ASSERT_TRUE(resetRead);
    EXPECT_EQ(resetRead->command, kControlTypeResetOob);

    std::string full = encodeControlPayload(message);
    // One byte is too short for any control packet, and 13 are still too few for a notification,
    // so a readable command alone is not enough.
    for (size_t keep : {size_t{1}, size_t{13}}) {
        SCOPED_TRACE(keep);
        Result<ControlPacket> cut =
            readControlPacket(received(encodePacket(PacketType::Control, full.substr(0, keep), false)));
        ASSERT_FALSE(cut);
        EXPECT_EQ(cut.error().text, "control packet too short");
    }
}

}  // namespace
}  // namespace dw::wire
