// Connection set-up through the real program: authentication services, the
// network services negotiation, listener answers that end the connection, a
// port that is no Oracle listener, the logins that are not built, and the
// connect descriptor at login (the test server refuses a login that does not
// report the descriptor its listener received).
#include <gtest/gtest.h>

#include "database/errors/error_texts.h"
#include "tests/support/closing_listener.h"
#include "tests/support/connection_setup_scenario.h"
#include "tests/support/e2e_process.h"

namespace {

using namespace std::chrono_literals;
using e2e::kQueryFailed;
using e2e::kStartWord;

// Accepts every service, so that a connection moving on to it would succeed.
const char* kAcceptAll = R"json({
  "users": [{"name": "scott", "password": "tiger"}],
  "statements": {"SELECT N FROM T": {"columns": [{"name": "N", "type": "NUMBER"}], "rows": [["8"]]}}
})json";

struct Case {
    std::string dsn;
    std::string error;  // empty: the export succeeds with `csv`
    std::string csv;
};

TEST(ConnectionSetupEndToEnd, EachRuleWithItsExactText) {
    e2e::TempDir dir;
    std::filesystem::create_directories(dir.path() / "s1");
    std::filesystem::create_directories(dir.path() / "s2");
    e2e::TestServer server(dir.path() / "s1", e2e::kConnectionSetupScenario);
    e2e::TestServer acceptAll(dir.path() / "s2", kAcceptAll);
    e2e::ClosingListener closing;
    ASSERT_GT(server.port(), 0);
    ASSERT_GT(acceptAll.port(), 0);
    ASSERT_GT(closing.port(), 0);
    const std::string at = "@127.0.0.1:" + std::to_string(server.port());
    const std::string closingAddress = "127.0.0.1:" + std::to_string(closing.port());
    std::filesystem::create_directories(dir.path() / "wallet");
    e2e::writeFile(dir.path() / "wallet" / "cwallet.sso", std::string("\xa1\xf8\x4e\x36", 4) + std::string(200, 'x'));

    const std::vector<Case> cases = {
        {"oracle://scott:tiger" + at + "/orcl?AUTH+SERV=bogus", "unsupported authentication service", ""},
        {"oracle://scott:tiger" + at + "/orcl?AUTH+SERV=TCPS&AUTH+SERV=", "empty authentication service", ""},
        {"oracle://scott:tiger" + at + "/orcl?AUTH+SERV=NONE&AUTH+SERV=NTS", "unsupported authentication service",
         ""},
        // The server chooses Kerberos from the offer.
        {"oracle://scott:tiger" + at + "/orcl?AUTH+SERV=kerberos5", "no Kerberos authenticator is set", ""},
        // Offered but not chosen: the password login goes on.
        {"oracle://scott:tiger" + at + "/orcl?AUTH%20SERV=%20tcps%20", "", "N\n7\n"},
        {"oracle://scott:tiger" + at + "/nowhere", "no address passed in connection string", ""},
        {"oracle://scott:tiger" + at + "/odd?SERVER=127.0.0.1:" + std::to_string(acceptAll.port()),
         "connection refused by the server due to unknown reason", ""},
        {"oracle://scott:tiger@" + closingAddress + "/orcl",
         "connect to " + closingAddress +
             ": the server closed the connection before any Oracle answer: is it an Oracle listener? A TLS "
             "port needs SSL=true or the tcps protocol",
         ""},
        // A port that is no listener first: the next server is still tried.
        {"oracle://scott:tiger@" + closingAddress + "/orcl?SERVER=127.0.0.1:" + std::to_string(acceptAll.port()),
         "", "N\n8\n"},
        // No password: operating-system login, which is not built.
        {"oracle://scott" + at + "/orcl", dw::db_texts::kOsLoginUnsupported, ""},
        {"oracle://scott:tiger" + at + "/orcl?AUTH+TYPE=tcps", dw::db_texts::kCertificateLoginNeedsTls, ""},
        {"oracle://scott:tiger" + at + "/orcl?WALLET=" + (dir.path() / "wallet").string(),
         "wallet: cannot read the auto-login wallet " + (dir.path() / "wallet" / "cwallet.sso").string() +
             ": this format is not supported; give WALLET PASSWORD to open ewallet.p12",
         ""},
        // A plain login: the server checks the connect descriptor it reports.
        {"oracle://scott:tiger" + at + "/orcl", "", "N\n7\n"},
    };

    e2e::writeFile(dir.path() / "q.sql", "SELECT N FROM T");
    std::string tasks;
    for (size_t i = 0; i < cases.size(); ++i) {
        tasks += "t" + std::to_string(i) + " | " + cases[i].dsn + " | q.sql | " + e2e::dueTimeNow() + " | out" +
                 std::to_string(i) + " | false\n";
    }
    e2e::writeFile(dir.path() / "tasks.txt", tasks);

    e2e::ChildProcess program({DUMPWELL_BINARY}, dir.path());
    bool finished = program.readUntilTasksRan(cases.size(), 120s);
    program.stop();
    const std::string& out = program.output();
    ASSERT_TRUE(finished) << out;

    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("t" + std::to_string(i) + ": " + c.dsn);
        const std::string start = kStartWord + ": t" + std::to_string(i) + "\n";
        size_t begin = out.find(start);
        ASSERT_NE(begin, std::string::npos);
        size_t end = out.find(kStartWord, begin + start.size());
        std::string section = out.substr(begin + start.size(), end == std::string::npos ? std::string::npos
                                                                                         : end - begin - start.size());
        std::vector<std::filesystem::path> files;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path() / ("out" + std::to_string(i)), ec)) {
            files.push_back(entry.path());
        }
        if (c.error.empty()) {
            EXPECT_EQ(section.find("[Error]"), std::string::npos) << section;
            ASSERT_EQ(files.size(), 1u);
            EXPECT_EQ(e2e::readFile(files[0]), c.csv);
        } else {
            EXPECT_EQ(section.rfind(kQueryFailed + c.error + "\n", 0), 0u) << section;
            EXPECT_TRUE(files.empty());
        }
    }
    EXPECT_EQ(out.find("tiger"), std::string::npos) << "a password reached the console";
    // The port that is no listener saw one connection per task that named it: no retries.
    EXPECT_EQ(closing.accepted(), 2);
}

// A host name whose lookup takes longer than the connect timeout: the run
// fails when the timeout passes, not when the resolver gives up.
TEST(ConnectionSetupEndToEnd, HostNameLookupIsBoundedByTheConnectTimeout) {
    e2e::TempDir dir;
    e2e::writeFile(dir.path() / "q.sql", "SELECT N FROM T");
    e2e::writeFile(dir.path() / "tasks.txt", "t | oracle://scott:tiger@db.slow.test:1521/orcl?CONNECT+TIMEOUT=1 | q.sql | " +
                                                 e2e::dueTimeNow() + " | out | false\n");
    std::string asanOptions = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    ::setenv("LD_PRELOAD", SLOW_RESOLVER_LIBRARY, 1);
    ::setenv("ASAN_OPTIONS", (asanOptions + ":verify_asan_link_order=0").c_str(), 1);
    auto started = std::chrono::steady_clock::now();
    e2e::ChildProcess program({DUMPWELL_BINARY}, dir.path());
    ::unsetenv("LD_PRELOAD");
    ::setenv("ASAN_OPTIONS", asanOptions.c_str(), 1);
    const std::string expected = kStartWord + ": t\n" + kQueryFailed + "dial tcp: lookup db.slow.test: i/o timeout\n";
    bool finished = program.readUntil(
        [&](const std::string& out) { return out.find(expected) != std::string::npos; }, 30s);
    auto took = std::chrono::steady_clock::now() - started;
    program.stop();
    ASSERT_TRUE(finished) << program.output();
    EXPECT_LT(took, 4s) << "the lookup was not cut off by the connect timeout";
}

}  // namespace
