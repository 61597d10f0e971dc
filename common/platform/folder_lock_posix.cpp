#include "common/platform/folder_lock.h"

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace dw::platform {

namespace {

constexpr int kHolderTextTries = 50;  // 10 ms apart
constexpr size_t kMaxHolderText = 256;

std::string readHolderText(int fd) {
    char text[kMaxHolderText];
    ssize_t got;
    do {
        got = ::pread(fd, text, sizeof text, 0);
    } while (got < 0 && errno == EINTR);
    return got > 0 ? std::string(text, static_cast<size_t>(got)) : std::string();
}

}  // namespace

FolderLock FolderLock::take(const std::string& path, const std::string& ownerText) {
    FolderLock lock;
    constexpr int kFlags = O_CLOEXEC | O_NOCTTY | O_NOFOLLOW;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | kFlags, 0644);
    // A file that is there but may not be written still takes a lock.
    if (fd < 0 && (errno == EACCES || errno == EROFS)) {
        const int writeError = errno;
        fd = ::open(path.c_str(), O_RDONLY | kFlags);
        if (fd < 0) errno = writeError;
    }
    if (fd < 0) {
        lock.errorNumber_ = errno;
        return lock;
    }
    lock.handle_ = fd;
    int rc;
    do {
        // flock belongs to the open file, not to the process's other
        // descriptors of the same file, whose closing would end an fcntl lock.
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        if (errno == EWOULDBLOCK) {
            lock.state_ = State::Taken;
            // The holder writes its id right after it locks: a start that
            // comes in between waits a moment for it.
            for (int tries = 0; tries < kHolderTextTries; ++tries) {
                lock.holderText_ = readHolderText(fd);
                if (!lock.holderText_.empty()) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        } else {
            lock.errorNumber_ = errno;
        }
        return lock;
    }
    lock.state_ = State::Held;
    if (::ftruncate(fd, 0) == 0) {
        ssize_t written;
        do {
            written = ::pwrite(fd, ownerText.data(), ownerText.size(), 0);
        } while (written < 0 && errno == EINTR);
    }
    return lock;
}

FolderLock::FolderLock(FolderLock&& other) noexcept
    : state_(other.state_),
      errorNumber_(other.errorNumber_),
      holderText_(std::move(other.holderText_)),
      handle_(other.handle_) {
    other.handle_ = -1;
}

FolderLock::~FolderLock() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

}  // namespace dw::platform
