#include "common/platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace dw::platform {

namespace {

constexpr size_t kMaxHolderText = 256;

}  // namespace

intptr_t FolderLock::openFile(const std::string& path, int& errorNumber) {
    constexpr int kFlags = O_CLOEXEC | O_NOCTTY | O_NOFOLLOW;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | kFlags, 0644);
    // A file that is there but may not be written still takes a lock.
    if (fd < 0 && (errno == EACCES || errno == EROFS)) {
        const int writeError = errno;
        fd = ::open(path.c_str(), O_RDONLY | kFlags);
        if (fd < 0) errno = writeError;
    }
    if (fd < 0) {
        errorNumber = errno;
        return kNoHandle;
    }
    return fd;
}

FolderLock::Attempt FolderLock::tryLock(intptr_t handle, int& errorNumber) {
    int rc;
    do {
        // flock belongs to the open file, not to the process's other
        // descriptors of the same file, whose closing would end an fcntl lock.
        rc = ::flock(static_cast<int>(handle), LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return Attempt::Locked;
    if (errno == EWOULDBLOCK) return Attempt::Busy;
    errorNumber = errno;
    return Attempt::Failed;
}

std::string FolderLock::readHolderText(intptr_t handle) {
    char text[kMaxHolderText];
    ssize_t got;
    do {
        got = ::pread(static_cast<int>(handle), text, sizeof text, 0);
    } while (got < 0 && errno == EINTR);
    return got > 0 ? std::string(text, static_cast<size_t>(got)) : std::string();
}

void FolderLock::writeOwnerText(intptr_t handle, const std::string& text) {
    const int fd = static_cast<int>(handle);
    if (::ftruncate(fd, 0) != 0) return;
    ssize_t written;
    do {
        written = ::pwrite(fd, text.data(), text.size(), 0);
    } while (written < 0 && errno == EINTR);
}

void FolderLock::closeFile(intptr_t handle) { ::close(static_cast<int>(handle)); }

}  // namespace dw::platform
