// Faulty connection strings, run through the real program: the run prints the
// start line and the reader's fault behind "[Error] SQL 执行失败: ", creates
// neither the output directory nor a file, and the loop goes on.
#include <gtest/gtest.h>

#include <regex>

#include "tests/support/e2e_process.h"

namespace {

using namespace std::chrono_literals;
using e2e::escapeRegex;
using e2e::kListenWord;
using e2e::kQueryFailed;
using e2e::kStartWord;


struct FaultCase {
    std::string dsn;
    std::string text;
};

TEST(ConnectionStringEndToEnd, FaultsPrintTheirTextAndCreateNothing) {
    const std::vector<FaultCase> cases = {
        {"oracle://scott:tiger@127.0.0.1/orcl", "address 127.0.0.1: missing port in address"},
        {"oracle://scott:tiger@127.0.0.1:1:2/orcl", "address 127.0.0.1:1:2: too many colons in address"},
        {"oracle://scott:s3cr%zzet@127.0.0.1:1521/orcl",
         R"(parse "oracle://scott:xxxxx@127.0.0.1:1521/orcl": invalid URL escape "xxxxx")"},
        {"oracle://scott:tiger@127.0.0.1:1521/orcl?connect_timeout=5",
         "unknown URL option: connect_timeout"},
        {"oracle://scott:tiger@127.0.0.1:1521/orcl?CONNECT+TIMEOUT=5s",
         "TIMEOUT value must be an integer"},
        {"oracle://scott:tiger@127.0.0.1:1521/orcl?LOB%20FETCH=later",
         "LOB FETCH value should be either INLINE/PRE (default) or STREAM/POST"},
        {"oracle://scott:tiger@127.0.0.1:1521/orcl?charset=KLINGON8",
         "charset KLINGON8 is not supported by the driver"},
        {"oracle://scott:tiger@:1521/orcl", "empty connection servers"},
        {"oracle://scott:tiger@127.0.0.1:1521/", "empty SID and service name"},
        {"oracle://scott:tiger@127.0.0.1:1521/orcl?connStr=(DESCRIPTION=(CONNECT_DATA=(SID=x)))",
         "no address passed in connection string"},
        {"", "database url or configuration is required"},
    };

    e2e::TempDir dir;
    e2e::writeFile(dir.path() / "q.sql", "SELECT 1 FROM DUAL");
    std::string tasks;
    for (size_t i = 0; i < cases.size(); ++i) {
        tasks += "t" + std::to_string(i) + " | " + cases[i].dsn + " | q.sql | " + e2e::dueTimeNow() +
                 " | out" + std::to_string(i) + " | true\n";
    }
    e2e::writeFile(dir.path() / "tasks.txt", tasks);

    e2e::ChildProcess program({DUMPWELL_BINARY}, dir.path());
    bool finished = program.readUntil(
        [](const std::string& out) { return out.find(kListenWord) != std::string::npos; }, 60s);
    program.stop();
    ASSERT_TRUE(finished) << program.output();

    // Every task of the minute ran, in file order, each failing with its own text.
    std::string expected = "(\r\\[\\d\\d:\\d\\d:\\d\\d\\] " + kListenWord + "\\.\\.\\. )?";
    for (size_t i = 0; i < cases.size(); ++i) {
        expected += "\n\\[\\d\\d:\\d\\d:\\d\\d\\] " + kStartWord + ": t" + std::to_string(i) + "\n" +
                    escapeRegex(kQueryFailed + cases[i].text + "\n");
    }
    expected += "\r\\[\\d\\d:\\d\\d:\\d\\d\\] " + kListenWord + "\\.\\.\\. $";
    const std::string& out = program.output();
    std::string fromFirstRun = out.substr(out.find("\n[") == std::string::npos ? 0 : out.find("\n["));
    EXPECT_TRUE(std::regex_match(fromFirstRun, std::regex("^" + expected.substr(expected.find('\n')))))
        << fromFirstRun;
    EXPECT_EQ(out.find("s3cr"), std::string::npos) << "a password reached the console";

    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_FALSE(std::filesystem::exists(dir.path() / ("out" + std::to_string(i)))) << cases[i].dsn;
    }
}

}  // namespace
