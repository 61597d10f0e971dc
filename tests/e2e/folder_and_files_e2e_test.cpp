// The real program and the files it shares with others: one program per
// working directory (a second start ends at once and touches nothing, a
// killed one blocks nothing), final names that are never replaced (two runs
// of one name in one second keep both files), an output folder that vanishes
// during a run, and the console lines on a terminal next to a pipe.
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <map>
#include <regex>

#include "common/text_format.h"
#include "tests/support/e2e_process.h"
#include "tests/support/terminal_screen.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kUsers = R"("users": [{"name": "scott", "password": "tiger"}])";
const std::string kRefusal = "中已有一个 dumpwell 在运行";
const std::string kCsvName = "t_\\d{8}_\\d{6}";

// A NUMBER column N holding 1..count for each statement, the server waiting
// `delayMs` before every reply.
std::string scenario(const std::map<std::string, long>& statements, int delayMs = 0) {
    std::string json = "{" + kUsers + ", \"statements\": {";
    bool first = true;
    for (const auto& [sql, count] : statements) {
        json += std::string(first ? "" : ", ") + "\"" + sql + R"(": {"columns": [{"name": "N", "type": "NUMBER"}],
            "generate": {"count": )" + std::to_string(count) + R"(, "columns": [{"kind": "sequence"}]}})";
        first = false;
    }
    json += "}";
    if (delayMs > 0) json += R"(, "faults": {"delayMs": )" + std::to_string(delayMs) + "}";
    return json + "}";
}

std::string numbersCsv(long rows) {
    std::string out = "N\n";
    for (long i = 1; i <= rows; ++i) out += std::to_string(i) + "\n";
    return out;
}

bool runOver(const std::string& out) {
    const size_t start = out.find(e2e::kStartWord);
    return start != std::string::npos && out.find(e2e::kListenWord, start) != std::string::npos;
}

bool refusedOrListening(const std::string& out) {
    return out.find(kRefusal) != std::string::npos || out.find(e2e::kListenWord) != std::string::npos;
}

// A folder with a test server and a task file; the program is started in it.
class Folder {
public:
    explicit Folder(const std::string& scenarioJson) : server_(dir_.path(), scenarioJson) {
        EXPECT_GT(server_.port(), 0) << "test server did not start";
    }

    const fs::path& path() const { return dir_.path(); }
    fs::path out() const { return dir_.path() / "out"; }

    // One task line per SQL text, all named t, due now, writing into out.
    void writeTasks(const std::vector<std::string>& sqls, const std::string& time = e2e::dueTimeNow()) {
        std::string lines;
        for (size_t i = 0; i < sqls.size(); ++i) {
            const std::string file = "q" + std::to_string(i) + ".sql";
            e2e::writeFile(path() / file, sqls[i]);
            lines += "t | oracle://scott:tiger@127.0.0.1:" + std::to_string(server_.port()) + "/orcl | " +
                     file + " | " + time + " | out | false\n";
        }
        e2e::writeFile(path() / "tasks.txt", lines);
    }

    // Name → content of the files in the output folder.
    std::map<std::string, std::string> files() const {
        std::map<std::string, std::string> found;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(out(), ec)) {
            found[entry.path().filename().string()] = e2e::readFile(entry.path());
        }
        return found;
    }

private:
    e2e::TempDir dir_;
    e2e::TestServer server_;
};

// The one line of a refused start, naming the folder and, when `holder` is
// given, the process that holds it (under Wine its ids are Wine's own).
void expectRefusal(const std::string& output, const fs::path& folder, pid_t holder) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(output, m,
                                 std::regex("\\[Error\\] 目录 (.+) " + kRefusal +
                                            " \\(进程号 (\\d+)\\)，本次启动退出。\n")))
        << output;
    // The folder as the system names it: the path, or Wine's drive form of it.
    EXPECT_NE(m[1].str().find(folder.filename().string()), std::string::npos) << m[1];
    if (std::getenv("DUMPWELL_E2E_PROGRAM") == nullptr) {
        EXPECT_EQ(m[1].str(), fs::canonical(folder).string());
        EXPECT_EQ(std::stol(m[2].str()), holder);
    }
}

TEST(OnePerFolderEndToEnd, TwoStartsTogetherRunTheTaskOnce) {
    Folder folder(scenario({{"SELECT N FROM GEN", 5000}}));
    folder.writeTasks({"SELECT N FROM GEN"});
    e2e::ChildProcess first({DUMPWELL_BINARY}, folder.path());
    e2e::ChildProcess second({DUMPWELL_BINARY}, folder.path());
    ASSERT_TRUE(first.readUntil(refusedOrListening, 60s)) << first.output();
    ASSERT_TRUE(second.readUntil(refusedOrListening, 60s)) << second.output();
    const bool firstRefused = first.output().find(kRefusal) != std::string::npos;
    e2e::ChildProcess& refused = firstRefused ? first : second;
    e2e::ChildProcess& running = firstRefused ? second : first;
    const pid_t holder = running.pid();
    ASSERT_TRUE(running.readUntil(runOver, 60s)) << running.output();
    EXPECT_EQ(refused.waitExit(30s), 1);
    refused.readUntil([](const std::string&) { return false; }, 2s);  // to its end
    expectRefusal(refused.output(), folder.path(), holder);
    EXPECT_EQ(running.output().find(kRefusal), std::string::npos) << running.output();

    // One run, one whole file under its final name; the other start left nothing.
    const auto files = folder.files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(std::regex_match(files.begin()->first, std::regex(kCsvName + "\\.csv"))) << files.begin()->first;
    EXPECT_EQ(files.begin()->second, numbersCsv(5000));
}

TEST(OnePerFolderEndToEnd, SecondStartInAFreshFolderWritesNoSampleFiles) {
    e2e::TempDir dir("dw-lock-e2e");
    e2e::ChildProcess first({DUMPWELL_BINARY}, dir.path());
    e2e::ChildProcess second({DUMPWELL_BINARY}, dir.path());
    ASSERT_TRUE(first.readUntil(refusedOrListening, 60s)) << first.output();
    ASSERT_TRUE(second.readUntil(refusedOrListening, 60s)) << second.output();
    const bool firstRefused = first.output().find(kRefusal) != std::string::npos;
    e2e::ChildProcess& refused = firstRefused ? first : second;
    e2e::ChildProcess& running = firstRefused ? second : first;
    EXPECT_EQ(refused.waitExit(30s), 1);
    refused.readUntil([](const std::string&) { return false; }, 2s);
    // The refused start printed its line alone and wrote no file; the other one
    // wrote the sample files.
    expectRefusal(refused.output(), dir.path(), running.pid());
    EXPECT_NE(running.output().find("[Init]"), std::string::npos) << running.output();
    EXPECT_EQ(dw::testing::listDir(dir.path()),
              (std::vector<std::string>{".dumpwell.lock", "query.sql", "tasks.txt"}));
}

TEST(OnePerFolderEndToEnd, KilledProgramBlocksNothing) {
    e2e::TempDir dir("dw-lock-e2e");
    {
        e2e::ChildProcess killed({DUMPWELL_BINARY}, dir.path());
        ASSERT_TRUE(killed.readUntil([](const std::string& out) { return out.find(e2e::kListenWord) != std::string::npos; },
                                     30s))
            << killed.output();
        killed.stop();  // SIGKILL: the lock file stays, its lock goes with the process
    }
    ASSERT_TRUE(fs::exists(dir.path() / ".dumpwell.lock"));
    e2e::ChildProcess next({DUMPWELL_BINARY}, dir.path());
    ASSERT_TRUE(next.readUntil([](const std::string& out) { return out.find(e2e::kListenWord) != std::string::npos; },
                               30s))
        << next.output();
    EXPECT_EQ(next.output().find("[Error]"), std::string::npos) << next.output();
    // The next start, while this one runs, names it.
    e2e::ChildProcess third({DUMPWELL_BINARY}, dir.path());
    EXPECT_EQ(third.waitExit(30s), 1);
    third.readUntil([](const std::string&) { return false; }, 2s);
    expectRefusal(third.output(), dir.path(), next.pid());
}

// Two tasks of one name, folder and time whose runs start in the same second:
// both files stay, the second numbered, and the console names it.
TEST(FinalNamesEndToEnd, TwoRunsOfOneNameInOneSecondKeepBothFiles) {
    const std::regex startLine(e2e::formatPattern(dw::texts::kTaskStart, {"(" + e2e::kClockPattern + ")", "t"}));
    for (int attempt = 1;; ++attempt) {
        Folder folder(scenario({{"SELECT N FROM GEN", 2000}, {"SELECT N FROM GEN WHERE N <= 3", 3}}));
        folder.writeTasks({"SELECT N FROM GEN", "SELECT N FROM GEN WHERE N <= 3"});
        e2e::ChildProcess program({DUMPWELL_BINARY}, folder.path());
        ASSERT_TRUE(program.readUntil(
            [](const std::string& out) {
                const size_t second = out.find(e2e::kStartWord, out.find(e2e::kStartWord) + 1);
                return second != std::string::npos && out.find(e2e::kListenWord, second) != std::string::npos;
            },
            60s))
            << program.output();
        const std::string output = program.output();
        std::vector<std::string> starts;
        for (std::sregex_iterator it(output.begin(), output.end(), startLine), end; it != end; ++it) {
            starts.push_back((*it)[1]);
        }
        ASSERT_EQ(starts.size(), 2u) << output;
        if (starts[0] != starts[1] && attempt < 3) continue;  // a second passed between them: again
        ASSERT_EQ(starts[0], starts[1]) << "the two runs never started in one second";

        const auto files = folder.files();
        ASSERT_EQ(files.size(), 2u);
        const std::string firstName = files.begin()->first;
        const std::string secondName = std::next(files.begin())->first;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(firstName, m, std::regex("(" + kCsvName + ")\\.csv"))) << firstName;
        EXPECT_EQ(secondName, m[1].str() + "_2.csv");
        EXPECT_EQ(files.at(firstName), numbersCsv(2000));
        EXPECT_EQ(files.at(secondName), numbersCsv(3));
        // The first run's summary as ever; the second names the file it wrote.
        const std::string second = output.substr(output.rfind(e2e::kStartWord));
        EXPECT_TRUE(std::regex_search(
            second, std::regex(e2e::summaryPattern("3", "0s") +
                               e2e::formatPattern(dw::texts::kSavedAsOtherName, {"out[/\\\\]" + secondName}) + "\r\\[")))
            << second;
        const std::string savedAs = e2e::formatPieces(dw::texts::kSavedAsOtherName).front();
        EXPECT_EQ(output.find(savedAs), output.rfind(savedAs)) << output;
        break;
    }
}

// The output folder removed, moved away or replaced while the rows arrive
// slowly: the error says so and names no file, since none is where it was.
TEST(FinalNamesEndToEnd, OutputFolderGoneDuringTheRunIsReported) {
    struct Case {
        std::string label;
        bool moved;
        bool recreated;
    };
    const Case cases[] = {{"removed", false, false}, {"moved away", true, false}, {"replaced", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Folder folder(scenario({{"SELECT N FROM GEN", 10000}}, 100));
        folder.writeTasks({"SELECT N FROM GEN"});
        e2e::ChildProcess program({DUMPWELL_BINARY}, folder.path());
        ASSERT_TRUE(program.readUntil(
            [](const std::string& out) { return std::regex_search(out, std::regex(e2e::progressPattern("2000"))); }, 60s))
            << program.output();
        std::error_code ec;
        if (c.moved) {
            fs::rename(folder.out(), folder.path() / "moved", ec);
        } else {
            fs::remove_all(folder.out(), ec);
        }
        ASSERT_FALSE(ec) << ec.message();
        if (c.recreated) fs::create_directory(folder.out());
        ASSERT_TRUE(program.readUntil(runOver, 120s)) << program.output();
        const std::string& output = program.output();
        EXPECT_TRUE(std::regex_search(
            output, std::regex("\n" + e2e::escapeRegex(dw::formatText(
                                          dw::texts::kRunIncomplete, 10000LL,
                                          dw::formatText(dw::texts::kOutputFolderGone, "out").c_str())) +
                               "\r\\[")))
            << output;
        EXPECT_EQ(output.find(e2e::formatPieces(dw::texts::kPartialKept).front()), std::string::npos) << output;
        EXPECT_EQ(output.find(".csv"), std::string::npos) << output;
        EXPECT_TRUE(folder.files().empty());
        if (c.moved) {
            EXPECT_EQ(dw::testing::listDir(folder.path() / "moved").size(), 1u);
        }
    }
}

// The program with its standard output on a terminal (a pseudo-terminal of
// 200 columns), killed and reaped on every way out.
class OnTerminal {
public:
    explicit OnTerminal(const fs::path& workDir) {
        winsize size{};
        size.ws_row = 50;
        size.ws_col = 200;
        pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            if (::chdir(workDir.c_str()) != 0) ::_exit(127);
            ::execl(DUMPWELL_BINARY, DUMPWELL_BINARY, static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~OnTerminal() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
    }
    OnTerminal(const OnTerminal&) = delete;
    OnTerminal& operator=(const OnTerminal&) = delete;

    bool readUntil(bool (*done)(const std::string&), std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!done(output_)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || master_ < 0) return false;
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[4096];
            const ssize_t got = ::read(master_, buffer, sizeof buffer);
            if (got <= 0) return done(output_);
            output_.append(buffer, static_cast<size_t>(got));
        }
        return true;
    }
    const std::string& output() const { return output_; }

private:
    pid_t pid_ = -1;
    int master_ = -1;
    std::string output_;
};

// The pattern of console lines as a terminal screen shows them: one pattern
// per line, without carriage returns and blanks at the end.
std::vector<std::string> onScreen(const std::string& pattern) {
    std::vector<std::string> lines(1);
    for (char c : pattern) {
        if (c == '\n') {
            lines.emplace_back();
        } else if (c != '\r') {
            lines.back() += c;
        }
    }
    for (std::string& line : lines) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
    }
    if (lines.back().empty()) lines.pop_back();
    return lines;
}

// On a terminal the summary line leaves nothing of the longer progress line
// it is written over; through a pipe the bytes are the plain texts.
TEST(ConsoleEndToEnd, TerminalShowsWholeLinesAndAPipeGetsThePlainBytes) {
    if (std::getenv("DUMPWELL_E2E_PROGRAM") != nullptr) GTEST_SKIP() << "a POSIX terminal";
    Folder folder(scenario({{"SELECT N FROM GEN", 2500}}));
    folder.writeTasks({"SELECT N FROM GEN"});
    OnTerminal terminal(folder.path());
    ASSERT_TRUE(terminal.readUntil(runOver, 60s)) << terminal.output();
    dw::testing::TerminalScreen screen;
    screen.write(terminal.output());
    const std::vector<std::string> lines = screen.lines();
    size_t summary = 0;
    while (summary < lines.size() && lines[summary].find(e2e::kSummaryStart) == std::string::npos) ++summary;
    // The summary and what follows it to the polling loop's line, each whole.
    const std::vector<std::string> expected = onScreen(e2e::summaryPattern("2500", "\\d+s") + e2e::listeningPattern());
    ASSERT_LE(summary + expected.size(), lines.size()) << terminal.output();
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_TRUE(std::regex_match(lines[summary + i], std::regex(expected[i]))) << lines[summary + i];
    }
    // Progress lines were shown.
    EXPECT_NE(terminal.output().find(e2e::formatPieces(dw::texts::kProgress).back()), std::string::npos);

    // Through a pipe: the texts alone, no blanks or backspaces added.
    Folder pipeFolder(scenario({{"SELECT N FROM GEN", 2500}}));
    pipeFolder.writeTasks({"SELECT N FROM GEN"});
    e2e::ChildProcess piped({DUMPWELL_BINARY}, pipeFolder.path());
    ASSERT_TRUE(piped.readUntil(runOver, 60s)) << piped.output();
    const std::string& bytes = piped.output();
    EXPECT_TRUE(std::regex_search(bytes, std::regex(e2e::startLinePattern() + e2e::progressPattern("1000") +
                                                    e2e::progressPattern("2000") +
                                                    e2e::summaryPattern("2500", "\\d+s") + e2e::listeningPattern() + "$")))
        << bytes;
    EXPECT_EQ(bytes.find('\b'), std::string::npos);
}

}  // namespace
