/*
 * Passes most calls straight to the system, so a result of -1 leaves the system's own errno for
 * the caller. Two operations have fallbacks, because file systems and kernels differ: renaming
 * without replacing, and naming an unnamed file. The latter takes a descriptor that
 * openUnnamedFile returned.
 */
#include "common/platform/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dw::platform {

int openFile(const std::string& path, int flags, int mode) {
    return ::open(path.c_str(), flags | O_CLOEXEC, mode);
}

// May return fewer bytes than asked, 0 at the end of the file, or -1 with EINTR; nothing is
// retried here, nor in writeFile.
long readFile(int fd, void* data, size_t size) { return ::read(fd, data, size); }

long writeFile(int fd, const void* data, size_t size) { return ::write(fd, data, size); }

int closeFile(int fd) { return ::close(fd); }

int makeDirectory(const std::string& path, int mode) {
    return ::mkdir(path.c_str(), static_cast<mode_t>(mode));
}

int removeFile(const std::string& path) { return ::unlink(path.c_str()); }

int renameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // EINVAL and ENOSYS: a file system (NFS, some FUSE) or kernel without the flag.
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // link fails with EEXIST when `to` exists, so this way replaces nothing either. Between the
    // two calls the file has both names.
    if (::link(from.c_str(), to.c_str()) == 0) {
        (void)::unlink(from.c_str());
        return 0;
    }
    // A file system without hard links (vfat, some FUSE): the name is checked
    // first, which leaves a moment in which another process may take it.
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != ENOSYS) return -1;
    struct stat info{};
    // lstat rather than stat, so that a symbolic link whose target is missing still counts as a
    // taken name.
    if (::lstat(to.c_str(), &info) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from.c_str(), to.c_str());
}

int syncFile(int fd) { return ::fsync(fd); }

void startWriteback(int fd, uint64_t offset, uint64_t size) {
#ifdef __linux__
    (void)::sync_file_range(fd, static_cast<off64_t>(offset), static_cast<off64_t>(size), SYNC_FILE_RANGE_WRITE);
#else
    (void)fd;
    (void)offset;
    (void)size;
#endif
}

int truncateFile(int fd, uint64_t size) { return ::ftruncate(fd, static_cast<off_t>(size)); }

int openUnnamedFile(const std::string& dir, int mode) {
    // The file disappears when its last descriptor closes unless linkUnnamedFile has named it;
    // O_EXCL would forbid that naming.
    return ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
}

int linkUnnamedFile(int fd, const std::string& path) {
    // Through /proc the link needs no privilege; AT_EMPTY_PATH serves where /proc is missing.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    // The /proc entry is a symbolic link, so it must be followed to reach the file itself.
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno == ENOENT && ::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return 0;
    return -1;
}

void narrowFileMode(int fd, int mode) {
    struct stat info{};
    // Anything but a regular file, such as a device or a pipe, keeps its mode.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) (void)::fchmod(fd, static_cast<mode_t>(mode));
}

bool isDirectory(const std::string& path) {
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isSameFile(int fd, const std::string& path) {
    struct stat open{};
    struct stat named{};
    // Inode numbers repeat across file systems, so the device must match too.
    return ::fstat(fd, &open) == 0 && ::stat(path.c_str(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

std::string currentDirectory() {
    std::string path(4096, '\0');
    for (;;) {
        if (::getcwd(path.data(), path.size()) != nullptr) {
            // The buffer is longer than the path; cut it at the terminator.
            path.resize(std::char_traits<char>::length(path.c_str()));
            return path;
        }
        // ERANGE means the buffer is too small. It doubles from 4 KiB, and the last size tried is
        // 2 MiB, the first above the limit.
        if (errno != ERANGE || path.size() > (1u << 20)) return ".";
        path.resize(path.size() * 2);
    }
}

bool pathExists(const std::string& path) {
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0;
}

bool isRegularFile(int fd, uint64_t* size) {
    struct stat info{};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    // Written only on success; the caller's value is otherwise left as it was.
    if (size) *size = static_cast<uint64_t>(info.st_size);
    return true;
}

std::string errorText(int errorNumber) { return std::strerror(errorNumber); }

}  // namespace dw::platform
