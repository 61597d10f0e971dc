// Optional trace of every packet sent and received, as a hex dump, in one
// format for the client and the test server: a title line with the direction
// word and the packet's size, then the whole packet as it travelled, header
// included. Trace files and the directories made for them are readable by
// their owner only, and the login's secrets are masked in them.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"

namespace dw::wire {

// Whose packet a trace line shows, from the tracing side's view.
enum class TraceDirection { Send, Receive };
// The word of a direction in the title line: "send" or "recv".
std::string_view directionWord(TraceDirection direction);

class PacketTrace {
public:
    // Opens (creates or empties) the trace file, with mode 0600.
    static Result<std::unique_ptr<PacketTrace>> open(const std::string& path);
    ~PacketTrace();
    PacketTrace(const PacketTrace&) = delete;
    PacketTrace& operator=(const PacketTrace&) = delete;

    // Writes one packet: a title line, then 16 bytes a line as offset, hex
    // and printable characters, with the login's secrets masked.
    void packet(TraceDirection direction, std::string_view bytes);
    void note(std::string_view text);

private:
    explicit PacketTrace(std::FILE* file) : file_(file) {}
    std::FILE* file_;
};

// Creates `path` and its missing parents with mode 0700 (parents that exist
// are left as they are). False when it is not a directory afterwards.
bool createTraceDirectory(const std::string& path);

// The hex dump of `bytes` in the trace format.
std::string hexDump(std::string_view bytes);

}  // namespace dw::wire
