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

#include "tests/e2e/e2e_process.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

const std::string kBannerAndRule =
    "dumpwell v1.1.0 | Oracle \xE5\xAE\x9A\xE6\x97\xB6\xE5\xAF\xBC\xE6\x95\xB0"
    "\xE5\xB7\xA5\xE5\x85\xB7 | https://github.com/dumpwell/dumpwell\n" +
    std::string(50, '-') + "\n";
const std::string kInitLine =
    "[Init] \xE5\xB7\xB2\xE8\x87\xAA\xE5\x8A\xA8\xE7\x94\x9F\xE6\x88\x90 tasks.txt"
    "\xEF\xBC\x8C\xE8\xAF\xB7\xE4\xBF\xAE\xE6\x94\xB9\xE9\x85\x8D\xE7\xBD\xAE\xE3\x80\x82\n";
const std::string kListeningTail = "] \xE7\x9B\x91\xE5\x90\xAC\xE4\xB8\xAD... ";  // "] 监听中... "
const std::string kTemplate =
    "# \xE4\xBB\xBB\xE5\x8A\xA1\xE5\x90\x8D | \xE6\x95\xB0\xE6\x8D\xAE\xE5\xBA\x93" "DSN | "
    "SQL\xE6\x96\x87\xE4\xBB\xB6\xE8\xB7\xAF\xE5\xBE\x84 | "
    "\xE6\x89\xA7\xE8\xA1\x8C\xE6\x97\xB6\xE9\x97\xB4(HH:MM) | "
    "\xE8\xBE\x93\xE5\x87\xBA\xE7\x9B\xAE\xE5\xBD\x95 | \xE5\x8E\x8B\xE7\xBC\xA9(true/false)\n"
    "\xE6\xAF\x8F\xE6\x97\xA5\xE6\x8A\xA5\xE8\xA1\xA8 | oracle://user:pass@127.0.0.1:1521/orcl | "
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
        "\r\\[([01][0-9]|2[0-3]):([0-5][0-9]):[0-5][0-9]\\] \xE7\x9B\x91\xE5\x90\xAC"
        "\xE4\xB8\xAD\\.\\.\\. ");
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
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              2);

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
