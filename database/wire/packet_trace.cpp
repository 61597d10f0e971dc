/*
 * Writes a readable trace of the packets sent and received to a file. Opening creates or empties
 * the file, narrows its mode and hands the stream to the trace object, which closes it on
 * destruction. Each packet is masked, dumped as hex and text, and flushed at once, so the entries
 * written before a crash are kept.
 */
#include "database/wire/packet_trace.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "common/platform/files.h"
#include "database/wire/trace_mask.h"

namespace dw::wire {
namespace {

constexpr int kFileMode = 0600;
constexpr int kDirectoryMode = 0700;

}  // namespace

Result<std::unique_ptr<PacketTrace>> PacketTrace::open(const std::string& path) {
    int fd = platform::openFile(path, O_WRONLY | O_CREAT | O_TRUNC | platform::kOpenNoTerminal,
                                kFileMode);
    if (fd < 0) return Error::generic(platform::errorText(errno));
    // A regular file that existed keeps its mode on creation: narrow it as well.
    platform::narrowFileMode(fd, kFileMode);
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        // Saved first because closing the descriptor may change errno.
        int error = errno;
        platform::closeFile(fd);
        return Error::generic(platform::errorText(error));
    }
    return std::unique_ptr<PacketTrace>(new PacketTrace(file));
}

// Creates each missing parent in turn: "/a/b" tries "/a" and then "/a/b". The search starts at 1
// so that a leading slash does not yield an empty prefix.
bool createTraceDirectory(const std::string& path) {
    if (path.empty()) return false;
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string prefix = path.substr(0, slash);
        // Prefixes that end in a slash, as from "/a//b" or a trailing slash, are skipped because
        // the shorter prefix was already handled.
        if (!prefix.empty() && prefix.back() != '/' &&
            platform::makeDirectory(prefix, kDirectoryMode) != 0 &&
            errno != EEXIST) {
            return false;
        }
        if (slash == std::string::npos) break;
    }
    // EEXIST is also what a plain file of that name gives, so this last test decides.
    return platform::isDirectory(path);
}

PacketTrace::~PacketTrace() {
    if (file_) std::fclose(file_);
}

std::string_view directionWord(TraceDirection direction) {
    return direction == TraceDirection::Send ? "send" : "recv";
}

void PacketTrace::packet(TraceDirection direction, std::string_view bytes) {
    // The count is that of the original bytes. Masking has to come before the dump, which shows
    // the content twice, as hex and as text.
    std::string text = std::string(directionWord(direction)) + " " + std::to_string(bytes.size()) + " bytes\n" +
                       hexDump(maskLoginSecrets(bytes));
    std::fwrite(text.data(), 1, text.size(), file_);
    std::fflush(file_);
}

void PacketTrace::note(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), file_);
    std::fputc('\n', file_);
    std::fflush(file_);
}

// Twenty bytes give two lines, at offsets 00000000 and 00000010; the second pads 12 missing bytes
// with blanks so that the text column stays aligned.
std::string hexDump(std::string_view bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (size_t line = 0; line < bytes.size(); line += 16) {
        char offset[32];
        std::snprintf(offset, sizeof offset, "%08zX  ", line);
        out += offset;
        for (size_t i = 0; i < 16; ++i) {
            if (line + i < bytes.size()) {
                // Unsigned, since a negative char would index in front of the digits table.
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

}  // namespace dw::wire
