// The blocking byte stream (TCP, TLS or memory) that packets travel on.
#pragma once

#include <cstddef>
#include <string_view>

#include "common/result.h"

namespace dw::wire {

// A blocking byte stream under one owner.
class ByteStream {
public:
    virtual ~ByteStream() = default;
    // Reads exactly `size` bytes; a clean end of stream is a BrokenConnection error.
    virtual Status readExact(char* data, size_t size) = 0;
    virtual Status writeAll(std::string_view data) = 0;
};

}  // namespace dw::wire
