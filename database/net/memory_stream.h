// A byte stream held in memory: reads replay scripted input, writes are kept.
// Serves replay tests and fuzzing of everything that reads from a ByteStream.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "database/wire/packet.h"

namespace dw::net {

class MemoryStream final : public wire::ByteStream {
public:
    explicit MemoryStream(std::string input = {}) : input(std::move(input)) {}

    std::string input;    // what reads return, in order
    std::string written;  // everything written so far

    Status readExact(char* data, size_t size) override {
        if (input.size() - pos_ < size) return Error::broken("end of stream");
        std::copy_n(input.data() + pos_, size, data);
        pos_ += size;
        return {};
    }

    Status writeAll(std::string_view data) override {
        written.append(data);
        return {};
    }

private:
    size_t pos_ = 0;
};

}  // namespace dw::net
