// The file-system operations of an export run. "/" separates the elements of a
// path, and on Windows "\" too; paths come out with "/", which Windows takes as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "common/result.h"

namespace dw {

// An owned file descriptor, closed when it goes out of scope.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { (void)close(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

    // Closes the descriptor now; closing an invalid one succeeds.
    Status close();

private:
    int fd_ = -1;
};

// "<operation> <path>: <reason>" for a failed system call, e.g.
// "open query.sql: no such file or directory".
Error fileError(std::string_view operation, std::string_view path, int errorNumber);

// Opens `path` read-only.
Result<UniqueFd> openForReading(const std::string& path);

// Opens `path` for reading and writing, creating it if absent and truncating it if present.
Result<UniqueFd> createOrTruncate(const std::string& path, mode_t mode);

// Creates a file without a name in the directory `dir`, open for reading and
// writing: it vanishes with its descriptor unless linkUnnamed names it, so a
// crash leaves nothing of it behind. Fails where the file system cannot do this.
Result<UniqueFd> createUnnamed(const std::string& dir, mode_t mode);

// Gives the unnamed file `fd` the name `path`; fails when `path` exists.
Status linkUnnamed(int fd, const std::string& path);

// The whole content of the file at `path`; a file longer than `maxBytes` is refused
// rather than read without bound (a device such as /dev/zero never ends).
Result<std::string> readWholeFile(const std::string& path, size_t maxBytes);

// Creates `path` and every missing parent directory with `mode`. Succeeds when
// `path` already is a directory.
Status createDirectories(const std::string& path, mode_t mode);

// Removes the file at `path`.
Status removeFile(const std::string& path);

// Gives the file at `from` the name `to`; fails (with "file exists") when
// `to` exists, which stays as it is.
Status renameNoReplace(const std::string& from, const std::string& to);

// Whether `path` still names the open file `fd`: false once the file, or a
// folder above it, was removed, moved away or replaced.
bool isSameFile(int fd, const std::string& path);

// `stem` and `suffix` with "_<number>" between them from 2 on: "a/t.csv" for
// 1, "a/t_2.csv" for 2.
std::string numberedName(std::string_view stem, int number, std::string_view suffix);

// The highest number numberedName is tried with; past it a name counts as unavailable.
inline constexpr int kMaxNameNumber = 9999;

// A file created exclusively under a numbered name.
struct NumberedFile {
    UniqueFd file;
    int number = 0;
    std::string path;
};

// Creates the first numberedName(stem, n, suffix), n from `first` on, that
// does not exist and for which `taken(n)` (when given) is false. Fails on the
// first error other than an existing name.
Result<NumberedFile> createNumbered(std::string_view stem, std::string_view suffix, int first,
                                    mode_t mode, const std::function<bool(int)>& taken = {});

// Gives the file at `from` the first free numberedName(stem, n, suffix), n
// from `first` on, replacing nothing; the name given, or the first error other
// than an existing name. `used`, when given, receives the number of the name.
Result<std::string> renameNumbered(const std::string& from, std::string_view stem,
                                   std::string_view suffix, int first, int* used = nullptr);

// The same for the unnamed file `fd` (createUnnamed), which gets the name by a link.
Result<std::string> linkNumbered(int fd, std::string_view stem, std::string_view suffix, int first);

// Writes the data of the open file `fd` (named `path` in errors) through to the disk.
Status syncFile(int fd, const std::string& path);

// Cuts the open file `fd` (named `path` in errors) to its first `size` bytes.
Status truncateFile(int fd, const std::string& path, uint64_t size);

// `dir` and `name` joined with "/" (none added when `dir` is empty or already ends
// in "/"), then cleaned by cleanPath.
std::string joinPath(std::string_view dir, std::string_view name);

// The shortest lexically equal path: runs of "/" become one, "." elements drop
// out, each ".." removes the element before it (a ".." at the root is dropped),
// no trailing "/". An empty result is ".".
std::string cleanPath(std::string_view path);

// The last element of `path`, trailing "/" ignored: "a/b.csv" gives "b.csv".
std::string baseName(std::string_view path);

}  // namespace dw
