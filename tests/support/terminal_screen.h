// What a terminal shows of the bytes written to it: lines of cells, with the
// carriage return, line feed and backspace moving the cursor and a wide (East
// Asian) character taking two cells, so tests can see the leftovers a line
// written over a longer one would leave.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <cstdint>

namespace dw::testing {

// The columns of one character as terminals show it: wide for CJK, Hangul,
// full-width forms and the common emoji (counted here on its own, so that the
// program's count is checked against a second one).
inline size_t terminalColumns(std::string_view character) {
    const auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(character[i])); };
    uint32_t c = byte(0);
    if (character.size() == 2) c = ((c & 0x1F) << 6) | (byte(1) & 0x3F);
    if (character.size() == 3) c = ((c & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    if (character.size() == 4) {
        c = ((c & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
    }
    const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) ||
                      (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                      (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                      (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
                      (c >= 0x20000 && c <= 0x3FFFD);
    return wide ? 2 : 1;
}

class TerminalScreen {
public:
    void write(std::string_view bytes) {
        while (!bytes.empty()) {
            const char c = bytes.front();
            if (c == '\n') {
                lines_.emplace_back();
                column_ = 0;
                bytes.remove_prefix(1);
                continue;
            }
            if (c == '\r') {
                column_ = 0;
                bytes.remove_prefix(1);
                continue;
            }
            if (c == '\b') {
                if (column_ > 0) --column_;
                bytes.remove_prefix(1);
                continue;
            }
            size_t length = 1;
            while (length < bytes.size() && (static_cast<unsigned char>(bytes[length]) & 0xC0) == 0x80) {
                ++length;
            }
            const std::string character(bytes.substr(0, length));
            const size_t width = terminalColumns(character);
            std::vector<std::string>& line = lines_.back();
            if (line.size() < column_ + width) line.resize(column_ + width, " ");
            line[column_] = character;
            for (size_t i = 1; i < width; ++i) line[column_ + i] = "";  // the second half
            column_ += width;
            bytes.remove_prefix(length);
        }
    }

    // Each line as shown, without the blanks at its end.
    std::vector<std::string> lines() const {
        std::vector<std::string> shown;
        for (const auto& cells : lines_) {
            std::string text;
            for (const std::string& cell : cells) text += cell;
            while (!text.empty() && text.back() == ' ') text.pop_back();
            shown.push_back(text);
        }
        return shown;
    }

    size_t column() const { return column_; }

private:
    std::vector<std::vector<std::string>> lines_{1};
    size_t column_ = 0;
};

}  // namespace dw::testing
