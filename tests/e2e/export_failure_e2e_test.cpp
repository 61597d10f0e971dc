// Runs that do not finish, with the real program against the test server's
// faults, a small tmpfs for a full or read-only disk, and kill -9: each checks
// the exact console lines (times, speeds and durations by pattern), the files
// left in the output directory with their contents, and that the polling loop
// goes on after the run.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <functional>
#include <map>
#include <optional>
#include <random>
#include <regex>

#include "common/text_format.h"
#include "tests/support/e2e_process.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using e2e::escapeRegex;

const std::string kUsers = R"("users": [{"name": "scott", "password": "tiger"}])";
const std::string kTime = "\\d\\d:\\d\\d:\\d\\d";
const std::string kCsvName = "t_\\d{8}_\\d{6}\\.csv";

std::string scenario(const std::string& statements, const std::string& extra = "") {
    return "{" + kUsers + ", \"statements\": {" + statements + "}" + extra + "}";
}

// A NUMBER column N holding 1..count, made by the server one fetch at a time.
std::string numbersStatement(const std::string& sql, long count, const std::string& faults = "") {
    return "\"" + sql + R"(": {"columns": [{"name": "N", "type": "NUMBER"}],
        "generate": {"count": )" + std::to_string(count) + R"(, "columns": [{"kind": "sequence"}]})" +
           (faults.empty() ? "" : ", \"faults\": " + faults) + "}";
}

std::string numbersCsv(long rows) {
    std::string out = "N\n";
    for (long i = 1; i <= rows; ++i) out += std::to_string(i) + "\n";
    return out;
}

// Patterns of the console lines.
std::string startLine() { return e2e::startLinePattern(); }
std::string listening() { return e2e::listeningPattern(); }
std::string progressLines(long rows, bool ended) {
    std::string out;
    for (long n = 1000; n <= rows; n += 1000) out += e2e::progressPattern(std::to_string(n), "[^\r\n]+");
    if (ended && rows >= 1000) out += escapeRegex(dw::texts::kProgressLineEnd);
    return out;
}
std::string summary(long rows) { return e2e::summaryPattern(std::to_string(rows)); }
std::string incomplete(long rows, const std::string& cause, const std::string& partialPath) {
    return escapeRegex(dw::formatText(dw::texts::kRunIncomplete, static_cast<long long>(rows), cause.c_str()) +
                       dw::formatText(dw::texts::kPartialKept, partialPath.c_str()));
}

// A tmpfs mounted over `path` for the test's lifetime (root only).
class Tmpfs {
public:
    Tmpfs(const fs::path& path, const std::string& options, unsigned long flags = 0) : path_(path) {
        fs::create_directories(path);
        mounted_ = ::mount("tmpfs", path.c_str(), "tmpfs", flags, options.c_str()) == 0;
    }
    ~Tmpfs() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

private:
    fs::path path_;
    bool mounted_ = false;
};

// One program with one task due now; the test server plays the scenario.
class Export {
public:
    explicit Export(const std::string& scenarioJson) : server_(dir_.path(), scenarioJson) {
        EXPECT_GT(server_.port(), 0) << "test server did not start";
    }

    const fs::path& dir() const { return dir_.path(); }
    fs::path out() const { return dir_.path() / "out"; }

    void writeTask(const std::string& sql, const std::string& options = "", bool zip = false,
                   const std::string& outDir = "out", const std::string& time = e2e::dueTimeNow()) {
        e2e::writeFile(dir() / "q.sql", sql);
        const std::string dsn = "oracle://scott:tiger@127.0.0.1:" + std::to_string(server_.port()) +
                                "/orcl" + options;
        e2e::writeFile(dir() / "tasks.txt", "t | " + dsn + " | q.sql | " + time + " | " + outDir + " | " +
                                                (zip ? "true" : "false") + "\n");
    }

    // Starts the program (behind `prefix`, a command that runs it, if any) and
    // reads its output until the run is over and the loop has printed its
    // status line again; returns the output from the start line on.
    std::string run(std::vector<std::string> prefix = {}) {
        prefix.emplace_back(DUMPWELL_BINARY);
        e2e::ChildProcess program(prefix, dir());
        bool finished = program.readUntilTasksRan(1, 60s);
        program.stop();
        EXPECT_TRUE(finished) << program.output();
        size_t start = program.output().find("\n[");
        return start == std::string::npos ? program.output() : program.output().substr(start);
    }

    // The entries of the output directory: name → content ("<dir>" for a directory).
    std::map<std::string, std::string> files() const {
        std::map<std::string, std::string> found;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(out(), ec)) {
            found[entry.path().filename().string()] =
                entry.is_directory() ? "<dir>" : e2e::readFile(entry.path());
        }
        return found;
    }

private:
    e2e::TempDir dir_;
    e2e::TestServer server_;
};

// The one file left, which must be named like `namePattern`; gives its name.
std::string onlyFile(const std::map<std::string, std::string>& files, const std::string& namePattern) {
    EXPECT_EQ(files.size(), 1u);
    if (files.empty()) return "";
    const std::string& name = files.begin()->first;
    EXPECT_TRUE(std::regex_match(name, std::regex(namePattern))) << name;
    return name;
}

void expectConsole(const std::string& console, const std::string& pattern) {
    EXPECT_TRUE(std::regex_match(console, std::regex(pattern))) << console;
}

// The rows count printed in the not-finished line.
long rowsReported(const std::string& console) {
    std::smatch m;
    if (!std::regex_search(console, m, std::regex("已写入 (\\d+) 行"))) return -1;
    return std::stol(m[1]);
}

TEST(ExportFailureEndToEnd, FetchThatStopsEarlyLeavesOnlyThePartialFile) {
    struct Case {
        std::string label;
        std::string statement;
        std::string options;
        long rows;  // -1: taken from the console and checked against the file
        std::string cause;
    };
    const Case cases[] = {
        {"connection dropped after 2500 of 10000 rows",
         numbersStatement("SELECT N FROM GEN", 10000, R"({"dropAfterRows": 2500})"), "", 2500,
         "connection lost while fetching rows: EOF"},
        {"read timeout while the server stalls after the first rows",
         numbersStatement("SELECT N FROM GEN", 10000, R"({"stallAt": "fetch"})"), "?TIMEOUT=2", -1,
         "read tcp 127.0.0.1:PORT: i/o timeout"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Export e(scenario(c.statement));
        e.writeTask("SELECT N FROM GEN", c.options, true);
        const std::string console = e.run();
        const auto files = e.files();
        const std::string name = onlyFile(files, kCsvName + "\\.partial");
        const long rows = c.rows >= 0 ? c.rows : rowsReported(console);
        EXPECT_GT(rows, 0);
        EXPECT_LT(rows, 10000);
        std::string cause = c.cause;
        if (size_t at = cause.find("PORT"); at != std::string::npos) {
            std::smatch m;
            std::regex_search(console, m, std::regex("127\\.0\\.0\\.1:(\\d+)"));
            cause.replace(at, 4, m.size() > 1 ? m[1].str() : "?");
        }
        expectConsole(console, startLine() + progressLines(rows, true) +
                                   incomplete(rows, cause, "out/" + name) + listening());
        if (!files.empty()) {
            EXPECT_EQ(files.begin()->second, numbersCsv(rows));
        }
    }
}

// The two-hour deadline passes while the server holds back the rows after the
// first batch. The program runs under a clock a thousand times faster
// (libfaketime), so the two hours pass in seconds.
TEST(ExportFailureEndToEnd, DeadlineInTheMiddleOfTheRowsLeavesThePartialFile) {
    const char* fakeTime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
    if (!fs::exists(fakeTime)) GTEST_SKIP() << "libfaketime is not installed";
    Export e(scenario(numbersStatement("SELECT N FROM GEN", 10000, R"({"stallAt": "fetch"})")));
    e.writeTask("SELECT N FROM GEN", "", true, "out", "10:00");
    e2e::writeFile(e.dir() / "clock.txt", "@2030-01-01 10:00:00 x1000\n");
    const std::string console =
        e.run({"/usr/bin/env", std::string("LD_PRELOAD=") + fakeTime,
               "FAKETIME_TIMESTAMP_FILE=" + (e.dir() / "clock.txt").string(), "FAKETIME_NO_CACHE=1",
               "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"});
    const auto files = e.files();
    const std::string name = onlyFile(files, "t_20300101_1000\\d\\d\\.csv\\.partial");
    const long rows = rowsReported(console);
    EXPECT_GT(rows, 0);
    EXPECT_LT(rows, 10000);
    expectConsole(console, startLine() + progressLines(rows, true) +
                               incomplete(rows, "the query deadline passed while fetching rows", "out/" + name) +
                               listening());
    if (!files.empty()) {
        EXPECT_EQ(files.begin()->second, numbersCsv(rows));
    }
}

TEST(ExportFailureEndToEnd, UndecodableLaterBatchEndsTheRunWithTheEarlierRows) {
    struct Case {
        std::string sql;
        std::string cause;
        std::string csv;
    };
    const Case cases[] = {
        {"SELECT ID, J FROM JSON_LATER", "unable to decode oracle type TYPE(119) to its primitive value",
         "ID,J\n1,\n2,\n"},
        {"SELECT ID, N FROM BAD_NUMBER_LATER", "invalid NUMBER", "ID,N\n1,5\n2,6\n"},
        {"SELECT ID, D FROM BAD_DATE_LATER", "abnormal data representation for date",
         "ID,D\n1,2024-03-15T00:00:00Z\n2,2024-03-16T00:00:00Z\n"},
    };
    const std::string statements =
        e2e::readFile(fs::path(SOURCE_DIR) / "tests/e2e/scenarios/types_failures.json");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        Export e(statements);
        e.writeTask(c.sql, "?PREFETCH_ROWS=2", true);
        const std::string console = e.run();
        const auto files = e.files();
        const std::string name = onlyFile(files, kCsvName + "\\.partial");
        expectConsole(console, startLine() + incomplete(2, c.cause, "out/" + name) + listening());
        if (!files.empty()) {
            EXPECT_EQ(files.begin()->second, c.csv);
        }
    }
}

// A later batch of thousands of rows is written a row at a time as it is
// decoded; a bad value near its end takes its rows back out of the file,
// although progress lines counted them and the file had taken most of them.
TEST(ExportFailureEndToEnd, UndecodableValueLateInALargeBatchTakesItsRowsOutOfTheFile) {
    constexpr long kRows = 5000;
    constexpr long kBadRow = 4000;
    std::string rows;
    for (long n = 1; n <= kRows; ++n) {
        if (n > 1) rows += ", ";
        rows += n == kBadRow ? R"([{"wire": "03FFFFFF"}])" : "[\"" + std::to_string(n) + "\"]";
    }
    Export e(scenario(R"("SELECT N FROM LATE_BAD": {"columns": [{"name": "N", "type": "NUMBER"}], "rows": [)" + rows +
                      "]}"));
    e.writeTask("SELECT N FROM LATE_BAD", "", true);  // 25 rows with the query, the rest in one batch
    const std::string console = e.run();
    const auto files = e.files();
    const std::string name = onlyFile(files, kCsvName + "\\.partial");
    expectConsole(console, startLine() + progressLines(kBadRow - 1, true) +
                               incomplete(25, "invalid NUMBER", "out/" + name) + listening());
    if (!files.empty()) {
        EXPECT_EQ(files.begin()->second, numbersCsv(25));
    }
}

TEST(ExportFailureEndToEnd, ValueWithoutTextIsReportedAndTheFileIsPartial) {
    Export e(e2e::readFile(fs::path(SOURCE_DIR) / "tests/e2e/scenarios/types_misc.json"));
    e.writeTask("SELECT ID, F, AFTER FROM FILES", "", true);
    const std::string console = e.run();
    const auto files = e.files();
    const std::string name = onlyFile(files, kCsvName + "\\.partial");
    expectConsole(console,
                  startLine() +
                      incomplete(2, "1 个值无法转换为文本，第一个在第 1 行第 2 列 (F): cannot convert BFILE to text",
                                 "out/" + name) +
                      listening());
    if (!files.empty()) {
        EXPECT_EQ(files.begin()->second, "ID,F,AFTER\n1,,x\n2,,y\n");
    }
}

TEST(ExportFailureEndToEnd, FullDiskWhileWritingKeepsTheWholeRowsInThePartialFile) {
    Export e(scenario(numbersStatement("SELECT N FROM GEN", 20000)));
    Tmpfs disk(e.out(), "size=64k");
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    e.writeTask("SELECT N FROM GEN", "", true);
    const std::string console = e.run();
    const auto files = e.files();
    const std::string name = onlyFile(files, kCsvName + "\\.partial");
    const long rows = rowsReported(console);
    EXPECT_GT(rows, 5000);   // 64 KiB hold about 11,900 rows
    EXPECT_LT(rows, 20000);
    // The rows handed to the file before the write failed are counted in the progress lines.
    std::smatch m;
    long handed = rows;
    if (std::regex_search(console, m, std::regex(e2e::progressPattern("(\\d+)", "[^\r\n]*") + "\n"))) handed = std::stol(m[1]);
    expectConsole(console, startLine() + progressLines(handed, true) +
                               incomplete(rows, "write: no space left on device", "out/" + name) +
                               listening());
    if (!files.empty()) {
        EXPECT_EQ(files.begin()->second, numbersCsv(rows));
    }
}

// Text that deflate cannot shrink much, so the archive needs nearly the CSV's room again.
std::string randomTextRows(int rows, int length, std::string& csv) {
    std::mt19937 random(7);
    const std::string alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::string cells;
    csv = "V\n";
    for (int r = 0; r < rows; ++r) {
        std::string text;
        for (int i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
        cells += std::string(r ? "," : "") + "[\"" + text + "\"]";
        csv += text + "\n";
    }
    return cells;
}

TEST(ExportFailureEndToEnd, FullDiskWhileZippingRemovesTheArchiveAndKeepsTheCsv) {
    std::string csv;
    const std::string cells = randomTextRows(120, 1800, csv);  // about 216 KB
    Export e(scenario(R"("SELECT V FROM NOISE": {"columns": [{"name": "V", "type": "VARCHAR2", "size": 2000}],
                          "rows": [)" + cells + "]}"));
    Tmpfs disk(e.out(), "size=320k");
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    e.writeTask("SELECT V FROM NOISE", "", true);
    const std::string console = e.run();
    const auto files = e.files();
    onlyFile(files, kCsvName);
    expectConsole(console, startLine() + summary(120) +
                               escapeRegex(dw::formatText(dw::texts::kZipError, "write: no space left on device")) +
                               listening());
    if (!files.empty()) {
        EXPECT_EQ(files.begin()->second, csv);
    }
}

TEST(ExportFailureEndToEnd, CsvFileThatCannotBeMadeEndsTheRunBeforeTheRows) {
    struct Case {
        std::string label;
        std::string reason;  // pattern
        std::function<void(const fs::path& out)> arrange;
    };
    const Case cases[] = {
        {"output directory is a file", "not a directory",
         [](const fs::path& out) { e2e::writeFile(out, "a file"); }},
        {"output directory on a read-only disk", "read-only file system", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Export e(scenario(numbersStatement("SELECT N FROM GEN", 3000)));
        std::optional<Tmpfs> readOnly;
        if (c.arrange) {
            c.arrange(e.out());
        } else {
            readOnly.emplace(e.out(), "size=64k", MS_RDONLY);
            if (!readOnly->mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
        }
        e.writeTask("SELECT N FROM GEN", "", true);
        const std::string console = e.run();
        expectConsole(console, startLine() +
                                   e2e::formatPattern(dw::texts::kCsvCreateError,
                                                      {escapeRegex("open out/") + kCsvName + escapeRegex(".tmp: " + c.reason)}) +
                                   listening());
        if (c.arrange) {
            EXPECT_EQ(e2e::readFile(e.out()), "a file");
        } else {
            EXPECT_TRUE(e.files().empty());
        }
    }
}

TEST(ExportFailureEndToEnd, KilledRunLeavesOnlyATemporaryNameAndTheRestartFinishes) {
    const long total = 30000;
    Export e(scenario(numbersStatement("SELECT N FROM GEN", total), R"(, "faults": {"delayMs": 100})"));
    e.writeTask("SELECT N FROM GEN");
    {
        e2e::ChildProcess program({DUMPWELL_BINARY}, e.dir());
        ASSERT_TRUE(program.readUntil(
            [](const std::string& out) { return std::regex_search(out, std::regex(e2e::progressPattern("3000"))); }, 60s))
            << program.output();
        program.stop();  // SIGKILL in the middle of the rows
    }
    const auto left = e.files();
    const std::string leftover = onlyFile(left, kCsvName + "\\.tmp");
    if (!left.empty()) {
        const std::string& bytes = left.begin()->second;
        EXPECT_GE(bytes.size(), 4096u);
        EXPECT_EQ(numbersCsv(total).compare(0, bytes.size(), bytes), 0) << "not a prefix of the rows";
    }

    // A later second gives the restarted run a name of its own.
    std::this_thread::sleep_for(1100ms);
    const std::string console = e.run();
    expectConsole(console, startLine() + progressLines(total, false) + summary(total) + listening());
    const auto files = e.files();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files.count(leftover), 1u);
    for (const auto& [name, content] : files) {
        if (name == leftover) continue;
        EXPECT_TRUE(std::regex_match(name, std::regex(kCsvName))) << name;
        EXPECT_EQ(content, numbersCsv(total));
    }
}

}  // namespace
