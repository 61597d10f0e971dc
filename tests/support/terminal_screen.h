// What a terminal shows of the bytes written to it: lines of cells, with the
// carriage return, line feed and backspace moving the cursor and a wide (East
// Asian) character taking two cells, so tests can see the leftovers a line
// written over a longer one would leave.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/console.h"

namespace dw::testing {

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
            const size_t width = displayWidth(character);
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
