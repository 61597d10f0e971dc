// A database link that goes silent in the middle of an export (every packet
// of the server dropped) ends the run within three minutes, with the
// unfinished-export line and a .partial file, through TCP keepalive and the
// limit on unacknowledged data; a live server that takes longer than the
// keepalive idle time to its first row is not cut. Both take about two
// minutes of real time, so they run only with DUMPWELL_SLOW_TESTS=1 (once, in
// the plain build). The dead link needs root, `ip` and `nft`: the server runs
// in a network namespace the test makes, reached over a veth pair.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "tests/support/e2e_process.h"

namespace {

using namespace std::chrono_literals;
using e2e::kListenWord;
using e2e::kStartWord;

const std::string kIncomplete = e2e::formatPieces(dw::texts::kRunIncomplete).front();
const std::string kPartialKept = e2e::formatPieces(dw::texts::kPartialKept).front();

std::string findTool(const char* name) {
    for (const char* dir : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
        std::string path = std::string(dir) + name;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return {};
}

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A network namespace holding one end of a veth pair, the other end in this
// namespace, with a /30 of a private range between them. Everything it made
// goes with the namespace, on every way out.
class NamespacePair {
public:
    NamespacePair(const std::string& ip, const std::string& nft) : ip_(ip), nft_(nft) {
        const std::string id = std::to_string(::getpid() % 100000);
        name_ = "dwlink" + id;
        outside_ = "dwva" + id;
        const std::string inside = "dwvb" + id;
        const int net = ::getpid() % 250 + 1;
        hostAddress_ = "10.231." + std::to_string(net) + ".1";
        serverAddress_ = "10.231." + std::to_string(net) + ".2";
        ok_ = run(ip_ + " netns add " + name_) &&
              run(ip_ + " link add " + outside_ + " type veth peer name " + inside) &&
              run(ip_ + " link set " + inside + " netns " + name_) &&
              run(ip_ + " addr add " + hostAddress_ + "/30 dev " + outside_) &&
              run(ip_ + " link set " + outside_ + " up") &&
              run(ip_ + " netns exec " + name_ + " " + ip_ + " addr add " + serverAddress_ + "/30 dev " + inside) &&
              run(ip_ + " netns exec " + name_ + " " + ip_ + " link set " + inside + " up") &&
              run(ip_ + " netns exec " + name_ + " " + ip_ + " link set lo up");
    }
    ~NamespacePair() {
        // Deleting the namespace deletes its nft table and its end of the
        // pair, and with it the other end.
        run(ip_ + " netns del " + name_);
        run(ip_ + " link del " + outside_);
    }
    NamespacePair(const NamespacePair&) = delete;
    NamespacePair& operator=(const NamespacePair&) = delete;

    bool ok() const { return ok_; }
    const std::string& serverAddress() const { return serverAddress_; }
    std::vector<std::string> launcher() const { return {ip_, "netns", "exec", name_}; }
    // From now on every packet the namespace sends is dropped: the server
    // falls silent, its kernel as well, and no reset ever comes.
    bool dropEverythingSent() {
        return run(ip_ + " netns exec " + name_ + " " + nft_ +
                   " 'add table inet silent; add chain inet silent out "
                   "{ type filter hook output priority 0; policy drop; }'");
    }

private:
    std::string ip_;
    std::string nft_;
    std::string name_;
    std::string outside_;
    std::string hostAddress_;
    std::string serverAddress_;
    bool ok_ = false;
};

class DeadLinkEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        const char* slow = std::getenv("DUMPWELL_SLOW_TESTS");
        if (!slow || std::string(slow) != "1") GTEST_SKIP() << "set DUMPWELL_SLOW_TESTS=1 to run (about two minutes)";
        if (const char* release = std::getenv("DUMPWELL_E2E_DB_VERSION"); release && *release) {
            GTEST_SKIP() << "the keepalive does not depend on the server's release";
        }
    }
    void writeTask(const std::string& host, int port) {
        e2e::writeFile(dir_.path() / "q.sql", "SELECT ID FROM T");
        e2e::writeFile(dir_.path() / "tasks.txt", "t | oracle://scott:tiger@" + host + ":" + std::to_string(port) +
                                                      "/orcl | q.sql | " + e2e::dueTimeNow() + " | out | false\n");
    }
    std::vector<std::string> outFiles() {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path() / "out", ec)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    e2e::TempDir dir_;
};

TEST_F(DeadLinkEndToEnd, SilentLinkEndsTheRunWithAPartialFileWithinThreeMinutes) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a network namespace and nft rules";
    const std::string ip = findTool("ip");
    const std::string nft = findTool("nft");
    if (ip.empty() || nft.empty()) GTEST_SKIP() << "needs `ip` (iproute2) and `nft` (nftables)";
    NamespacePair link(ip, nft);
    if (!link.ok()) GTEST_SKIP() << "cannot make a network namespace with a veth pair here";

    // Rows without end, a batch every 100 ms: the export is still fetching
    // when the link dies.
    const std::string scenario = R"({
      "users": [{"name": "scott", "password": "tiger"}],
      "faults": {"delayMs": 100},
      "statements": {"SELECT ID FROM T": {"columns": [{"name": "ID", "type": "NUMBER"}],
        "generate": {"count": 1000000000, "columns": [{"kind": "sequence"}]}}}})";
    e2e::TestServerOptions inNamespace;
    inNamespace.launcher = link.launcher();
    inNamespace.address = link.serverAddress();
    e2e::TestServer server(dir_.path(), scenario, inNamespace);
    ASSERT_GT(server.port(), 0) << "the test server did not start in the namespace";
    writeTask(link.serverAddress(), server.port());

    e2e::ChildProcess program({DUMPWELL_BINARY}, dir_.path());
    ASSERT_TRUE(program.readUntil(
        [](const std::string& out) { return out.find(e2e::formatPieces(dw::texts::kProgress).front()) != std::string::npos; }, 60s))
        << program.output();
    ASSERT_TRUE(link.dropEverythingSent());
    const auto dropped = std::chrono::steady_clock::now();

    ASSERT_TRUE(program.readUntil(
        [](const std::string& out) {
            size_t end = out.find(kPartialKept);
            return end != std::string::npos && out.find(kListenWord, end) != std::string::npos;
        },
        180s))
        << "the run did not end within three minutes of the outage:\n"
        << program.output();
    const auto took = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - dropped);
    program.stop();
    const std::string& out = program.output();
    EXPECT_NE(out.find(kIncomplete), std::string::npos) << out;
    EXPECT_NE(out.find("timed out"), std::string::npos) << out;  // the kernel gave up, not the deadline
    std::vector<std::string> files = outFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].ends_with(".partial")) << files[0];
    const size_t line = out.find(kIncomplete);
    std::printf("the run ended %lld s after the outage: %s", static_cast<long long>(took.count()),
                line == std::string::npos ? "\n" : out.substr(line, out.find('\n', line) + 1 - line).c_str());
}

TEST_F(DeadLinkEndToEnd, ServerSlowToItsFirstRowIsNotCut) {
    // Longer than the keepalive's whole give-up time: probes are answered by
    // the server's kernel, so the query runs to its end.
    const std::string scenario = R"({
      "users": [{"name": "scott", "password": "tiger"}],
      "statements": {"SELECT ID FROM T": {"columns": [{"name": "ID", "type": "NUMBER"}],
        "rows": [["1"], ["2"]], "faults": {"firstRowDelayMs": 135000}}}})";
    e2e::TestServer server(dir_.path(), scenario);
    ASSERT_GT(server.port(), 0);
    writeTask("127.0.0.1", server.port());

    const auto started = std::chrono::steady_clock::now();
    e2e::ChildProcess program({DUMPWELL_BINARY}, dir_.path());
    ASSERT_TRUE(program.readUntil(
        [](const std::string& out) {
            size_t start = out.find(kStartWord);
            return start != std::string::npos && out.find(kListenWord, start) != std::string::npos;
        },
        200s))
        << program.output();
    const auto took = std::chrono::steady_clock::now() - started;
    program.stop();
    const std::string& out = program.output();
    EXPECT_NE(out.find(e2e::kSummaryStart + "2" + e2e::kRows), std::string::npos) << out;
    EXPECT_EQ(out.find("[Error]"), std::string::npos) << out;
    EXPECT_GE(took, 135s) << "the server did not wait";
}

}  // namespace
