#include "main/task_file.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/fnv1a.h"
#include "common/platform/files.h"
#include "common/whitespace.h"

namespace dw {
namespace {

constexpr size_t kFieldCount = 6;

// An open file descriptor, closed on every way out.
class FileHandle {
public:
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() {
        if (fd_ >= 0) platform::closeFile(fd_);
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
        ++lineNumber_;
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
                tooLong_ = true;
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

    // The number of the line last asked for (1-based).
    size_t lineNumber() const { return lineNumber_; }
    // True when the reading stopped at an over-long line.
    bool stoppedAtLongLine() const { return tooLong_; }
    // FNV-1a over every byte read from the file so far.
    uint64_t digest() const { return digest_; }

private:
    bool refill() {
        for (;;) {
            long got = platform::readFile(fd_, buffer_, sizeof buffer_);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) failed_ = true;
            if (got <= 0) return false;
            pos_ = 0;
            filled_ = static_cast<size_t>(got);
            digest_ = fnv1a(digest_, std::string_view(buffer_, filled_));
            return true;
        }
    }

    int fd_;
    char buffer_[16384];
    size_t pos_ = 0;
    size_t filled_ = 0;
    bool stopped_ = false;
    bool failed_ = false;
    bool tooLong_ = false;
    size_t lineNumber_ = 0;
    uint64_t digest_ = kFnv1aBasis;
};

enum class LineKind { Ignored, TooFewFields, Task };

// The task on one line; an empty line or a comment is ignored. `fieldCount` is
// the number of "|"-separated fields of a line that is not ignored.
LineKind parseTaskLine(std::string_view line, Task& task, size_t& fieldCount) {
    line = trimWhitespace(line);
    if (line.empty() || line.front() == '#') return LineKind::Ignored;

    std::string_view fields[kFieldCount];
    size_t count = 0;
    for (;;) {
        size_t bar = line.find('|');
        if (count < kFieldCount) fields[count] = trimWhitespace(line.substr(0, bar));
        ++count;
        if (bar == std::string_view::npos) break;
        line.remove_prefix(bar + 1);
    }
    fieldCount = count;
    if (count < kFieldCount) return LineKind::TooFewFields;
    task.Name.assign(fields[0]);
    task.DSN.assign(fields[1]);
    task.SQLFile.assign(fields[2]);
    task.ExecTime.assign(fields[3]);
    task.OutDir.assign(fields[4]);
    task.NeedZip = fields[5] == "true";
    return LineKind::Task;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Collects the problems of one reading, keeping the first few.
class ProblemList {
public:
    explicit ProblemList(TaskFileReport* report) : report_(report) {}

    void add(size_t line, TaskLineProblemKind kind, size_t fieldCount = 0) {
        if (!report_ || utf16_) return;
        if (kind == TaskLineProblemKind::Utf16) utf16_ = true;  // every later line is garbled too
        ++report_->problemCount;
        if (report_->problems.size() < kMaxReportedProblems) {
            report_->problems.push_back({line, kind, fieldCount});
        }
    }

private:
    TaskFileReport* report_;
    bool utf16_ = false;
};

}  // namespace

std::optional<int> execMinuteOfDay(const std::string& text) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (text.size() != 5 || text[2] != ':') return std::nullopt;
    if (!digit(text[0]) || !digit(text[1]) || !digit(text[3]) || !digit(text[4])) return std::nullopt;
    const int hour = (text[0] - '0') * 10 + (text[1] - '0');
    const int minute = (text[3] - '0') * 10 + (text[4] - '0');
    if (hour >= 24 || minute >= 60) return std::nullopt;
    return hour * 60 + minute;
}

bool isValidExecTime(const std::string& text) { return execMinuteOfDay(text).has_value(); }

std::vector<Task> parseTasks(const std::string& path, const TaskFilter& keep,
                             TaskFileReport* report) {
    std::vector<Task> tasks;
    if (report) *report = TaskFileReport{};
    // Non-blocking, so that a pipe in place of the file cannot stall the loop.
    FileHandle file(platform::openFile(
        path, O_RDONLY | platform::kOpenNonBlocking | platform::kOpenNoTerminal));
    if (file.fd() < 0) return tasks;
    // Only a regular file ends: a device such as /dev/urandom would be read for ever.
    if (!platform::isRegularFile(file.fd())) return tasks;
    if (report) report->opened = true;

    LineReader reader(file.fd());
    ProblemList problems(report);
    std::string line;
    Task task;
    size_t fieldCount = 0;
    while (reader.next(line)) {
        if (reader.lineNumber() == 1) {
            if (startsWith(line, "\xFF\xFE") || startsWith(line, "\xFE\xFF") ||
                line.find('\0') != std::string::npos) {
                problems.add(1, TaskLineProblemKind::Utf16);
            } else if (startsWith(line, "\xEF\xBB\xBF")) {
                problems.add(1, TaskLineProblemKind::ByteOrderMark);
            }
        }
        LineKind kind = parseTaskLine(line, task, fieldCount);
        if (kind == LineKind::TooFewFields) {
            problems.add(reader.lineNumber(), TaskLineProblemKind::TooFewFields, fieldCount);
        }
        if (kind != LineKind::Task) continue;
        if (!isValidExecTime(task.ExecTime)) {
            problems.add(reader.lineNumber(),
                         fieldCount > kFieldCount ? TaskLineProblemKind::ShiftedFields
                                                  : TaskLineProblemKind::BadExecTime,
                         fieldCount);
        }
        if (keep && !keep(task)) continue;
        tasks.push_back(task);
    }
    if (reader.stoppedAtLongLine()) {
        problems.add(reader.lineNumber(), TaskLineProblemKind::LineTooLong);
    }
    if (report) report->contentDigest = reader.digest();
    return tasks;
}

}  // namespace dw
