// Helpers of the end-to-end tests: a child process with its standard output
// on a pipe (killed and reaped on every way out), and the test server started
// with a scenario.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/console_texts.h"
#include "tests/support/temp_dir.h"

namespace e2e {

using dw::testing::readFile;
using dw::testing::TempDir;
using dw::testing::writeFile;

// `text` with the characters a regular expression gives a meaning escaped.
inline std::string escapeRegex(const std::string& text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

// The program's console texts as the tests look for them, taken from
// common/console_texts.h, the one place the program has them: a changed text
// changes what every test expects with it.

// The fixed pieces of a printf format around its conversions:
// formatPieces("\n[%s] x: %s\n") is {"\n[", "] x: ", "\n"}.
inline std::vector<std::string> formatPieces(std::string_view format) {
    std::vector<std::string> pieces(1);
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            pieces.back() += format[i];
        } else if (i + 1 < format.size() && format[i + 1] == '%') {
            pieces.back() += '%';
            ++i;
        } else {
            ++i;  // flags, width and length up to the conversion's letter
            while (i < format.size() && std::string_view("diouxXeEfFgGaAcsp").find(format[i]) == std::string_view::npos) {
                ++i;
            }
            pieces.emplace_back();
        }
    }
    return pieces;
}

// A regular expression for the text `format` prints: its fixed pieces as
// they are, each conversion replaced by the expression given for it.
inline std::string formatPattern(std::string_view format, const std::vector<std::string>& conversions) {
    const std::vector<std::string> pieces = formatPieces(format);
    if (pieces.size() != conversions.size() + 1) {
        ADD_FAILURE() << "one expression per conversion of: " << format;
        return "(?!)";
    }
    std::string pattern = escapeRegex(pieces[0]);
    for (size_t i = 0; i < conversions.size(); ++i) pattern += conversions[i] + escapeRegex(pieces[i + 1]);
    return pattern;
}

// The part of `text` between the first `after` and the next `before`. Both
// must be there: a text whose shape changed stops the test program at once.
inline std::string between(std::string_view text, std::string_view after, std::string_view before) {
    const size_t start = text.find(after);
    const size_t end = start == std::string_view::npos ? start : text.find(before, start + after.size());
    if (end == std::string_view::npos) {
        std::fprintf(stderr, "console text without \"%.*s\" ... \"%.*s\": %.*s\n", static_cast<int>(after.size()),
                     after.data(), static_cast<int>(before.size()), before.data(), static_cast<int>(text.size()),
                     text.data());
        std::abort();
    }
    return std::string(text.substr(start + after.size(), end - start - after.size()));
}

// Words of the program's console that the tests look for.
inline const std::string kStartWord = between(dw::texts::kTaskStart, "] ", ":");    // 任务启动
inline const std::string kListenWord = between(dw::texts::kListening, "] ", ".");   // 监听中
inline const std::string kDoneWord = between(dw::texts::kSummary, ">> ", ":");      // 完成
inline const std::string kSummaryStart = between(dw::texts::kSummary, ">> ", "%");  // 完成: 共计
inline const std::string kRows = between(dw::texts::kSummary, "%lld", " (");        // " 行"
inline const std::string kQueryFailed = formatPieces(dw::texts::kQueryError).front();

// Patterns of the console lines of one run. `rows` and the like are
// regular expressions too (a number is one).
inline const std::string kClockPattern = "\\d\\d:\\d\\d:\\d\\d";
inline std::string startLinePattern(const std::string& task = "t") {
    return formatPattern(dw::texts::kTaskStart, {kClockPattern, escapeRegex(task)});
}
inline std::string listeningPattern() { return formatPattern(dw::texts::kListening, {kClockPattern}); }
inline std::string progressPattern(const std::string& rows, const std::string& speed = "[^\r\n ]+") {
    return formatPattern(dw::texts::kProgress, {rows, speed});
}
// The summary of a finished run: the one place that says what a run prints
// once its rows are all written, before a zip line or the name it took.
inline std::string summaryPattern(const std::string& rows, const std::string& duration = "[0-9hms]+") {
    return formatPattern(dw::texts::kSummary, {rows, duration});
}

// True once `count` tasks have started and the polling loop listens again
// after the last of them.
inline bool tasksRan(const std::string& out, size_t count = 1) {
    size_t at = 0;
    for (size_t i = 0; i < count; ++i) {
        at = out.find(kStartWord, at);
        if (at == std::string::npos) return false;
        ++at;
    }
    return out.find(kListenWord, at) != std::string::npos;
}

class ChildProcess {
public:
    // `wrapped`: the program under test runs through DUMPWELL_E2E_PROGRAM (below)
    // when that is set; otherwise DUMPWELL_BINARY, the Linux build, runs as it is.
    ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& workDir,
                 bool wrapped = true) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        std::vector<char*> args;
        std::vector<std::string> copy = wrapped ? withProgramWrapper(argv) : argv;
        for (auto& a : copy) args.push_back(a.data());
        args.push_back(nullptr);
        std::string dir = workDir.string();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(fds[1], 1);
            int devnull = ::open("/dev/null", O_WRONLY);
            if (devnull >= 0) ::dup2(devnull, 2);
            if (::chdir(dir.c_str()) != 0) ::_exit(127);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        fd_ = fds[0];
    }
    ~ChildProcess() { stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Reads standard output until `done(output)` holds or `timeout` passes.
    template <class Done>
    bool readUntil(Done done, std::chrono::milliseconds timeout) {
        auto end = std::chrono::steady_clock::now() + timeout;
        while (!done(output_)) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || fd_ < 0) return false;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buf[4096];
            ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) {
                ::close(fd_);
                fd_ = -1;
                return done(output_);
            }
            output_.append(buf, static_cast<size_t>(n));
        }
        return true;
    }

    // Reads until `count` tasks have started and the loop listens again after
    // the last (tasksRan) or `timeout` passes.
    bool readUntilTasksRan(size_t count, std::chrono::milliseconds timeout) {
        return readUntil([count](const std::string& out) { return tasksRan(out, count); }, timeout);
    }

    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

    const std::string& output() const { return output_; }
    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // The exit status once the process has ended by itself within `timeout`
    // (reaped then), or -1 when it still runs or was ended by a signal.
    int waitExit(std::chrono::milliseconds timeout) {
        auto end = std::chrono::steady_clock::now() + timeout;
        while (pid_ > 0) {
            int status = 0;
            pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (std::chrono::steady_clock::now() >= end) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

private:
    // DUMPWELL_E2E_PROGRAM, when set, is the command that stands for the
    // program under test (words separated by blanks), for example
    // "/usr/lib/wine/wine64 build-windows/dumpwell.exe" for the Windows build.
    static std::vector<std::string> withProgramWrapper(const std::vector<std::string>& argv) {
        const char* wrapper = std::getenv("DUMPWELL_E2E_PROGRAM");
        if (argv.empty() || argv[0] != DUMPWELL_BINARY || wrapper == nullptr || *wrapper == '\0') {
            return argv;
        }
        std::vector<std::string> command;
        std::string word;
        for (const char* c = wrapper;; ++c) {
            if (*c == ' ' || *c == '\0') {
                if (!word.empty()) command.push_back(word);
                word.clear();
                if (*c == '\0') break;
            } else {
                word += *c;
            }
        }
        command.insert(command.end(), argv.begin() + 1, argv.end());
        return command;
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    std::string output_;
};

// How a test server is started: `extraArgs` follow the scenario on its
// command line; `launcher` (e.g. "ip netns exec NAME") starts it, listening on
// `address`, which a test may choose only inside a network namespace it made.
struct TestServerOptions {
    std::vector<std::string> extraArgs;
    std::string scenarioName = "scenario.json";
    std::vector<std::string> launcher;
    std::string address = "127.0.0.1";
};

// The test server playing `scenarioJson` on a loopback port, with `extraArgs`
// added to its command line (e.g. "--tls-port", "0", "--cert", ..., or
// "--trace", DIR). With DUMPWELL_E2E_DB_VERSION set, every scenario is played
// as that release.
class TestServer {
public:
    TestServer(const std::filesystem::path& dir, const std::string& scenarioJson,
               const TestServerOptions& options = {}) {
        std::filesystem::path scenario = dir / options.scenarioName;
        writeFile(scenario, scenarioJson);
        const std::string& address = options.address;
        std::vector<std::string> argv = options.launcher;
        for (const std::string& word : {std::string(TEST_SERVER_BINARY), std::string("--address"), address,
                                        std::string("--port"), std::string("0"), std::string("--scenario"),
                                        scenario.string()}) {
            argv.push_back(word);
        }
        if (const char* release = std::getenv("DUMPWELL_E2E_DB_VERSION"); release && *release) {
            argv.insert(argv.end(), {"--db-version", release});
        }
        argv.insert(argv.end(), options.extraArgs.begin(), options.extraArgs.end());
        const bool tls =
            std::find(options.extraArgs.begin(), options.extraArgs.end(), "--tls-port") != options.extraArgs.end();
        process_ = std::make_unique<ChildProcess>(argv, dir);
        process_->readUntil(
            [&](const std::string& out) {
                return static_cast<size_t>(std::count(out.begin(), out.end(), '\n')) >= (tls ? 2u : 1u);
            },
            std::chrono::seconds(10));
        port_ = portAfter("listening on " + address + ":");
        if (tls) tlsPort_ = portAfter("tls listening on " + address + ":");
    }
    int port() const { return port_; }
    int tlsPort() const { return tlsPort_; }

private:
    int portAfter(const std::string& prefix) const {
        const std::string& out = process_->output();
        size_t at = out.find(prefix);
        return at == std::string::npos ? 0 : std::atoi(out.c_str() + at + prefix.size());
    }

    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
    int tlsPort_ = 0;
};

// The local time as HH:MM, after waiting out the last seconds of a minute so
// that a task due "now" is still due when the program looks.
inline std::string dueTimeNow() {
    for (;;) {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        if (local.tm_sec < 55) {
            char text[8];
            std::snprintf(text, sizeof text, "%02d:%02d", local.tm_hour, local.tm_min);
            return text;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
}

}  // namespace e2e
