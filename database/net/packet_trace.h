// Optional trace of every packet sent and received, as a hex dump.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"

namespace dw::net {

class PacketTrace {
public:
    // Opens (creates or empties) the trace file.
    static Result<std::unique_ptr<PacketTrace>> open(const std::string& path);
    ~PacketTrace();
    PacketTrace(const PacketTrace&) = delete;
    PacketTrace& operator=(const PacketTrace&) = delete;

    // Writes one packet: a title line, then 16 bytes a line as offset, hex
    // and printable characters.
    void packet(std::string_view direction, std::string_view bytes);
    void note(std::string_view text);

private:
    explicit PacketTrace(std::FILE* file) : file_(file) {}
    std::FILE* file_;
};

// The hex dump of `bytes` in the trace format (used by tests and the test server).
std::string hexDump(std::string_view bytes);

}  // namespace dw::net
