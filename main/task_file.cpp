#include "main/task_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "common/whitespace.h"

namespace dw {
namespace {

constexpr size_t kFieldCount = 6;

// An open file descriptor, closed on every way out.
class FileHandle {
public:
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Splits a file into lines at line feeds, holding at most one line at a time.
class LineReader {
public:
    explicit LineReader(int fd) : fd_(fd) {}

    // The next line, without its line feed and without one carriage return
    // directly before it. False at the end of the file, at a read error, or at a
    // line longer than kMaxTaskLineLength; reading stops there for good.
    bool next(std::string& line) {
        line.clear();
        if (stopped_) return false;
        for (;;) {
            if (pos_ == filled_ && !refill()) {
                // The last line may lack its line feed; it still counts if it is whole.
                stopped_ = true;
                return !line.empty() && !failed_;
            }
            std::string_view pending(buffer_ + pos_, filled_ - pos_);
            size_t end = pending.find('\n');
            size_t take = end == std::string_view::npos ? pending.size() : end;
            if (line.size() + take > kMaxTaskLineLength) {
                stopped_ = true;
                return false;
            }
            line.append(pending.substr(0, take));
            pos_ += take;
            if (end != std::string_view::npos) {
                ++pos_;  // the line feed
                if (!line.empty() && line.back() == '\r') line.pop_back();
                return true;
            }
        }
    }

private:
    bool refill() {
        for (;;) {
            ssize_t got = ::read(fd_, buffer_, sizeof buffer_);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) failed_ = true;
            if (got <= 0) return false;
            pos_ = 0;
            filled_ = static_cast<size_t>(got);
            return true;
        }
    }

    int fd_;
    char buffer_[16384];
    size_t pos_ = 0;
    size_t filled_ = 0;
    bool stopped_ = false;
    bool failed_ = false;
};

// The task on one line, or false for an empty line, a comment or too few fields.
bool parseTaskLine(std::string_view line, Task& task) {
    line = trimWhitespace(line);
    if (line.empty() || line.front() == '#') return false;

    std::string_view fields[kFieldCount];
    size_t count = 0;
    for (;;) {
        size_t bar = line.find('|');
        fields[count++] = trimWhitespace(line.substr(0, bar));
        if (count == kFieldCount) break;
        if (bar == std::string_view::npos) return false;
        line.remove_prefix(bar + 1);
    }
    task.Name.assign(fields[0]);
    task.DSN.assign(fields[1]);
    task.SQLFile.assign(fields[2]);
    task.ExecTime.assign(fields[3]);
    task.OutDir.assign(fields[4]);
    task.NeedZip = fields[5] == "true";
    return true;
}

}  // namespace

std::vector<Task> parseTasks(const std::string& path, const TaskFilter& keep) {
    std::vector<Task> tasks;
    // Non-blocking, so that a pipe in place of the file cannot stall the loop.
    FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.fd() < 0) return tasks;
    // Only a regular file ends: a device such as /dev/urandom would be read for ever.
    struct stat status {};
    if (::fstat(file.fd(), &status) != 0 || !S_ISREG(status.st_mode)) return tasks;

    LineReader reader(file.fd());
    std::string line;
    Task task;
    while (reader.next(line)) {
        if (!parseTaskLine(line, task)) continue;
        if (keep && !keep(task)) continue;
        tasks.push_back(task);
    }
    return tasks;
}

}  // namespace dw
