/*
 * Agrees with the server, in one round trip, on character set, capabilities and the form each data
 * type travels in. One message is built from the channel's capabilities and a constant type table,
 * sent, and answered through a reply handler. The handler works on the channel's own Capabilities
 * by reference, so the database time zone it reads is stored there and not returned. Writer and
 * reader ask the same capabilities whether time zones are exchanged; if they disagreed, the bytes
 * that follow would be misread. The types in the answer are read past and not stored.
 */
#include "database/ttc/messages/data_types_message.h"

#include "database/types/column_description.h"

namespace dw::ttc {
namespace {

// (data type, converted data type, representation).
struct TypeEntry {
    uint16_t type;
    // The type asked for in place of `type`, equal to it where nothing is converted: {5, kVarchar,
    // kU} asks for type 5 as kVarchar, {25, 25, kU} leaves 25 as it is.
    uint16_t converted;
    // One byte is enough here, but the message carries it as a 16-bit field.
    uint8_t representation;
};

using namespace oracle_type;  // the types the client reads, by name

// The representations, short so that the table stays a table.
constexpr uint8_t kU = wire::kTypeRepUniversal;
constexpr uint8_t kO = wire::kTypeRepOracle;

// Every type the client can receive, in the order the vendor's drivers list
// them; all travel in their universal or Oracle form, a few are converted by
// the server.
constexpr TypeEntry kTypes[] = {
    {kVarchar, kVarchar, kU}, {kNumber, kNumber, kO}, {kLong, kLong, kU}, {kDate, kDate, kO}, {kRaw, kRaw, kU},
    {kLongRaw, kLongRaw, kU}, {25, 25, kU}, {26, 26, kU}, {27, 27, kO}, {28, 28, kU}, {29, 29, kU},
    {30, 30, kU}, {31, 31, kU}, {32, 32, kU}, {33, 33, kU}, {10, 10, kU}, {kRowId, kRowId, kU}, {40, 40, kU},
    {41, 41, kU}, {117, 117, kU}, {120, 120, kU}, {290, 290, kU}, {291, 291, kU}, {292, 292, kU},
    {293, 293, kU}, {294, 294, kU}, {298, 298, kU}, {299, 299, kU}, {300, 300, kU}, {301, 301, kU},
    {302, 302, kU}, {303, 303, kU}, {304, 304, kU}, {305, 305, kU}, {306, 306, kU}, {307, 307, kU},
    {308, 308, kU}, {309, 309, kU}, {310, 310, kU}, {311, 311, kU}, {312, 312, kU}, {313, 313, kU},
    {315, 315, kU}, {316, 316, kU}, {317, 317, kU}, {318, 318, kU}, {319, 319, kU}, {320, 320, kU},
    {321, 321, kU}, {322, 322, kU}, {323, 323, kU}, {327, 327, kU}, {328, 328, kU}, {329, 329, kU},
    {331, 331, kU}, {333, 333, kU}, {334, 334, kU}, {335, 335, kU}, {336, 336, kU}, {337, 337, kU},
    {338, 338, kU}, {339, 339, kU}, {340, 340, kU}, {341, 341, kU}, {342, 342, kU}, {343, 343, kU},
    {344, 344, kU}, {345, 345, kU}, {346, 346, kU}, {348, 348, kU}, {349, 349, kU}, {354, 354, kU},
    {355, 355, kU}, {359, 359, kU}, {363, 363, kU}, {380, 380, kU}, {381, 381, kU}, {382, 382, kU},
    {383, 383, kU}, {384, 384, kU}, {385, 385, kU}, {386, 386, kU}, {387, 387, kU}, {388, 388, kU},
    {389, 389, kU}, {390, 390, kU}, {391, 391, kU}, {393, 393, kU}, {394, 394, kU}, {395, 395, kU},
    {396, 396, kU}, {397, 397, kU}, {398, 398, kU}, {399, 399, kU}, {400, 400, kU}, {401, 401, kU},
    {404, 404, kU}, {405, 405, kU}, {406, 406, kU}, {407, 407, kU}, {413, 413, kU}, {414, 414, kU},
    {415, 415, kU}, {416, 416, kU}, {417, 417, kU}, {418, 418, kU}, {419, 419, kU}, {420, 420, kU},
    {421, 421, kU}, {422, 422, kU}, {423, 423, kU}, {424, 424, kU}, {425, 425, kU}, {426, 426, kU},
    {427, 427, kU}, {429, 429, kU}, {430, 430, kU}, {431, 431, kU}, {432, 432, kU}, {433, 433, kU},
    {449, 449, kU}, {450, 450, kU}, {454, 454, kU}, {455, 455, kU}, {456, 456, kU}, {457, 457, kU},
    {458, 458, kU}, {459, 459, kU}, {460, 460, kU}, {461, 461, kU}, {462, 462, kU}, {463, 463, kU},
    {466, 466, kU}, {467, 467, kU}, {468, 468, kU}, {469, 469, kU}, {470, 470, kU}, {471, 471, kU},
    {472, 472, kU}, {473, 473, kU}, {474, 474, kU}, {475, 475, kU}, {476, 476, kU}, {477, 477, kU},
    {478, 478, kU}, {479, 479, kU}, {480, 480, kU}, {481, 481, kU}, {482, 482, kU}, {483, 483, kU},
    {484, 484, kU}, {485, 485, kU}, {486, 486, kU}, {490, 490, kU}, {491, 491, kU}, {492, 492, kU},
    {493, 493, kU}, {494, 494, kU}, {495, 495, kU}, {496, 496, kU}, {498, 498, kU}, {499, 499, kU},
    {500, 500, kU}, {501, 501, kU}, {502, 502, kU}, {509, 509, kU}, {510, 510, kU}, {513, 513, kU},
    {514, 514, kU}, {516, 516, kU}, {517, 517, kU}, {518, 518, kU}, {519, 519, kU}, {520, 520, kU},
    {521, 521, kU}, {522, 522, kU}, {523, 523, kU}, {524, 524, kU}, {525, 525, kU}, {526, 526, kU},
    {527, 527, kU}, {528, 528, kU}, {529, 529, kU}, {530, 530, kU}, {531, 531, kU}, {532, 532, kU},
    {533, 533, kU}, {534, 534, kU}, {535, 535, kU}, {536, 536, kU}, {537, 537, kU}, {538, 538, kU},
    {539, 539, kU}, {540, 540, kU}, {541, 541, kU}, {542, 542, kU}, {543, 543, kU}, {560, 560, kU},
    {565, 565, kU}, {572, 572, kU}, {573, 573, kU}, {574, 574, kU}, {575, 575, kU}, {576, 576, kU},
    {578, 578, kU}, {563, 563, kU}, {564, 564, kU}, {579, 579, kU}, {580, 580, kU}, {581, 581, kU},
    {582, 582, kU}, {583, 583, kU}, {584, 584, kU}, {585, 585, kU}, {3, kNumber, kO}, {4, kNumber, kO},
    {5, kVarchar, kU}, {6, kNumber, kO}, {7, kNumber, kO}, {9, kVarchar, kU}, {15, kVarchar, kU}, {39, 39, kU},
    {68, kNumber, kO}, {91, kNumber, kO}, {94, kVarchar, kU}, {95, kRaw, kU}, {kChar, kChar, kU},
    {97, kChar, kU}, {kBinaryFloat, kBinaryFloat, kU}, {kBinaryDouble, kBinaryDouble, kU},
    {kCursor, kCursor, kU}, {104, kRowId, kU}, {106, 106, kU}, {108, kObject, kU}, {kObject, kObject, kU},
    {110, 111, kU}, {111, 111, kU}, {kClob, kClob, kU}, {kBlob, kBlob, kU}, {kBfile, kBfile, kU},
    {115, 115, kU}, {116, kCursor, kU}, {kJson, kJson, kU}, {198, 198, kU}, {146, 146, kU}, {152, kNumber, kO},
    {153, kNumber, kO}, {154, kNumber, kO}, {155, kVarchar, kU}, {156, kDate, kO}, {172, kNumber, kO},
    {178, 178, kU}, {179, 179, kU}, {kTimestamp, kTimestamp, kU}, {kTimestampTz, kTimestampTz, kU},
    {kIntervalYearToMonth, kIntervalYearToMonth, kU}, {kIntervalDayToSecond, kIntervalDayToSecond, kU},
    {184, kDate, kO}, {185, 185, kU}, {186, 186, kU}, {kTimestampExternal, kTimestampExternal, kU},
    {kTimestampTzExternal, kTimestampTzExternal, kU}, {189, 189, kU}, {190, 190, kU}, {195, kClob, kU},
    {196, kBlob, kU}, {197, kBfile, kU}, {kUrowId, kUrowId, kU}, {kTimestampLtz, kTimestampLtz, kU},
    {kTimestampLtzExternal, kTimestampLtz, kU}, {233, 233, kU}, {241, kObject, kU}, {kBoolean, kBoolean, kU},
    {590, 590, kU}, {591, 591, kU}, {592, 592, kU}, {613, 613, kU}, {614, 614, kU}, {615, 615, kU},
    {616, 616, kU}, {611, 611, kU}, {612, 612, kU}, {593, 593, kU}, {594, 594, kU}, {595, 595, kU},
    {596, 596, kU}, {597, 597, kU}, {598, 598, kU}, {599, 599, kU}, {600, 600, kU}, {601, 601, kU},
    {602, 602, kU}, {603, 603, kU}, {604, 604, kU}, {605, 605, kU}, {622, 622, kU}, {623, 623, kU},
    {624, 624, kU}, {625, 625, kU}, {626, 626, kU}, {627, 627, kU}, {628, 628, kU}, {629, 629, kU},
    {630, 630, kU}, {631, 631, kU}, {632, 632, kU}, {637, 637, kU}, {638, 638, kU}, {636, 636, kU},
    {639, 639, kU}, {663, 663, kU}, {640, 640, kU}, {652, 652, kU}, {646, 646, kU}, {647, 647, kU},
    {kVector, kVector, kU},
};

// Generous cap on the entries of the server's answer.
constexpr size_t kMaxAnswerEntries = 4096;

// Keeps a reference to the capabilities it fills, so they must outlive it; in negotiateDataTypes
// they belong to the channel.
class DataTypesReply final : public ReplyHandler {
public:
    Capabilities& caps;
    explicit DataTypesReply(Capabilities& c) : caps(c) {}

    // Takes just the data types message and answers No to other types. It has no error result of
    // its own: an overlong answer or a bad zone is recorded in the buffer with failProtocol, and
    // Final is returned all the same.
    Handled handle(uint8_t type, wire::ReadBuffer& in, CallOutcome&) override {
        if (type != wire::kMsgDataTypes) return Handled::No;
        // The zone stands before the type list and has to be consumed first, or its bytes would be
        // taken for type entries.
        if (caps.timeZonesExchanged()) readDatabaseZone(in);
        for (size_t i = 0;; ++i) {
            // Bounds an answer that does not send its closing zero; the loop has no other limit of
            // its own.
            if (i > kMaxAnswerEntries) {
                in.failProtocol("data types answer too long");
                break;
            }
            uint16_t dataType = in.readU16BE();
            // A zero type ends the list. The failure test is needed as well, because the value of
            // a failed read means nothing.
            if (dataType == 0 || in.failed()) break;
            uint16_t converted = in.readU16BE();
            // Entries come in two sizes. With a converted type four more bytes follow, 2 + 2 + 4 =
            // 8 in all; with a zero there the entry ends after 4. Skipping in the wrong case would
            // put the later entries out of step.
            if (converted != 0) in.skip(4);
        }
        return Handled::Final;
    }

private:
    // Decodes the interval as a region id or as a fixed offset, told apart by the hour byte. Each
    // form leaves the fields of the other as they were.
    void readDatabaseZone(wire::ReadBuffer& in) {
        std::string zone = in.readBytes(wire::kTimeZoneIntervalSize);
        // The indexes below need the full interval, so nothing is looked at after a failed read.
        if (in.failed()) return;
        // Goes through uint8_t because plain char may be signed, and a byte of 0x80 or more would
        // then turn negative.
        auto hours = static_cast<uint8_t>(zone[4]);
        auto minutes = static_cast<uint8_t>(zone[5]);
        if (hours > wire::kTimeZoneRegionThreshold) {
            // A region: its id in the low half of the day count (bytes 2 and 3).
            caps.databaseZoneIsRegion = true;
            // High byte first: 0x01 and 0x2C give 1 * 256 + 44 = 300.
            int regionId = (static_cast<uint8_t>(zone[2]) << 8) | static_cast<uint8_t>(zone[3]);
            // A zero id is not stored: the region flag stays set and the id keeps its earlier
            // value.
            if (regionId != 0) caps.databaseZoneRegionId = regionId;
            return;
        }
        // Both bytes are biased by kDurationOffset, so that negative parts fit an unsigned byte.
        // An hour byte 5 above the bias and a minute byte 30 above it give 5 * 3600 + 30 * 60 =
        // 19800 seconds; 3 and 30 below it give -12600.
        int32_t offset = (int32_t{hours} - wire::kDurationOffset) * 3600 + (int32_t{minutes} - wire::kDurationOffset) * 60;
        // One day either way is accepted, both ends included. Anything beyond fails the read and
        // leaves the stored offset untouched.
        if (offset < -24 * 3600 || offset > 24 * 3600) {
            in.failProtocol("database time zone out of range");
            return;
        }
        caps.databaseZoneOffsetSeconds = offset;
    }
};

// The client's UTC offset as the 11-byte interval of the data types exchange.
void writeClientZone(wire::WriteBuffer& out, int32_t offsetSeconds) {
    // Odd seconds are dropped. Division and remainder both truncate toward zero, so hours and
    // minutes get the same sign: -12600 seconds are -210 minutes, which gives -3 hours and -30
    // minutes before the bias is added.
    int32_t minutes = offsetSeconds / 60;
    // The widths add up to 4 + 1 + 1 + 1 + 4 = 11 bytes, which puts the hour at index 4 and the
    // minute at index 5, where readDatabaseZone looks for them.
    out.writeU32BE(wire::kDurationMid);
    out.writeU8(static_cast<uint8_t>(minutes / 60 + wire::kDurationOffset));
    out.writeU8(static_cast<uint8_t>(minutes % 60 + wire::kDurationOffset));
    out.writeU8(0x80);
    out.writeU32BE(0);
}

}  // namespace

// The fields have no tags, so their order and widths must stay as they are. A failed send, an
// unreadable reply and an error sent by the server each come back as the Status.
Status negotiateDataTypes(Channel& channel, int32_t clientOffsetSeconds) {
    Capabilities& caps = channel.caps();
    wire::WriteBuffer out;
    out.writeU8(wire::kMsgDataTypes);
    // The character set id goes out twice, low byte first, unlike the type entries below, which
    // are high byte first.
    out.writeU16LE(caps.clientCharsetId);
    out.writeU16LE(caps.clientCharsetId);
    out.writeU8(wire::kEncodingMultiByte | wire::kEncodingConvLength);
    out.writeBytesWithLength(std::string_view(reinterpret_cast<const char*>(caps.compile.data()),
                                              caps.compile.size()));
    out.writeBytesWithLength(std::string_view(reinterpret_cast<const char*>(caps.runtime.data()),
                                              caps.runtime.size()));
    if (caps.timeZonesExchanged()) writeClientZone(out, clientOffsetSeconds);
    // An entry is four 16-bit fields, 8 bytes in all, the last one zero: {5, kVarchar, kU} goes
    // out as 5, kVarchar, kU, 0.
    for (const TypeEntry& entry : kTypes) {
        out.writeU16BE(entry.type);
        out.writeU16BE(entry.converted);
        out.writeU16BE(entry.representation);
        out.writeU16BE(0);
    }
    // A zero in the place of the next type closes the list, so no row of kTypes may have type 0.
    out.writeU16BE(0);
    if (Status s = channel.send(out); !s) return s;
    DataTypesReply reply(caps);
    Result<CallOutcome> outcome = readReply(channel, reply);
    if (!outcome) return outcome.takeError();
    // A reply that was read without trouble can still carry a server error, so success is known
    // only after this test.
    if (outcome->error) return fromServer(*outcome->error);
    return {};
}

// Builds a new vector on each call and leaves the representation out.
std::vector<std::pair<uint16_t, uint16_t>> listedDataTypes() {
    std::vector<std::pair<uint16_t, uint16_t>> list;
    for (const TypeEntry& entry : kTypes) list.emplace_back(entry.type, entry.converted);
    return list;
}

}  // namespace dw::ttc
