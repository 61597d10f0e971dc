#include "export/csv_writer.h"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/short_block.h"
#include "common/whitespace.h"
#include "export/cell_text.h"

namespace dw {
namespace {

// The bytes that make a field quoted wherever they stand.
constexpr std::array<bool, 256> kQuotedAnywhere = [] {
    std::array<bool, 256> table{};
    table[static_cast<unsigned char>(',')] = true;
    table[static_cast<unsigned char>('"')] = true;
    table[static_cast<unsigned char>('\r')] = true;
    table[static_cast<unsigned char>('\n')] = true;
    return table;
}();

constexpr uint64_t repeated(char byte) { return 0x0101010101010101ULL * static_cast<unsigned char>(byte); }

// Non-zero exactly when some byte of `word` is zero.
constexpr uint64_t hasZeroByte(uint64_t word) {
    return (word - 0x0101010101010101ULL) & ~word & 0x8080808080808080ULL;
}

// True when `field` (not empty) begins with a white-space character.
bool startsWithWhitespace(std::string_view field) {
    // An ASCII first byte is white space only in the ASCII set; others are decoded.
    const auto first = static_cast<unsigned char>(field.front());
    if (first < 0x80) return first == ' ' || (first >= '\t' && first <= '\r');
    return leadingWhitespaceLength(field) > 0;
}

#if defined(__SSE2__)
// The bytes of `block` that make a field quoted wherever they stand, one bit each.
unsigned quotedBytes(__m128i block) {
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8(',')), _mm_cmpeq_epi8(block, _mm_set1_epi8('"'))),
                     _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(block, _mm_set1_epi8('\n'))));
    return static_cast<unsigned>(_mm_movemask_epi8(hits));
}

enum class BlockScan { Plain, Quoted, NotScanned };

// Scans a field (neither empty nor "\\.") for the bytes that need quotes
// anywhere, sixteen at a time, handing each block read to `take(offset,
// block)` until one has such a byte. The last block ends with the field (and
// overlaps the one before). A shorter field is read as one block when that
// stays within its page, the bytes past its end masked off; otherwise it is
// not scanned.
template <class Take>
[[gnu::always_inline]] inline BlockScan scanBlocks(std::string_view field, Take take) {
    const char* const bytes = field.data();
    const size_t size = field.size();
    if (size >= 16) {
        size_t at = 0;
        for (; at + 16 <= size; at += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
            if (quotedBytes(block) != 0) return BlockScan::Quoted;
            take(at, block);
        }
        if (at < size) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + size - 16));
            if (quotedBytes(block) != 0) return BlockScan::Quoted;
            take(size - 16, block);
        }
        return BlockScan::Plain;
    }
    if (!blockWithinPage(bytes)) return BlockScan::NotScanned;
    const __m128i block = loadShortBlock(bytes);
    if ((quotedBytes(block) & ((1u << size) - 1)) != 0) return BlockScan::Quoted;
    take(0, block);
    return BlockScan::Plain;
}
#endif

}  // namespace

bool needsQuotes(std::string_view field) {
    if (field.empty()) return false;
    if (field == "\\.") return true;
#if defined(__SSE2__)
    switch (scanBlocks(field, [](size_t, __m128i) {})) {
        case BlockScan::Quoted:
            return true;
        case BlockScan::Plain:
            return startsWithWhitespace(field);
        case BlockScan::NotScanned:
            break;
    }
#endif
    size_t at = 0;
    // Eight bytes at a time: a word holds one of the bytes when its XOR with
    // that byte repeated has a zero byte. The rest one table look-up each.
    for (; at + 8 <= field.size(); at += 8) {
        uint64_t word;
        std::memcpy(&word, field.data() + at, sizeof word);
        if (hasZeroByte(word ^ repeated(',')) | hasZeroByte(word ^ repeated('"')) |
            hasZeroByte(word ^ repeated('\r')) | hasZeroByte(word ^ repeated('\n'))) {
            return true;
        }
    }
    for (; at < field.size(); ++at) {
        if (kQuotedAnywhere[static_cast<unsigned char>(field[at])]) return true;
    }
    return startsWithWhitespace(field);
}

bool CsvWriter::writeField(std::string_view field) {
#if defined(__SSE2__)
    // Each block scanned is stored in the buffer's free room as it is, so a
    // field without quotes is copied by the scan itself. A quoted one is
    // then written over it. The room past the field takes the last block's
    // spare bytes.
    if (!field.empty() && field != "\\.") {
        if (char* const to = out_.room(field.size() + 16)) {
            const BlockScan scan = scanBlocks(field, [to](size_t at, __m128i block) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), block);
            });
            if (scan == BlockScan::Plain && !startsWithWhitespace(field)) {
                out_.commit(field.size());
                return true;
            }
            if (scan != BlockScan::NotScanned) return writeQuoted(field);
        }
    }
#endif
    return needsQuotes(field) ? writeQuoted(field) : out_.append(field);
}

Status CsvWriter::writeRecord(std::span<const std::string> fields) {
    bool written = true;
    for (size_t i = 0; i < fields.size() && written; ++i) {
        written = (i == 0 || out_.appendByte(',')) && writeField(fields[i]);
    }
    return outcome(written && out_.appendByte('\n'));
}

Status CsvWriter::writeRow(std::span<const ColumnValue> row, size_t columns,
                           CellFailures& failures) {
    beginRow(columns, failures);
    for (const ColumnValue& v : row) value(v);
    return endRow();
}

void CsvWriter::timestamp(const TimestampValue& value) {
    if (!openField()) return;
    // Made in the buffer itself where it has the room.
    if (char* at = out_.room(kValueTextRoom)) {
        out_.commit(timestampText(value, at));
        return;
    }
    char room[kValueTextRoom];
    rowWritten_ = out_.append(std::string_view(room, timestampText(value, room)));
}

void CsvWriter::value(const ColumnValue& value) {
    if (openField()) rowWritten_ = writeValue(value, field_ - 1, *failures_);
}

Status CsvWriter::endRow() {
    while (openField()) {
    }
    return outcome(rowWritten_ && out_.appendByte('\n'));
}

bool CsvWriter::writeValue(const ColumnValue& value, size_t column, CellFailures& failures) {
    // A text made for the value is made in the buffer itself where it has
    // the room, and then only counted; text and byte values are copied.
    char local[kValueTextRoom];
    char* const inBuffer = out_.room(kValueTextRoom);
    char* const room = inBuffer ? inBuffer : local;
    const std::optional<CellView> view = viewCellText(value, room);
    if (!view) {
        // No text: the field stays empty and the failure is counted.
        if (failures.count++ == 0) {
            failures.firstColumn = column;
            failures.firstReason = otherValueError(std::get<OtherValue>(value)).text;
        }
        return true;
    }
    if (view->mayNeedQuotes) return writeField(view->text);
    if (inBuffer && view->text.data() == inBuffer) {
        out_.commit(view->text.size());
        return true;
    }
    return out_.append(view->text);
}

bool CsvWriter::writeQuoted(std::string_view field) {
    if (!out_.appendByte('"')) return false;
    // Every double quote is doubled; CR and LF stay exactly as they are.
    for (size_t quote = field.find('"'); quote != std::string_view::npos;
         quote = field.find('"')) {
        if (!out_.append(field.substr(0, quote + 1)) || !out_.appendByte('"')) return false;
        field.remove_prefix(quote + 1);
    }
    return out_.append(field) && out_.appendByte('"');
}

}  // namespace dw
