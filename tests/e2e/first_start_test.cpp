// Starts the real program in an empty directory and checks what it prints and
// writes on its first start, and on a later start in the same directory.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/e2e_process.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

const std::string kBannerAndRule =
    "dumpwell v1.1.0 | Oracle 定时导数"
    "工具 | https://github.com/dumpwell/dumpwell\n" +
    std::string(50, '-') + "\n";
const std::string kInitLine =
    "[Init] 已自动生成 tasks.txt"
    "，请修改配置。\n";
const std::string kListeningTail = e2e::formatPieces(dw::texts::kListening).back();
const std::string kTemplate =
    "# 任务名 | 数据库DSN | "
    "SQL文件路径 | "
    "执行时间(HH:MM) | "
    "输出目录 | 压缩(true/false)\n"
    "每日报表 | oracle://user:pass@127.0.0.1:1521/orcl | "
    "query.sql | 01:00 | ./exports | true\n";

using e2e::readFile;
using e2e::TempDir;

// The program running in a directory with its standard output on a pipe. The
// process is killed and reaped, and the pipe closed, on every way out.
class RunningProgram {
public:
    RunningProgram(const std::filesystem::path& workDir, const std::string& tz) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
            if (std::string_view(*e).substr(0, 3) != "TZ=") env.emplace_back(*e);
        env.push_back("TZ=" + tz);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string dir = workDir.string();

        pid_ = ::fork();
        if (pid_ == 0) {
            if (::chdir(dir.c_str()) != 0 || ::dup2(fds[1], 1) < 0) ::_exit(127);
            char* argv[] = {const_cast<char*>(DUMPWELL_BINARY), nullptr};
            ::execve(DUMPWELL_BINARY, argv, envp.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        readEnd_ = fds[0];
    }
    ~RunningProgram() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
        if (readEnd_ >= 0) ::close(readEnd_);
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    bool started() const { return pid_ > 0 && readEnd_ >= 0; }

    // Reads standard output until it ends with `tail` or the time is up; the
    // output so far either way.
    std::string readUntil(const std::string& tail, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!(output_.size() >= tail.size() &&
                 output_.compare(output_.size() - tail.size(), tail.size(), tail) == 0)) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left <= 0ms) break;
            pollfd p{readEnd_, POLLIN, 0};
            int ready = ::poll(&p, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) break;
            char buffer[4096];
            ssize_t got = ::read(readEnd_, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;  // the program ended
            output_.append(buffer, static_cast<size_t>(got));
        }
        return output_;
    }

private:
    pid_t pid_ = -1;
    int readEnd_ = -1;
    std::string output_;
};

// A zone in which the local hour is nowhere near 01:00, the sample task's time,
// so that no export starts while the test runs.
std::string zoneAwayFromOneOClock(int& offsetHours) {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    offsetHours = utc.tm_hour <= 2 ? 6 : 0;
    return offsetHours == 6 ? "<+06>-6" : "UTC0";
}

// "HH:MM" of now in a zone `offsetHours` east of UTC.
std::string hoursMinutesAt(int offsetHours) {
    std::time_t now = std::time(nullptr) + offsetHours * 3600;
    std::tm t{};
    ::gmtime_r(&now, &t);
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", t.tm_hour, t.tm_min);
    return text;
}

// Checks the status line that ends `output` after `prefix` and returns its HH:MM.
std::string statusLineTime(const std::string& output, const std::string& prefix) {
    EXPECT_EQ(output.substr(0, prefix.size()), prefix);
    std::string rest = output.size() > prefix.size() ? output.substr(prefix.size()) : "";
    static const std::regex statusLine(
        e2e::formatPattern(dw::texts::kListening, {"([01][0-9]|2[0-3]):([0-5][0-9]):[0-5][0-9]"}));
    std::smatch match;
    EXPECT_TRUE(std::regex_match(rest, match, statusLine)) << "after the prefix: " << rest;
    return match.empty() ? "" : match[1].str() + ":" + match[2].str();
}

TEST(FirstStart, WritesSampleFilesAndStartsPolling) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    int offset = 0;
    const std::string tz = zoneAwayFromOneOClock(offset);

    std::string output;
    std::string before;
    {
        RunningProgram program(dir.path(), tz);
        ASSERT_TRUE(program.started());
        before = hoursMinutesAt(offset);
        output = program.readUntil(kListeningTail, 20s);
    }
    const std::string after = hoursMinutesAt(offset);

    const std::string shown = statusLineTime(output, kBannerAndRule + kInitLine);
    EXPECT_TRUE(shown == before || shown == after) << shown << " not local time " << before;
    EXPECT_EQ(readFile(dir.path() / "tasks.txt"), kTemplate);
    EXPECT_EQ(readFile(dir.path() / "query.sql"), "SELECT * FROM DUAL");
    // The sample files and the folder's lock file, nothing else.
    EXPECT_EQ(dw::testing::listDir(dir.path()),
              (std::vector<std::string>{".dumpwell.lock", "query.sql", "tasks.txt"}));

    // A second start in the same directory writes nothing and prints no [Init] line.
    {
        RunningProgram program(dir.path(), tz);
        ASSERT_TRUE(program.started());
        output = program.readUntil(kListeningTail, 20s);
    }
    statusLineTime(output, kBannerAndRule);
    EXPECT_EQ(readFile(dir.path() / "tasks.txt"), kTemplate);
    EXPECT_EQ(readFile(dir.path() / "query.sql"), "SELECT * FROM DUAL");
}

}  // namespace
