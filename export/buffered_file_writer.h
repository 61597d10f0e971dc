// Writes bytes to a file descriptor through a fixed 4096-byte buffer.
//
// The first failed write becomes the writer's error state: from then on every
// call returns that failure at once and writes nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/result.h"
#include "common/short_block.h"

namespace dw {

// Sees every byte a file has taken, in file order, and may hold disk room of its own.
class WriteFollower {
public:
    virtual ~WriteFollower() = default;

    // The file has taken `bytes`, right after those of the previous call.
    virtual void taken(std::string_view bytes) = 0;

    // The disk is full: gives up the room the follower holds, and with it any
    // further bytes. True when room was given up, so the write is worth one more try.
    virtual bool giveUpRoom() = 0;
};

class BufferedFileWriter {
public:
    static constexpr size_t kBufferSize = 4096;
    // The bytes the file has taken are handed to the disk in steps of this
    // size while the file grows, rather than all at its final sync.
    static constexpr uint64_t kWritebackBytes = uint64_t{8} << 20;

    // `fd` is not owned; a negative `fd` makes every write to the file fail.
    explicit BufferedFileWriter(int fd) : fd_(fd) {}

    BufferedFileWriter(const BufferedFileWriter&) = delete;
    BufferedFileWriter& operator=(const BufferedFileWriter&) = delete;

    // `follower` (not owned, may be null) sees every byte once the file has taken it.
    void follow(WriteFollower* follower) { follower_ = follower; }

    Status write(std::string_view bytes) { return append(bytes) ? Status::success() : state_; }

    // The same for one byte.
    Status put(char byte) { return appendByte(byte) ? Status::success() : state_; }

    // write and put for callers that write many small pieces: false once a
    // write has failed, and state() tells why.
    bool append(std::string_view bytes) {
        // Most writes fit the buffer's free room, and most are short.
        if (bytes.size() <= kBufferSize - used_ && state_) {
            char* const to = buffer_.data() + used_;
            if (bytes.size() <= kShortBlock && kShortBlock <= kBufferSize - used_) {
                copyShort(to, bytes.data(), bytes.size());
            } else if (!bytes.empty()) {
                std::memcpy(to, bytes.data(), bytes.size());
            }
            used_ += bytes.size();
            position_ += bytes.size();
            return true;
        }
        return appendAcrossBuffers(bytes);
    }
    bool appendByte(char byte) {
        if (used_ < kBufferSize && state_) {
            buffer_[used_++] = byte;
            ++position_;
            return true;
        }
        return appendAcrossBuffers(std::string_view(&byte, 1));
    }

    // The buffer's free room when it has at least `size` bytes free, else
    // null: a caller may make bytes there, and commit() counts them written.
    char* room(size_t size) { return size <= kBufferSize - used_ && state_ ? buffer_.data() + used_ : nullptr; }
    void commit(size_t size) {
        used_ += size;
        position_ += size;
    }

    Status flush();

    // The error state: success until a write to the file has failed.
    const Status& state() const { return state_; }

    // Bytes accepted so far, buffered or written: the file offset of the next byte.
    uint64_t position() const { return position_; }

    // Bytes the file has taken so far; after a failed write, those before the failure.
    uint64_t written() const { return written_; }

private:
    bool appendAcrossBuffers(std::string_view bytes);
    Status writeOut(const char* data, size_t size);

    int fd_;
    WriteFollower* follower_ = nullptr;
    std::array<char, kBufferSize> buffer_{};
    size_t used_ = 0;
    uint64_t position_ = 0;
    uint64_t written_ = 0;
    uint64_t writtenBack_ = 0;  // bytes handed to the disk ahead of the sync
    Status state_;
};

}  // namespace dw
