#include "database/ttc/messages/data_types_message.h"

namespace dw::ttc {
namespace {

// (data type, converted data type, representation).
struct TypeEntry {
    uint16_t type;
    uint16_t converted;
    uint8_t representation;
};

// Every type the client can receive, in the order the vendor's drivers list
// them; all travel in their universal or Oracle form, a few are converted by
// the server.
constexpr TypeEntry kTypes[] = {
    {1, 1, 1}, {2, 2, 10}, {8, 8, 1}, {12, 12, 10}, {23, 23, 1}, {24, 24, 1}, {25, 25, 1},
    {26, 26, 1}, {27, 27, 10}, {28, 28, 1}, {29, 29, 1}, {30, 30, 1}, {31, 31, 1}, {32, 32, 1},
    {33, 33, 1}, {10, 10, 1}, {11, 11, 1}, {40, 40, 1}, {41, 41, 1}, {117, 117, 1},
    {120, 120, 1}, {290, 290, 1}, {291, 291, 1}, {292, 292, 1}, {293, 293, 1}, {294, 294, 1},
    {298, 298, 1}, {299, 299, 1}, {300, 300, 1}, {301, 301, 1}, {302, 302, 1}, {303, 303, 1},
    {304, 304, 1}, {305, 305, 1}, {306, 306, 1}, {307, 307, 1}, {308, 308, 1}, {309, 309, 1},
    {310, 310, 1}, {311, 311, 1}, {312, 312, 1}, {313, 313, 1}, {315, 315, 1}, {316, 316, 1},
    {317, 317, 1}, {318, 318, 1}, {319, 319, 1}, {320, 320, 1}, {321, 321, 1}, {322, 322, 1},
    {323, 323, 1}, {327, 327, 1}, {328, 328, 1}, {329, 329, 1}, {331, 331, 1}, {333, 333, 1},
    {334, 334, 1}, {335, 335, 1}, {336, 336, 1}, {337, 337, 1}, {338, 338, 1}, {339, 339, 1},
    {340, 340, 1}, {341, 341, 1}, {342, 342, 1}, {343, 343, 1}, {344, 344, 1}, {345, 345, 1},
    {346, 346, 1}, {348, 348, 1}, {349, 349, 1}, {354, 354, 1}, {355, 355, 1}, {359, 359, 1},
    {363, 363, 1}, {380, 380, 1}, {381, 381, 1}, {382, 382, 1}, {383, 383, 1}, {384, 384, 1},
    {385, 385, 1}, {386, 386, 1}, {387, 387, 1}, {388, 388, 1}, {389, 389, 1}, {390, 390, 1},
    {391, 391, 1}, {393, 393, 1}, {394, 394, 1}, {395, 395, 1}, {396, 396, 1}, {397, 397, 1},
    {398, 398, 1}, {399, 399, 1}, {400, 400, 1}, {401, 401, 1}, {404, 404, 1}, {405, 405, 1},
    {406, 406, 1}, {407, 407, 1}, {413, 413, 1}, {414, 414, 1}, {415, 415, 1}, {416, 416, 1},
    {417, 417, 1}, {418, 418, 1}, {419, 419, 1}, {420, 420, 1}, {421, 421, 1}, {422, 422, 1},
    {423, 423, 1}, {424, 424, 1}, {425, 425, 1}, {426, 426, 1}, {427, 427, 1}, {429, 429, 1},
    {430, 430, 1}, {431, 431, 1}, {432, 432, 1}, {433, 433, 1}, {449, 449, 1}, {450, 450, 1},
    {454, 454, 1}, {455, 455, 1}, {456, 456, 1}, {457, 457, 1}, {458, 458, 1}, {459, 459, 1},
    {460, 460, 1}, {461, 461, 1}, {462, 462, 1}, {463, 463, 1}, {466, 466, 1}, {467, 467, 1},
    {468, 468, 1}, {469, 469, 1}, {470, 470, 1}, {471, 471, 1}, {472, 472, 1}, {473, 473, 1},
    {474, 474, 1}, {475, 475, 1}, {476, 476, 1}, {477, 477, 1}, {478, 478, 1}, {479, 479, 1},
    {480, 480, 1}, {481, 481, 1}, {482, 482, 1}, {483, 483, 1}, {484, 484, 1}, {485, 485, 1},
    {486, 486, 1}, {490, 490, 1}, {491, 491, 1}, {492, 492, 1}, {493, 493, 1}, {494, 494, 1},
    {495, 495, 1}, {496, 496, 1}, {498, 498, 1}, {499, 499, 1}, {500, 500, 1}, {501, 501, 1},
    {502, 502, 1}, {509, 509, 1}, {510, 510, 1}, {513, 513, 1}, {514, 514, 1}, {516, 516, 1},
    {517, 517, 1}, {518, 518, 1}, {519, 519, 1}, {520, 520, 1}, {521, 521, 1}, {522, 522, 1},
    {523, 523, 1}, {524, 524, 1}, {525, 525, 1}, {526, 526, 1}, {527, 527, 1}, {528, 528, 1},
    {529, 529, 1}, {530, 530, 1}, {531, 531, 1}, {532, 532, 1}, {533, 533, 1}, {534, 534, 1},
    {535, 535, 1}, {536, 536, 1}, {537, 537, 1}, {538, 538, 1}, {539, 539, 1}, {540, 540, 1},
    {541, 541, 1}, {542, 542, 1}, {543, 543, 1}, {560, 560, 1}, {565, 565, 1}, {572, 572, 1},
    {573, 573, 1}, {574, 574, 1}, {575, 575, 1}, {576, 576, 1}, {578, 578, 1}, {563, 563, 1},
    {564, 564, 1}, {579, 579, 1}, {580, 580, 1}, {581, 581, 1}, {582, 582, 1}, {583, 583, 1},
    {584, 584, 1}, {585, 585, 1}, {3, 2, 10}, {4, 2, 10}, {5, 1, 1}, {6, 2, 10}, {7, 2, 10},
    {9, 1, 1}, {15, 1, 1}, {39, 39, 1}, {68, 2, 10}, {91, 2, 10}, {94, 1, 1}, {95, 23, 1},
    {96, 96, 1}, {97, 96, 1}, {100, 100, 1}, {101, 101, 1}, {102, 102, 1}, {104, 11, 1}, {106, 106, 1}, {108, 109, 1},
    {109, 109, 1}, {110, 111, 1}, {111, 111, 1}, {112, 112, 1}, {113, 113, 1}, {114, 114, 1},
    {115, 115, 1}, {116, 102, 1}, {119, 119, 1}, {198, 198, 1}, {146, 146, 1}, {152, 2, 10},
    {153, 2, 10}, {154, 2, 10}, {155, 1, 1}, {156, 12, 10}, {172, 2, 10}, {178, 178, 1},
    {179, 179, 1}, {180, 180, 1}, {181, 181, 1}, {182, 182, 1}, {183, 183, 1},
    {184, 12, 10}, {185, 185, 1}, {186, 186, 1}, {187, 187, 1},
    {188, 188, 1}, {189, 189, 1}, {190, 190, 1}, {195, 112, 1}, {196, 113, 1}, {197, 114, 1},
    {208, 208, 1}, {231, 231, 1}, {232, 231, 1}, {233, 233, 1}, {241, 109, 1}, {252, 252, 1}, {590, 590, 1},
    {591, 591, 1}, {592, 592, 1}, {613, 613, 1}, {614, 614, 1}, {615, 615, 1}, {616, 616, 1},
    {611, 611, 1}, {612, 612, 1}, {593, 593, 1}, {594, 594, 1}, {595, 595, 1}, {596, 596, 1},
    {597, 597, 1}, {598, 598, 1}, {599, 599, 1}, {600, 600, 1}, {601, 601, 1}, {602, 602, 1},
    {603, 603, 1}, {604, 604, 1}, {605, 605, 1}, {622, 622, 1}, {623, 623, 1}, {624, 624, 1},
    {625, 625, 1}, {626, 626, 1}, {627, 627, 1}, {628, 628, 1}, {629, 629, 1}, {630, 630, 1},
    {631, 631, 1}, {632, 632, 1}, {637, 637, 1}, {638, 638, 1}, {636, 636, 1}, {639, 639, 1},
    {663, 663, 1}, {640, 640, 1}, {652, 652, 1}, {646, 646, 1}, {647, 647, 1}, {127, 127, 1},
};

// Generous cap on the entries of the server's answer.
constexpr size_t kMaxAnswerEntries = 4096;

class DataTypesReply final : public ReplyHandler {
public:
    Capabilities& caps;
    explicit DataTypesReply(Capabilities& c) : caps(c) {}

    Handled handle(uint8_t type, ReadBuffer& in, CallOutcome&) override {
        if (type != kMsgDataTypes) return Handled::No;
        if (caps.timeZonesExchanged()) readDatabaseZone(in);
        for (size_t i = 0;; ++i) {
            if (i > kMaxAnswerEntries) {
                in.failProtocol("data types answer too long");
                break;
            }
            uint16_t dataType = in.readU16BE();
            if (dataType == 0 || in.failed()) break;
            uint16_t converted = in.readU16BE();
            if (converted != 0) in.skip(4);
        }
        return Handled::Final;
    }

private:
    void readDatabaseZone(ReadBuffer& in) {
        std::string zone = in.readBytes(kTimeZoneIntervalSize);
        if (in.failed()) return;
        auto hours = static_cast<uint8_t>(zone[4]);
        auto minutes = static_cast<uint8_t>(zone[5]);
        if (hours > kTimeZoneRegionThreshold) {
            // A region: its id in the low half of the day count (bytes 2 and 3).
            caps.databaseZoneIsRegion = true;
            int regionId = (static_cast<uint8_t>(zone[2]) << 8) | static_cast<uint8_t>(zone[3]);
            if (regionId != 0) caps.databaseZoneRegionId = regionId;
            return;
        }
        int32_t offset = (int32_t{hours} - kDurationOffset) * 3600 + (int32_t{minutes} - kDurationOffset) * 60;
        if (offset < -24 * 3600 || offset > 24 * 3600) {
            in.failProtocol("database time zone out of range");
            return;
        }
        caps.databaseZoneOffsetSeconds = offset;
    }
};

// The client's UTC offset as the 11-byte interval of the data types exchange.
void writeClientZone(WriteBuffer& out, int32_t offsetSeconds) {
    int32_t minutes = offsetSeconds / 60;
    out.writeU32BE(kDurationMid);
    out.writeU8(static_cast<uint8_t>(minutes / 60 + kDurationOffset));
    out.writeU8(static_cast<uint8_t>(minutes % 60 + kDurationOffset));
    out.writeU8(0x80);
    out.writeU32BE(0);
}

}  // namespace

Status negotiateDataTypes(Channel& channel, int32_t clientOffsetSeconds) {
    Capabilities& caps = channel.caps();
    WriteBuffer out;
    out.writeU8(kMsgDataTypes);
    out.writeU16LE(caps.clientCharsetId);
    out.writeU16LE(caps.clientCharsetId);
    out.writeU8(kEncodingMultiByte | kEncodingConvLength);
    out.writeBytesWithLength(std::string_view(reinterpret_cast<const char*>(caps.compile.data()),
                                              caps.compile.size()));
    out.writeBytesWithLength(std::string_view(reinterpret_cast<const char*>(caps.runtime.data()),
                                              caps.runtime.size()));
    if (caps.timeZonesExchanged()) writeClientZone(out, clientOffsetSeconds);
    for (const TypeEntry& entry : kTypes) {
        out.writeU16BE(entry.type);
        out.writeU16BE(entry.converted);
        out.writeU16BE(entry.representation);
        out.writeU16BE(0);
    }
    out.writeU16BE(0);
    if (Status s = channel.send(out); !s) return s;
    DataTypesReply reply(caps);
    Result<CallOutcome> outcome = readReply(channel, reply);
    if (!outcome) return outcome.takeError();
    if (outcome->error) return fromServer(*outcome->error);
    return {};
}

std::vector<std::pair<uint16_t, uint16_t>> listedDataTypes() {
    std::vector<std::pair<uint16_t, uint16_t>> list;
    for (const TypeEntry& entry : kTypes) list.emplace_back(entry.type, entry.converted);
    return list;
}

}  // namespace dw::ttc
