// Raw Deflate data (RFC 1951) inflated with zlib, which checks that the data
// ends with a final block and that nothing follows it.
#pragma once

#include <string>
#include <zlib.h>

namespace dw::testing {

struct Inflated {
    std::string content;
    std::string problem;  // empty when the data is one whole Deflate stream
};

inline Inflated inflateRaw(const std::string& compressed) {
    Inflated result;
    z_stream s{};
    if (inflateInit2(&s, -15) != Z_OK) return {"", "inflateInit2 failed"};
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    s.avail_in = static_cast<uInt>(compressed.size());
    char buffer[65536];
    int code;
    do {
        s.next_out = reinterpret_cast<Bytef*>(buffer);
        s.avail_out = sizeof buffer;
        code = inflate(&s, Z_NO_FLUSH);
        result.content.append(buffer, sizeof buffer - s.avail_out);
    } while (code == Z_OK);
    if (code != Z_STREAM_END) {
        result.problem = "no final block (inflate: " + std::to_string(code) + ")";
    } else if (s.avail_in != 0) {
        result.problem = std::to_string(s.avail_in) + " bytes after the final block";
    }
    inflateEnd(&s);
    return result;
}

}  // namespace dw::testing
