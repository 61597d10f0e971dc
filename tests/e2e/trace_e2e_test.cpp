// A full export with a trace directory: the directories made for the trace
// and the trace file are readable by their owner only, every packet is still
// there with its length and kind, and every login secret in it is masked.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <string_view>
#include <sstream>
#include <regex>

#include "tests/support/e2e_process.h"

namespace {

using namespace std::chrono_literals;
using e2e::kDoneWord;
using e2e::kListenWord;
using e2e::kStartWord;


struct TracedPacket {
    std::string direction;
    size_t titleLength = 0;
    std::string bytes;
};

// The packets of a trace, read back from the hex dump.
std::vector<TracedPacket> readTrace(const std::string& text) {
    std::vector<TracedPacket> packets;
    std::istringstream lines(text);
    std::string line;
    std::regex title("(send|recv) (\\d+) bytes");
    std::smatch m;
    while (std::getline(lines, line)) {
        if (std::regex_match(line, m, title)) {
            packets.push_back({m[1], std::stoul(m[2]), ""});
        } else if (!packets.empty() && line.size() > 10 && line[8] == ' ') {
            std::istringstream hex(line.substr(10, 48));
            std::string byte;
            while (hex >> byte) packets.back().bytes += static_cast<char>(std::stoi(byte, nullptr, 16));
        }
    }
    return packets;
}

mode_t modeOf(const std::filesystem::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// The value after a key in a login key/value pair: a count byte and that many
// length bytes, then a length byte and the value.
std::string valueAfter(const std::string& bytes, size_t keyEnd) {
    size_t at = keyEnd;
    if (at >= bytes.size()) return "";
    size_t count = static_cast<unsigned char>(bytes[at++]);
    at += count;
    if (count == 0 || at >= bytes.size()) return "";
    size_t length = static_cast<unsigned char>(bytes[at++]);
    return bytes.substr(at, length);
}

TEST(TraceEndToEnd, TraceOfAFullExportIsPrivateCompleteAndMasked) {
    e2e::TempDir dir;
    e2e::TestServer server(dir.path(), R"({
      "users": [{"name": "scott", "password": "tiger"}],
      "statements": {"SELECT ID FROM T": {"columns": [{"name": "ID", "type": "NUMBER"}], "rows": [["1"]]}}})");
    ASSERT_GT(server.port(), 0);
    e2e::writeFile(dir.path() / "q.sql", "SELECT ID FROM T");
    const std::filesystem::path traces = dir.path() / "traces" / "daily";
    e2e::writeFile(dir.path() / "tasks.txt",
                   "t | oracle://scott:tiger@127.0.0.1:" + std::to_string(server.port()) +
                       "/orcl?TRACE%20DIR=" + traces.string() + " | q.sql | " + e2e::dueTimeNow() +
                       " | out | false\n");
    e2e::ChildProcess program({DUMPWELL_BINARY}, dir.path());
    ASSERT_TRUE(program.readUntilTasksRan(1, 60s))
        << program.output();
    program.stop();
    ASSERT_NE(program.output().find(kDoneWord), std::string::npos) << program.output();

    EXPECT_EQ(modeOf(dir.path() / "traces"), 0700u);
    EXPECT_EQ(modeOf(traces), 0700u);
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(traces)) files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(modeOf(files[0]), 0600u);

    std::vector<TracedPacket> packets = readTrace(e2e::readFile(files[0]));
    ASSERT_GT(packets.size(), 8u);
    std::map<std::string, int> seen;
    const std::string secretKeys[] = {"AUTH_SESSKEY", "AUTH_VFR_DATA", "AUTH_PBKDF2_CSK_SALT",
                                      "AUTH_PBKDF2_VGEN_COUNT", "AUTH_PBKDF2_SDER_COUNT",
                                      "AUTH_PBKDF2_SPEEDY_KEY", "AUTH_PASSWORD", "AUTH_SVR_RESPONSE"};
    for (const TracedPacket& p : packets) {
        SCOPED_TRACE(p.direction + " " + std::to_string(p.titleLength));
        // Length and kind: the header's length field (2 bytes, or 4 once a
        // large data unit is agreed) matches the size, and the kind is a packet type.
        ASSERT_EQ(p.bytes.size(), p.titleLength);
        ASSERT_GE(p.bytes.size(), 8u);
        auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(p.bytes[i])); };
        uint32_t short_length = byte(0) << 8 | byte(1);
        uint32_t long_length = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
        EXPECT_TRUE(short_length == p.bytes.size() || long_length == p.bytes.size());
        EXPECT_TRUE(byte(4) >= 1 && byte(4) <= 15) << byte(4);

        for (const std::string& key : secretKeys) {
            for (size_t at = p.bytes.find(key); at != std::string::npos; at = p.bytes.find(key, at + 1)) {
                if (at == 0 || static_cast<unsigned char>(p.bytes[at - 1]) != key.size()) continue;
                std::string value = valueAfter(p.bytes, at + key.size());
                EXPECT_FALSE(value.empty()) << key << ": the value's length stays visible";
                EXPECT_EQ(value, std::string(value.size(), '*')) << key;
                ++seen[p.direction + " " + key];
            }
        }
    }
    // The whole login went through the trace: the challenge, the answer and the
    // proof. An 11.2 server's users have 11g verifiers, whose login has no
    // PBKDF2 fields.
    const char* release = std::getenv("DUMPWELL_E2E_DB_VERSION");
    const bool verifier11g = release && std::string_view(release).starts_with("11.");
    std::vector<std::string> expected = {"recv AUTH_SESSKEY", "recv AUTH_VFR_DATA", "send AUTH_SESSKEY",
                                         "send AUTH_PASSWORD", "recv AUTH_SVR_RESPONSE"};
    if (!verifier11g) {
        for (const char* key : {"recv AUTH_PBKDF2_CSK_SALT", "recv AUTH_PBKDF2_VGEN_COUNT",
                                "recv AUTH_PBKDF2_SDER_COUNT", "send AUTH_PBKDF2_SPEEDY_KEY"}) {
            expected.emplace_back(key);
        }
    }
    for (const std::string& key : expected) {
        EXPECT_EQ(seen[key], 1) << key;
    }
    // Neither the password nor its hex text is anywhere in the trace.
    const std::string text = e2e::readFile(files[0]);
    EXPECT_EQ(text.find("tiger"), std::string::npos);
    EXPECT_EQ(text.find("74 69 67 65 72"), std::string::npos);
}

TEST(TraceEndToEnd, ATimedOutLoginIsGivenUpWithoutALogoff) {
    // The server stops answering at the login; after the read timeout the
    // connection is out of step, so nothing more is sent that would wait again.
    e2e::TempDir dir;
    e2e::TestServer server(dir.path(), R"({"users": [{"name": "scott", "password": "tiger"}],
      "statements": {}, "faults": {"stallAt": "auth"}})");
    ASSERT_GT(server.port(), 0);
    e2e::writeFile(dir.path() / "q.sql", "SELECT ID FROM T");
    const std::filesystem::path trace = dir.path() / "login.trc";
    e2e::writeFile(dir.path() / "tasks.txt",
                   "t | oracle://scott:tiger@127.0.0.1:" + std::to_string(server.port()) +
                       "/orcl?TIMEOUT=1&TRACE%20FILE=" + trace.string() + " | q.sql | " +
                       e2e::dueTimeNow() + " | out | false\n");
    e2e::ChildProcess program({DUMPWELL_BINARY}, dir.path());
    ASSERT_TRUE(program.readUntilTasksRan(1, 60s))
        << program.output();
    program.stop();
    EXPECT_NE(program.output().find("[Error] SQL "), std::string::npos) << program.output();

    std::vector<TracedPacket> packets = readTrace(e2e::readFile(trace));
    ASSERT_FALSE(packets.empty());
    EXPECT_EQ(modeOf(trace), 0600u);
    const TracedPacket& last = packets.back();
    EXPECT_EQ(last.direction, "send");
    EXPECT_NE(last.bytes.find("AUTH_TERMINAL"), std::string::npos)
        << "the last packet sent is the login's first message, not a logoff";
}

}  // namespace
