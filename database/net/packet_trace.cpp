/*
 * Writes a readable trace of the packets to a file: a line with direction and size, then a hex
 * dump, with free-text notes in between. Each record is flushed as it is written, so the file is
 * current even if the process dies soon after.
 */
#include "database/net/packet_trace.h"

#include <cerrno>
#include <cstring>
#include <memory>

namespace dw::net {

Result<std::unique_ptr<PacketTrace>> PacketTrace::open(const std::string& path) {
    // An existing file is emptied, and binary mode keeps line ends as "\n" on every platform.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return Error::generic(std::strerror(errno));
    return std::unique_ptr<PacketTrace>(new PacketTrace(file));
}

PacketTrace::~PacketTrace() {
    if (file_) std::fclose(file_);
}

void PacketTrace::packet(std::string_view direction, std::string_view bytes) {
    std::string text = std::string(direction) + " " + std::to_string(bytes.size()) + " bytes\n" +
                       hexDump(bytes);
    std::fwrite(text.data(), 1, text.size(), file_);
    std::fflush(file_);
}

void PacketTrace::note(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), file_);
    std::fputc('\n', file_);
    std::fflush(file_);
}

std::string hexDump(std::string_view bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // Sixteen bytes a line: 18 bytes give lines at offsets 0 and 0x10, the second padded with 14
    // blank cells to keep the text column aligned.
    for (size_t line = 0; line < bytes.size(); line += 16) {
        char offset[32];
        std::snprintf(offset, sizeof offset, "%08zX  ", line);
        out += offset;
        for (size_t i = 0; i < 16; ++i) {
            if (line + i < bytes.size()) {
                auto b = static_cast<unsigned char>(bytes[line + i]);
                out += digits[b >> 4];
                out += digits[b & 15];
                out += ' ';
            } else {
                out += "   ";
            }
        }
        out += " |";
        for (size_t i = 0; i < 16 && line + i < bytes.size(); ++i) {
            auto b = static_cast<unsigned char>(bytes[line + i]);
            out += (b >= 0x20 && b < 0x7F) ? static_cast<char>(b) : '.';
        }
        out += "|\n";
    }
    return out;
}

}  // namespace dw::net
