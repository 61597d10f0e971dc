#include "common/platform/files.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace dw::platform {

int openFile(const std::string& path, int flags, int mode) {
    return ::open(path.c_str(), flags | O_CLOEXEC, mode);
}

long readFile(int fd, void* data, size_t size) { return ::read(fd, data, size); }

long writeFile(int fd, const void* data, size_t size) { return ::write(fd, data, size); }

int closeFile(int fd) { return ::close(fd); }

int makeDirectory(const std::string& path, int mode) {
    return ::mkdir(path.c_str(), static_cast<mode_t>(mode));
}

int removeFile(const std::string& path) { return ::unlink(path.c_str()); }

int renameFile(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str());
}

int syncFile(int fd) { return ::fsync(fd); }

int truncateFile(int fd, uint64_t size) { return ::ftruncate(fd, static_cast<off_t>(size)); }

int openUnnamedFile(const std::string& dir, int mode) {
    return ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
}

int linkUnnamedFile(int fd, const std::string& path) {
    // Through /proc the link needs no privilege; AT_EMPTY_PATH serves where /proc is missing.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno == ENOENT && ::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return 0;
    return -1;
}

void narrowFileMode(int fd, int mode) {
    struct stat info{};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) (void)::fchmod(fd, static_cast<mode_t>(mode));
}

bool isDirectory(const std::string& path) {
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool pathExists(const std::string& path) {
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0;
}

bool isRegularFile(int fd, uint64_t* size) {
    struct stat info{};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    if (size) *size = static_cast<uint64_t>(info.st_size);
    return true;
}

std::string errorText(int errorNumber) { return std::strerror(errorNumber); }

}  // namespace dw::platform
