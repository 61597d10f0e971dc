// The program under test (with DUMPWELL_E2E_PROGRAM set, the Windows build
// under Wine) against the Linux build, DUMPWELL_BINARY: the demo scenario's
// exports with Chinese task names and output directories, plain and zipped,
// give the same files and the same console byte for byte (clock readings
// aside; a zip archive by what Python's zipfile and `unzip -t` find in it).
// Then logins over TLS: trusted through a wallet, and unverified.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>

#include "tests/support/e2e_process.h"
#include "tests/support/zip_reader.h"

namespace {

using namespace std::chrono_literals;

using e2e::kStartWord;
const std::string kDailyOrders = "每日订单";
const std::string kZippedOrders = "压缩订单";
const std::string kOrdersSql = "SELECT ID, NAME, AMOUNT, CREATED FROM ORDERS";

// What a run left: its console and every file under its output folder, with
// the run's own clock readings replaced by fixed marks.
struct RunOutcome {
    std::string console;
    std::map<std::string, std::string> files;  // relative path -> content
};

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); !from.empty() && at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

RunOutcome runTasks(const std::string& scenario, const std::string& tasks, bool underTest,
             const std::vector<std::pair<std::string, std::string>>& extraFiles = {}) {
    e2e::TempDir dir;
    e2e::TestServer server(dir.path(), scenario);
    EXPECT_GT(server.port(), 0) << "test server did not start";
    e2e::writeFile(dir.path() / "q.sql", kOrdersSql);
    for (const auto& [name, content] : extraFiles) e2e::writeFile(dir.path() / name, content);
    e2e::writeFile(dir.path() / "tasks.txt",
                   replaceAll(replaceAll(tasks, "PORT", std::to_string(server.port())), "NOW",
                              e2e::dueTimeNow()));
    const size_t taskCount = static_cast<size_t>(std::count(tasks.begin(), tasks.end(), '\n'));
    e2e::ChildProcess program({DUMPWELL_BINARY}, dir.path(), underTest);
    const bool finished = program.readUntilTasksRan(taskCount, 120s);
    program.stop();
    EXPECT_TRUE(finished) << program.output();

    RunOutcome run;
    static const std::regex clock(R"(\[\d\d:\d\d:\d\d\])");
    static const std::regex speed("(速度|耗时): [^ )]+");
    run.console = std::regex_replace(std::regex_replace(program.output(), clock, "[T]"), speed, "$1: X");
    static const std::regex stamp(R"(_\d{8}_\d{6})");
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir.path() / "导出", ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        const std::string name = it->path().filename().string();
        std::string content = e2e::readFile(it->path());
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".zip") == 0) {
            // An archive's bytes depend on how its Deflate data was cut up; what
            // counts is what readers other than ours find in it.
            const dw::testing::UnzippedEntry entry = dw::testing::unzipIndependently(it->path().string());
            EXPECT_EQ(entry.problem, "") << it->path();
            content = "zip entry " + entry.name + "\n" + entry.content;
        }
        // A zip archive names its entry after the CSV file, time stamp and all.
        std::smatch found;
        if (std::regex_search(name, found, stamp)) {
            content = replaceAll(content, found.str(), "_T");
        }
        const std::string relative = std::filesystem::relative(it->path(), dir.path()).string();
        run.files[std::regex_replace(relative, stamp, "_T")] = content;
        run.console = replaceAll(run.console, found.str(), "_T");
    }
    return run;
}

std::string demoScenario() { return e2e::readFile(std::filesystem::path(SOURCE_DIR) / "demo/scenario.json"); }

TEST(PlatformParityEndToEnd, DemoExportsWithChineseNamesMatchTheLinuxBuild) {
    const std::string tasks =
        kDailyOrders + " | oracle://demo:demo@127.0.0.1:PORT/demo | q.sql | NOW | 导出/明细 | false\n" +
        kZippedOrders + " | oracle://demo:demo@127.0.0.1:PORT/demo | q.sql | NOW | 导出/压缩 | true\n";
    const RunOutcome reference = runTasks(demoScenario(), tasks, false);
    const RunOutcome tested = runTasks(demoScenario(), tasks, true);

    ASSERT_EQ(reference.files.size(), 2u) << reference.console;
    EXPECT_EQ(reference.files.count("导出/明细/" + kDailyOrders + "_T.csv"), 1u) << reference.console;
    EXPECT_EQ(reference.files.count("导出/压缩/" + kZippedOrders + "_T.csv.zip"), 1u) << reference.console;
    EXPECT_NE(reference.console.find(kStartWord + ": " + kZippedOrders + "\n"), std::string::npos);
    EXPECT_EQ(reference.files.at("导出/压缩/" + kZippedOrders + "_T.csv.zip"),
              "zip entry " + kZippedOrders + "_T.csv\n" + reference.files.at("导出/明细/" + kDailyOrders + "_T.csv"));
    for (const auto& [name, content] : reference.files) {
        auto other = tested.files.find(name);
        ASSERT_NE(other, tested.files.end()) << name << " missing; console:\n" << tested.console;
        EXPECT_TRUE(other->second == content) << name << " differs";
    }
    EXPECT_EQ(tested.files.size(), reference.files.size());
    EXPECT_EQ(tested.console, reference.console);
}

// A self-signed certificate for 127.0.0.1 and a wallet that trusts it.
struct TlsFiles {
    explicit TlsFiles(const std::filesystem::path& dir) {
        const std::string d = dir.string();
        const std::string command =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
            "-addext subjectAltName=IP:127.0.0.1 -keyout " + d + "/key.pem -out " + d +
            "/cert.pem >/dev/null 2>&1 && mkdir -p " + d + "/wallet && openssl pkcs12 -export -nokeys -in " +
            d + "/cert.pem -out " + d + "/wallet/ewallet.p12 -passout pass:walletpw >/dev/null 2>&1";
        ok = std::system(command.c_str()) == 0;
    }
    bool ok = false;
};

TEST(PlatformParityEndToEnd, TlsTrustedThroughAWalletOrUnverified) {
    e2e::TempDir dir;
    TlsFiles files(dir.path());
    ASSERT_TRUE(files.ok);
    e2e::writeFile(dir.path() / "scenario.json", demoScenario());
    e2e::ChildProcess server({TEST_SERVER_BINARY, "--port", "0", "--scenario", "scenario.json", "--tls-port",
                              "0", "--cert", "cert.pem", "--key", "key.pem"},
                             dir.path());
    server.readUntil([](const std::string& out) { return out.find("tls listening on") != std::string::npos &&
                                                         out.find('\n', out.find("tls listening on")) !=
                                                             std::string::npos; },
                     10s);
    const std::string prefix = "tls listening on 127.0.0.1:";
    const size_t at = server.output().find(prefix);
    ASSERT_NE(at, std::string::npos) << server.output();
    const std::string port = std::to_string(std::atoi(server.output().c_str() + at + prefix.size()));

    const std::string wallet = (dir.path() / "wallet").string();
    const std::string dsn = "oracle://demo:demo@127.0.0.1:" + port + "/demo?SSL=true";
    e2e::writeFile(dir.path() / "q.sql", kOrdersSql);
    e2e::writeFile(dir.path() / "tasks.txt",
                   "trusted | " + dsn + "&WALLET=" + wallet + "&WALLET PASSWORD=walletpw | q.sql | " +
                       e2e::dueTimeNow() + " | 导出/trusted | false\n" +
                   "unverified | " + dsn + "&SSL VERIFY=false | q.sql | " + e2e::dueTimeNow() +
                       " | 导出/unverified | false\n");
    e2e::ChildProcess program({DUMPWELL_BINARY}, dir.path());
    const bool finished = program.readUntilTasksRan(2, 120s);
    program.stop();
    ASSERT_TRUE(finished) << program.output();
    EXPECT_EQ(program.output().find("[Error]"), std::string::npos) << program.output();
    for (const char* name : {"trusted", "unverified"}) {
        size_t csvFiles = 0;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "导出" / name, ec)) {
            if (entry.path().extension() == ".csv" && e2e::readFile(entry.path()).size() > 100000) ++csvFiles;
        }
        EXPECT_EQ(csvFiles, 1u) << name << "\n" << program.output();
    }
}

}  // namespace
