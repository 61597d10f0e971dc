// Writes bytes to a file descriptor through a fixed 4096-byte buffer.
//
// The first failed write becomes the writer's error state: from then on every
// call returns that failure at once and writes nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/result.h"

namespace dw {

class BufferedFileWriter {
public:
    static constexpr size_t kBufferSize = 4096;

    // `fd` is not owned; a negative `fd` makes every write to the file fail.
    explicit BufferedFileWriter(int fd) : fd_(fd) {}

    BufferedFileWriter(const BufferedFileWriter&) = delete;
    BufferedFileWriter& operator=(const BufferedFileWriter&) = delete;

    Status write(std::string_view bytes);
    Status flush();

    // The error state: success until a write to the file has failed.
    const Status& state() const { return state_; }

    // Bytes accepted so far, buffered or written: the file offset of the next byte.
    uint64_t position() const { return position_; }

    // Bytes the file has taken so far; after a failed write, those before the failure.
    uint64_t written() const { return written_; }

private:
    Status writeOut(const char* data, size_t size);

    int fd_;
    std::array<char, kBufferSize> buffer_{};
    size_t used_ = 0;
    uint64_t position_ = 0;
    uint64_t written_ = 0;
    Status state_;
};

}  // namespace dw
