/*
 * Moves bytes from the buffer to the descriptor and handles what the inline append cannot: input
 * larger than the free room, and a writer already in error. Full buffers go through flush to
 * writeOut, which retries short writes, then passes the block to the follower. A failure is kept
 * in state_, which stops later writes.
 */
#include "export/buffered_file_writer.h"

#include <cerrno>
#include <cstring>

#include "common/platform/files.h"
#include "export/file_system.h"

namespace dw {

bool BufferedFileWriter::appendAcrossBuffers(std::string_view bytes) {
    if (!state_) return false;
    while (!bytes.empty()) {
        // A full buffer is flushed only when more bytes follow. With 4000 bytes buffered, 5000 new
        // ones are taken as 96, 4096 and 808, and the last 808 stay buffered.
        if (used_ == kBufferSize && !flush()) return false;
        size_t room = kBufferSize - used_;
        size_t take = bytes.size() < room ? bytes.size() : room;
        std::memcpy(buffer_.data() + used_, bytes.data(), take);
        used_ += take;
        position_ += take;
        bytes.remove_prefix(take);
    }
    return true;
}

Status BufferedFileWriter::flush() {
    if (!state_) return state_;
    if (used_ == 0) return Status::success();
    Status written = writeOut(buffer_.data(), used_);
    used_ = 0;
    if (!written) state_ = written;
    return written;
}

Status BufferedFileWriter::writeOut(const char* data, size_t size) {
    if (fd_ < 0) return fileError("write", "", EBADF);
    const char* const start = data;
    while (size > 0) {
        long done = platform::writeFile(fd_, data, size);
        // errno is read at once, before another call can change it.
        const int failure = done < 0 ? errno : 0;
        if (failure == EINTR) continue;
        // A full disk may be full of what the follower holds: with that room
        // given back, the write gets one more try.
        if ((failure == ENOSPC || failure == platform::kErrorQuotaExceeded) && follower_) {
            WriteFollower* follower = follower_;
            // Detached first, so the follower is asked only once and gets no bytes after giving
            // up.
            follower_ = nullptr;
            if (follower->giveUpRoom()) continue;
        }
        if (done < 0) return fileError("write", "", failure);
        // A write that takes nothing would otherwise loop forever.
        if (done == 0) return fileError("write", "", EIO);
        data += done;
        size -= static_cast<size_t>(done);
        written_ += static_cast<uint64_t>(done);
    }
    if (follower_) follower_->taken(std::string_view(start, static_cast<size_t>(data - start)));
    // With full 4096-byte flushes this is reached every 2048th time.
    if (written_ - writtenBack_ >= kWritebackBytes) {
        platform::startWriteback(fd_, writtenBack_, written_ - writtenBack_);
        writtenBack_ = written_;
    }
    return Status::success();
}

}  // namespace dw
