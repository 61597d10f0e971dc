/*
 * Writes text to standard output and measures the columns it fills on a console. Text for a file
 * or pipe passes through untouched; text for a console first goes through one LineClearing, which
 * carries the cursor column and the line's shown width from call to call. That tracking and
 * displayWidth both take character widths from columnsOf.
 */
#include "common/console.h"

#include <cstdint>

#include "common/platform/console_output.h"
#include "common/utf8.h"

namespace dw {
namespace {

class StandardOutput final : public Console {
public:
    void write(std::string_view text) override {
        if (!console_) {
            platform::writeStandardOutput(text);
            return;
        }
        platform::writeStandardOutput(clearing_.pass(text));
    }

private:
    // Decided once, when standardOutput is first called.
    const bool console_ = platform::standardOutputIsConsole();
    LineClearing clearing_;
};

struct Range {
    uint32_t first;
    uint32_t last;
};

// Wide and full-width characters: CJK, Hangul, Kana, full-width forms, emoji.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xA960, 0xA97F},   {0xAC00, 0xD7A3},
    {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD},
    {0x30000, 0x3FFFD},
};

// Combining marks and zero-width characters.
constexpr Range kZero[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
    {0x200B, 0x200F}, {0x2028, 0x202E}, {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F},
    {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF},
};

template <size_t N>
bool within(const Range (&ranges)[N], uint32_t code) {
    for (const Range& r : ranges) {
        if (code >= r.first && code <= r.last) return true;
    }
    return false;
}

size_t columnsOf(uint32_t code) {
    if (code < 0x20 || (code >= 0x7F && code < 0xA0)) return 0;
    if (within(kZero, code)) return 0;
    // U+4E2D lies within 0x4E00 to 0x9FFF and takes 2 columns; the letter a is in neither table
    // and takes 1.
    return within(kWide, code) ? 2 : 1;
}

}  // namespace

Console& standardOutput() {
    static StandardOutput console;
    return console;
}

size_t displayWidth(std::string_view text) {
    size_t width = 0;
    while (!text.empty()) {
        uint32_t code = 0;
        size_t length = decodeUtf8Char(text, code);
        if (length == 0) {
            width += 1;  // a byte that is no character shows as one replacement sign
            // Stepping over one byte keeps the loop moving, since a zero length would never
            // shorten the text.
            length = 1;
        } else {
            width += columnsOf(code);
        }
        text.remove_prefix(length);
    }
    return width;
}

std::string LineClearing::pass(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    while (!text.empty()) {
        const char c = text.front();
        if (c == '\n') {
            // The blanks must go out before the line end, while the cursor is still on the old
            // line; backspaces are not needed there.
            clearRest(out, false);
            out += c;
            column_ = lineEnd_ = 0;
            text.remove_prefix(1);
            continue;
        }
        if (c == '\r') {
            out += c;
            // lineEnd_ stays as it is, so the width shown earlier is still known when shorter text
            // follows.
            column_ = 0;
            text.remove_prefix(1);
            continue;
        }
        uint32_t code = 0;
        size_t length = decodeUtf8Char(text, code);
        const size_t columns = length == 0 ? 1 : columnsOf(code);
        if (length == 0) length = 1;
        out.append(text.substr(0, length));
        column_ += columns;
        if (column_ > lineEnd_) lineEnd_ = column_;
        text.remove_prefix(length);
    }
    clearRest(out, true);
    return out;
}

void LineClearing::clearRest(std::string& out, bool returnCursor) {
    if (column_ >= lineEnd_) return;
    // After "abcde", a carriage return and "ab", column_ is 2 and lineEnd_ 5: three blanks cover
    // "cde", and three backspaces return the cursor to 2.
    const size_t rest = lineEnd_ - column_;
    out.append(rest, ' ');
    if (returnCursor) out.append(rest, '\b');
    // The rest is blank now, so a later call does not clear it again.
    lineEnd_ = column_;
}

}  // namespace dw
