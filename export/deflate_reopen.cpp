#include "export/deflate_reopen.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace dw::zip {
namespace {

constexpr unsigned kMaxCodeBits = 15;
constexpr unsigned kLiteralLengthSymbols = 288;
constexpr unsigned kDistanceSymbols = 32;
constexpr unsigned kEndOfBlock = 256;
constexpr unsigned kLastLengthSymbol = 285;
constexpr unsigned kLastDistanceSymbol = 29;

// Extra bits after the length symbols 257 to 285 and the distance symbols 0 to 29.
constexpr uint8_t kLengthExtraBits[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                        2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint8_t kDistanceExtraBits[] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                          6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block sends the lengths of its code-length code.
constexpr uint8_t kCodeLengthOrder[] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Reads a stream's bits from the least significant end of each byte. Past the
// end it reads zeros; `overrun` then tells.
class BitReader {
public:
    explicit BitReader(std::string_view bytes)
        : data_(reinterpret_cast<const unsigned char*>(bytes.data())), size_(bytes.size()) {}

    // Keeps at least 56 bits at hand.
    void refill() {
        if (next_ + 8 <= size_) {
            uint64_t word;
            std::memcpy(&word, data_ + next_, sizeof word);
            if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
            bits_ |= word << count_;
            next_ += (63 - count_) >> 3;
            count_ |= 56;
            return;
        }
        while (count_ <= 56) {
            const uint64_t byte = next_ < size_ ? data_[next_] : 0;
            bits_ |= byte << count_;
            ++next_;
            count_ += 8;
        }
    }

    uint32_t peek(unsigned n) const { return static_cast<uint32_t>(bits_ & ((uint64_t{1} << n) - 1)); }
    void skip(unsigned n) {
        bits_ >>= n;
        count_ -= n;
    }
    uint32_t take(unsigned n) {
        const uint32_t value = peek(n);
        skip(n);
        return value;
    }

    size_t bitPosition() const { return next_ * 8 - count_; }
    bool overrun() const { return bitPosition() > size_ * 8; }
    // Far enough past the end that no valid code can still be decoding.
    bool runaway() const { return next_ > size_ + 16; }

    void alignToByte() { skip(count_ & 7); }
    // After alignToByte: continues `bytes` bytes further on. False past the end.
    bool jumpBytes(size_t bytes) {
        const size_t at = next_ - count_ / 8;
        if (at > size_ || bytes > size_ - at) return false;
        next_ = at + bytes;
        bits_ = 0;
        count_ = 0;
        return true;
    }

private:
    const unsigned char* data_;
    size_t size_;
    size_t next_ = 0;      // the next byte to load
    uint64_t bits_ = 0;    // loaded, not yet read
    unsigned count_ = 0;   // how many bits_ holds
};

// A canonical Huffman code as a table indexed by the next `bits` input bits:
// each entry is the symbol times 16 plus its code's length; 0 where no code
// begins with those bits.
class HuffmanTable {
public:
    bool build(const uint8_t* lengths, unsigned symbols) {
        std::array<unsigned, kMaxCodeBits + 1> count{};
        unsigned longest = 1;
        for (unsigned s = 0; s < symbols; ++s) {
            ++count[lengths[s]];
            if (lengths[s] > longest) longest = lengths[s];
        }
        count[0] = 0;
        // More codes of a length than the lengths before leave room for: no code.
        int left = 1;
        for (unsigned length = 1; length <= kMaxCodeBits; ++length) {
            left = left * 2 - static_cast<int>(count[length]);
            if (left < 0) return false;
        }
        std::array<unsigned, kMaxCodeBits + 2> nextCode{};
        unsigned code = 0;
        for (unsigned length = 1; length <= kMaxCodeBits; ++length) {
            code = (code + count[length - 1]) << 1;
            nextCode[length] = code;
        }
        bits_ = longest;
        entries_.assign(size_t{1} << longest, 0);
        for (unsigned s = 0; s < symbols; ++s) {
            const unsigned length = lengths[s];
            if (length == 0) continue;
            const unsigned reversed = reverse(nextCode[length]++, length);
            const auto entry = static_cast<uint16_t>(s << 4 | length);
            for (size_t at = reversed; at < entries_.size(); at += size_t{1} << length) entries_[at] = entry;
        }
        return true;
    }

    // The next symbol, or nullopt where no code matches. Needs `bits` bits at hand.
    std::optional<unsigned> decode(BitReader& in) const {
        const uint16_t entry = entries_[in.peek(bits_)];
        if (entry == 0) return std::nullopt;
        in.skip(entry & 15);
        return entry >> 4;
    }

private:
    static unsigned reverse(unsigned code, unsigned length) {
        unsigned reversed = 0;
        for (unsigned i = 0; i < length; ++i, code >>= 1) reversed = reversed << 1 | (code & 1);
        return reversed;
    }

    unsigned bits_ = 1;
    std::vector<uint16_t> entries_;
};

struct FixedTables {
    HuffmanTable literalLength;
    HuffmanTable distance;

    FixedTables() {
        std::array<uint8_t, kLiteralLengthSymbols> lengths{};
        for (unsigned s = 0; s < kLiteralLengthSymbols; ++s) {
            lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        }
        literalLength.build(lengths.data(), kLiteralLengthSymbols);
        std::array<uint8_t, kDistanceSymbols> distances;
        distances.fill(5);
        distance.build(distances.data(), kDistanceSymbols);
    }
};

// Reads a dynamic block's header: its two codes, sent as code lengths that are
// themselves sent in a third code.
bool readDynamicCodes(BitReader& in, HuffmanTable& literalLength, HuffmanTable& distance) {
    in.refill();
    const unsigned literalCodes = in.take(5) + 257;
    const unsigned distanceCodes = in.take(5) + 1;
    const unsigned codeLengthCodes = in.take(4) + 4;
    if (literalCodes > 286 || distanceCodes > 30) return false;
    std::array<uint8_t, 19> codeLengthLengths{};
    for (unsigned i = 0; i < codeLengthCodes; ++i) {
        in.refill();
        codeLengthLengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(in.take(3));
    }
    HuffmanTable codeLengths;
    if (!codeLengths.build(codeLengthLengths.data(), 19)) return false;

    std::array<uint8_t, kLiteralLengthSymbols + kDistanceSymbols> lengths{};
    const unsigned total = literalCodes + distanceCodes;
    unsigned at = 0;
    while (at < total) {
        in.refill();
        if (in.runaway()) return false;
        const std::optional<unsigned> symbol = codeLengths.decode(in);
        if (!symbol) return false;
        if (*symbol < 16) {
            lengths[at++] = static_cast<uint8_t>(*symbol);
            continue;
        }
        uint8_t repeated = 0;
        unsigned times = 0;
        if (*symbol == 16) {
            if (at == 0) return false;
            repeated = lengths[at - 1];
            times = 3 + in.take(2);
        } else if (*symbol == 17) {
            times = 3 + in.take(3);
        } else {
            times = 11 + in.take(7);
        }
        if (times > total - at) return false;
        for (; times > 0; --times) lengths[at++] = repeated;
    }
    if (lengths[kEndOfBlock] == 0) return false;
    return literalLength.build(lengths.data(), literalCodes) &&
           distance.build(lengths.data() + literalCodes, distanceCodes);
}

// Reads a Huffman block's codes up to its end-of-block code.
bool skipCodes(BitReader& in, const HuffmanTable& literalLength, const HuffmanTable& distance) {
    for (;;) {
        // 56 bits hold a length code with its extra bits and a distance code
        // with its extra bits: 15 + 5 + 15 + 13.
        in.refill();
        if (in.runaway()) return false;
        const std::optional<unsigned> symbol = literalLength.decode(in);
        if (!symbol) return false;
        if (*symbol < kEndOfBlock) continue;
        if (*symbol == kEndOfBlock) return true;
        if (*symbol > kLastLengthSymbol) return false;
        in.skip(kLengthExtraBits[*symbol - 257]);
        const std::optional<unsigned> distanceSymbol = distance.decode(in);
        if (!distanceSymbol || *distanceSymbol > kLastDistanceSymbol) return false;
        in.skip(kDistanceExtraBits[*distanceSymbol]);
    }
}

struct FinalBlock {
    size_t headerBit;   // where its header starts, with the final-block mark
    size_t endBit;      // just past its last bit
};

std::optional<FinalBlock> findFinalBlock(std::string_view stream) {
    static const FixedTables fixed;
    BitReader in(stream);
    HuffmanTable literalLength;
    HuffmanTable distance;
    for (;;) {
        in.refill();
        const size_t headerBit = in.bitPosition();
        const bool final = in.take(1) == 1;
        bool read = false;
        switch (in.take(2)) {
            case 0: {  // stored: LEN and its complement, then LEN bytes as they are
                in.alignToByte();
                in.refill();
                const uint32_t length = in.take(16);
                const uint32_t complement = in.take(16);
                read = (length ^ complement) == 0xFFFF && in.jumpBytes(length);
                break;
            }
            case 1:
                read = skipCodes(in, fixed.literalLength, fixed.distance);
                break;
            case 2:
                read = readDynamicCodes(in, literalLength, distance) && skipCodes(in, literalLength, distance);
                break;
            default:
                break;
        }
        if (!read || in.overrun()) return std::nullopt;
        if (final) return FinalBlock{headerBit, in.bitPosition()};
    }
}

}  // namespace

bool reopenDeflateStream(std::string& stream) {
    const std::optional<FinalBlock> last = findFinalBlock(stream);
    // The final block must end within the last byte: bytes after it would be lost.
    if (!last || (last->endBit + 7) / 8 != stream.size()) return false;
    stream[last->headerBit / 8] = static_cast<char>(stream[last->headerBit / 8] & ~(1 << (last->headerBit % 8)));
    if (last->endBit % 8 != 0) {
        // The bits after the block's end become the empty stored block's header.
        stream.back() = static_cast<char>(stream.back() & ((1 << (last->endBit % 8)) - 1));
    }
    // Its header (three zero bits: not final, stored) and then the byte boundary.
    stream.resize((last->endBit + 3 + 7) / 8, '\0');
    stream.append("\x00\x00\xff\xff", 4);  // LEN 0 and its complement
    return true;
}

}  // namespace dw::zip
