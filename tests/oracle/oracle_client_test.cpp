// The Oracle client against the test server (in process): listener answers,
// the server order, both verifiers, the deadline, and the fixed texts.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "common/console.h"
#include "database/errors/error_texts.h"
#include "database/errors/server_error.h"
#include "database/oracle/oracle_connection.h"
#include "database/oracle/oracle_driver.h"
#include "database/ttc/messages/auth_message.h"
#include "test-server/scenario.h"
#include "test-server/test_server.h"
#include "tests/support/in_process_server.h"
#include "tests/support/row_values.h"
#include "tests/support/temp_dir.h"

namespace dw {
namespace {

// Where the driver writes what the server tells the user.
CapturedConsole queryNotes;

using namespace std::chrono_literals;

using testing::settingsFor;
using testing::startServer;

const char* kScenario = R"json({
  "users": [{"name": "scott", "password": "tiger"},
            {"name": "old", "password": "Old11g", "verifier": "11g"},
            {"name": "locked", "password": "x", "locked": true}],
  "listener": {"services": {
      "orcl": "accept",
      "moved": {"action": "redirect", "address": "(ADDRESS=(PROTOCOL=TCP)(HOST=127.0.0.1)(PORT=${PORT}))",
                "service": "orcl"},
      "gone": {"action": "refuse", "text": "(DESCRIPTION=(TMP=)(VSNNUM=0)(ERR=12514)(ERROR_STACK=(ERROR=(CODE=12514))))"},
      "busy": {"action": "refuse", "text": "(ERR=12519)"},
      "mute": {"action": "refuse", "text": ""},
      "odd": "other"}},
  "statements": {
    "SELECT N FROM GEN": {"columns": [{"name": "N", "type": "NUMBER"}],
                          "generate": {"count": 200, "columns": [{"kind": "sequence"}]}},
    "SELECT N FROM STALL": {"columns": [{"name": "N", "type": "NUMBER"}],
                            "generate": {"count": 200, "columns": [{"kind": "sequence"}]},
                            "faults": {"stallAt": "fetch"}},
    "SELECT ID, DOC, NOTE FROM DOCS": {"columns": [{"name": "ID", "type": "NUMBER"}, {"name": "DOC", "type": "CLOB"},
                                                   {"name": "NOTE", "type": "NCLOB"}],
                                       "rows": [["1", "a long text, \u00fcnicode", "\u4e2d\u6587"], ["2", null, null]]},
    "SELECT N FROM HANG": {"columns": [{"name": "N", "type": "NUMBER"}], "rows": [["1"]],
                           "faults": {"stallAt": "execute"}}
  }
})json";

TEST(OracleConnection, ListenerAnswersAndServerOrder) {
    auto server = startServer(kScenario);
    int port = server->port();
    struct Case {
        const char* name;
        std::vector<int> ports;
        std::string service;
        std::string error;  // empty: connects
    };
    const Case cases[] = {
        {"accepted", {port}, "orcl", ""},
        {"redirected to another service", {port}, "moved", ""},
        {"first server unreachable, second used", {1, port}, "orcl", ""},
        {"refusal with its code's fixed text", {port}, "gone",
         "ORA-12514: TNS:listener does not currently know of service requested in connect descriptor"},
        {"refusal code without a fixed text", {port}, "busy", "ORA-12519"},
        {"refusal without any code", {port}, "mute", "ORA-12564: TNS connection refused"},
        {"second refusal is the one reported", {port, port}, "busy", "ORA-12519"},
        {"neither accept, redirect nor refusal", {port}, "odd",
         "connection refused by the server due to unknown reason"},
        {"no servers at all", {}, "orcl", "no available servers to connect to"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QueryDeadline deadline(30s);
        auto connection = OracleConnection::open(settingsFor(c.ports, c.service), deadline);
        if (c.error.empty()) {
            EXPECT_TRUE(connection) << connection.error().text;
        } else {
            ASSERT_FALSE(connection);
            EXPECT_EQ(connection.error().text, c.error);
        }
    }
}

TEST(OracleConnection, LoginWithBothVerifiersAndServerErrors) {
    auto server = startServer(kScenario);
    QueryDeadline deadline(30s);
    EXPECT_TRUE(OracleConnection::open(settingsFor({server->port()}, "orcl", "old", "Old11g"), deadline));
    auto wrong = OracleConnection::open(settingsFor({server->port()}, "orcl", "scott", "lion"), deadline);
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().kind, ErrorKind::Server);
    EXPECT_EQ(wrong.error().oraCode, 1017);
    auto locked = OracleConnection::open(settingsFor({server->port()}, "orcl", "locked", "x"), deadline);
    ASSERT_FALSE(locked);
    EXPECT_EQ(locked.error().kind, ErrorKind::Server);
}

// The driver reads its settings from a connection string.
std::string dsnFor(int port) {
    return "oracle://scott:tiger@127.0.0.1:" + std::to_string(port) + "/orcl";
}

TEST(OracleDriver, StreamsEveryRowAcrossFetches) {
    auto server = startServer(kScenario);
    auto handle = oracleDriver().open("oracle", dsnFor(server->port()));
    ASSERT_TRUE(handle);
    QueryDeadline deadline(30s);
    auto cursor = handle.value()->query("SELECT N FROM GEN", deadline, queryNotes);
    ASSERT_TRUE(cursor) << cursor.error().text;
    auto names = cursor.value()->columnNames();
    ASSERT_TRUE(names);
    EXPECT_EQ(names.value(), std::vector<std::string>{"N"});
    int expected = 1;
    while (cursor.value()->advance()) {
        const std::vector<ColumnValue> row = testing::rowValues(*cursor.value());
        ASSERT_EQ(row.size(), 1u);
        EXPECT_EQ(row[0], ColumnValue(TextValue{std::to_string(expected)}));
        ++expected;
    }
    EXPECT_EQ(expected, 201);
    EXPECT_TRUE(cursor.value()->fetchStatus()) << cursor.value()->fetchStatus().error().text;
    EXPECT_TRUE(cursor.value()->close());
    EXPECT_TRUE(handle.value()->close());
}

TEST(OracleDriver, LobContentInlineOrThroughLocators) {
    auto server = startServer(kScenario);
    for (std::string option : {"", "?LOB%20FETCH=POST"}) {
        SCOPED_TRACE(option.empty() ? "inline" : "through locators");
        auto handle = oracleDriver().open("oracle", dsnFor(server->port()) + option);
        ASSERT_TRUE(handle);
        QueryDeadline deadline(30s);
        auto cursor = handle.value()->query("SELECT ID, DOC, NOTE FROM DOCS", deadline, queryNotes);
        ASSERT_TRUE(cursor) << cursor.error().text;
        ASSERT_TRUE(cursor.value()->advance());
        EXPECT_EQ(testing::rowValues(*cursor.value()),
                  (std::vector<ColumnValue>{TextValue{"1"}, TextValue{"a long text, \xC3\xBCnicode"},
                                            TextValue{"\xE4\xB8\xAD\xE6\x96\x87"}}));
        ASSERT_TRUE(cursor.value()->advance());
        const std::vector<ColumnValue> second = testing::rowValues(*cursor.value());
        ASSERT_EQ(second.size(), 3u);
        EXPECT_EQ(second[1], ColumnValue(NullValue{}));
        EXPECT_EQ(second[2], ColumnValue(NullValue{}));
        EXPECT_FALSE(cursor.value()->advance());
    }
}

TEST(OracleDriver, DeadlineEndsAStalledFetchWithTheRowsSoFar) {
    auto server = startServer(kScenario);
    auto handle = oracleDriver().open("oracle", dsnFor(server->port()));
    ASSERT_TRUE(handle);
    QueryDeadline deadline(2s);
    auto cursor = handle.value()->query("SELECT N FROM STALL", deadline, queryNotes);
    ASSERT_TRUE(cursor) << cursor.error().text;
    int rows = 0;
    auto started = std::chrono::steady_clock::now();
    while (cursor.value()->advance()) ++rows;
    EXPECT_EQ(rows, 25);  // the first batch, then the stalled fetch ends the rows
    EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
    Status stopped = cursor.value()->fetchStatus();
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind, ErrorKind::Timeout);
    EXPECT_EQ(stopped.error().text, db_texts::kDeadlineWhileFetching);
}

// The next batch is asked for while the current one is delivered. A cursor
// left with that request on the way must leave the connection in step for the
// next query, whether it is closed early or stopped by the deadline.
TEST(OracleDriver, CursorStoppedWithTheNextBatchOnTheWay) {
    auto server = startServer(kScenario);
    auto handle = oracleDriver().open("oracle", dsnFor(server->port()));
    ASSERT_TRUE(handle);
    auto readAll = [&](int& rows) {
        QueryDeadline deadline(30s);
        auto cursor = handle.value()->query("SELECT N FROM GEN", deadline, queryNotes);
        ASSERT_TRUE(cursor) << cursor.error().text;
        for (rows = 0; cursor.value()->advance(); ++rows) {
            ASSERT_EQ(testing::rowValues(*cursor.value()),
                      std::vector<ColumnValue>{TextValue{std::to_string(rows + 1)}});
        }
        EXPECT_TRUE(cursor.value()->fetchStatus()) << cursor.value()->fetchStatus().error().text;
    };
    {
        SCOPED_TRACE("closed early");
        QueryDeadline deadline(30s);
        auto cursor = handle.value()->query("SELECT N FROM GEN", deadline, queryNotes);
        ASSERT_TRUE(cursor) << cursor.error().text;
        ASSERT_TRUE(cursor.value()->advance());
        EXPECT_TRUE(cursor.value()->close());
        int rows = 0;
        readAll(rows);
        EXPECT_EQ(rows, 200);
    }
    {
        SCOPED_TRACE("deadline passed while the rows were delivered");
        QueryDeadline deadline(300ms);
        auto cursor = handle.value()->query("SELECT N FROM GEN", deadline, queryNotes);
        ASSERT_TRUE(cursor) << cursor.error().text;
        ASSERT_TRUE(cursor.value()->advance());
        std::this_thread::sleep_for(400ms);
        EXPECT_FALSE(cursor.value()->advance());
        Status stopped = cursor.value()->fetchStatus();
        ASSERT_FALSE(stopped);
        EXPECT_EQ(stopped.error().text, db_texts::kDeadlineWhileFetching);
        int rows = 0;
        readAll(rows);
        EXPECT_EQ(rows, 200);
    }
    EXPECT_TRUE(handle.value()->close());
}

TEST(OracleDriver, FetchFailuresAreReportedAfterTheRowsThatArrived) {
    struct Case {
        std::string sql;
        int rows;
        ErrorKind kind;
        std::string text;
        bool withdrawn;  // the batch of the row delivered last is taken back
    };
    const Case cases[] = {
        {"SELECT N FROM DROP60", 60, ErrorKind::BrokenConnection,
         std::string(db_texts::kConnectionLostWhileFetching) + "EOF", false},
        {"SELECT N FROM MALFORMED", 2, ErrorKind::Protocol, "", false},
        {"SELECT N FROM BADLATER", 2, ErrorKind::Protocol, "invalid NUMBER", true},
    };
    auto server = startServer(R"json({
      "users": [{"name": "scott", "password": "tiger"}],
      "statements": {
        "SELECT N FROM DROP60": {"columns": [{"name": "N", "type": "NUMBER"}],
            "generate": {"count": 200, "columns": [{"kind": "sequence"}]}, "faults": {"dropAfterRows": 60}},
        "SELECT N FROM MALFORMED": {"columns": [{"name": "N", "type": "NUMBER"}],
            "generate": {"count": 200, "columns": [{"kind": "sequence"}]}, "faults": {"malformedAt": "fetch"}},
        "SELECT N FROM BADLATER": {"columns": [{"name": "N", "type": "NUMBER"}],
            "rows": [["1"], ["2"], [{"wire": "03FFFFFF"}]]}
      }})json");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        auto handle = oracleDriver().open("oracle", dsnFor(server->port()) + "?PREFETCH_ROWS=2");
        ASSERT_TRUE(handle);
        QueryDeadline deadline(30s);
        auto cursor = handle.value()->query(c.sql, deadline, queryNotes);
        ASSERT_TRUE(cursor) << cursor.error().text;
        int rows = 0;
        testing::RowValues values;
        while (cursor.value()->advance() && cursor.value()->deliverRow(values)) ++rows;
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(cursor.value()->batchWithdrawn(), c.withdrawn);
        Status stopped = cursor.value()->fetchStatus();
        ASSERT_FALSE(stopped);
        EXPECT_EQ(stopped.error().kind, c.kind) << stopped.error().text;
        if (!c.text.empty()) {
            EXPECT_EQ(stopped.error().text, c.text);
        }
        EXPECT_FALSE(cursor.value()->advance());  // the rows stay ended
    }
}

TEST(OracleDriver, DeadlineInterruptsAStalledExecute) {
    auto server = startServer(kScenario);
    auto handle = oracleDriver().open("oracle", dsnFor(server->port()));
    ASSERT_TRUE(handle);
    QueryDeadline deadline(1s);
    auto started = std::chrono::steady_clock::now();
    auto cursor = handle.value()->query("SELECT N FROM HANG", deadline, queryNotes);
    EXPECT_FALSE(cursor);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
}

TEST(OracleConnection, TraceHoldsPacketsButNoPassword) {
    auto server = startServer(kScenario);
    testing::TempDir temp("dw-trace");
    ASSERT_TRUE(temp.ok());
    const std::filesystem::path& dir = temp.path();
    QueryDeadline deadline(30s);

    ConnectionSettings s = settingsFor({server->port()});
    s.traceDirectory = (dir / "a" / "b").string();  // made with its parents
    EXPECT_TRUE(OracleConnection::open(s, deadline));
    std::string trace;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "a" / "b")) {
        EXPECT_EQ(entry.path().filename().string().rfind("trace_", 0), 0u);
        trace = testing::readFile(entry.path());
    }
    EXPECT_NE(trace.find("send "), std::string::npos);
    EXPECT_NE(trace.find("recv "), std::string::npos);
    EXPECT_EQ(trace.find("tiger"), std::string::npos);

    s.traceDirectory = "/proc/no-such-dir/trace";  // cannot be made: no trace, no failure
    EXPECT_TRUE(OracleConnection::open(s, deadline));

    s.traceDirectory.clear();
    s.traceFile = (dir / "missing" / "t.log").string();
    auto failed = OracleConnection::open(s, deadline);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text.rfind("Can't open trace file: ", 0), 0u) << failed.error().text;
}

// The trace's packets, each its title line and hex dump, in order.
std::vector<std::string> tracedPackets(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> packets;
    bool inPacket = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("send ", 0) == 0 || line.rfind("recv ", 0) == 0) {
            packets.push_back(line + "\n");
            inPacket = true;
        } else if (inPacket && line.size() > 10 && line.compare(8, 2, "  ") == 0) {
            packets.back() += line + "\n";
        } else {
            inPacket = false;
        }
    }
    return packets;
}

// The same packet as the other side traces it: the direction word turned round.
std::string seenFromTheOtherSide(std::string packet) {
    packet.replace(0, 4, packet.rfind("send", 0) == 0 ? "recv" : "send");
    return packet;
}

TEST(OracleConnection, ClientAndServerTracesLineUp) {
    testing::TempDir temp("dw-trace");
    const std::filesystem::path dir = temp.path();
    auto scenario = testserver::parseScenario(kScenario);
    ASSERT_TRUE(scenario);
    testserver::ServerOptions options;
    options.traceDirectory = dir.string();
    auto server = testserver::TestServer::start(scenario.value(), options);
    ASSERT_TRUE(server);

    ConnectionSettings s = settingsFor({server.value()->port()});
    s.traceFile = (dir / "client.log").string();
    {
        QueryDeadline deadline(30s);
        auto handle = OracleConnection::open(s, deadline);
        ASSERT_TRUE(handle) << handle.error().text;
    }
    const std::vector<std::string> client = tracedPackets(dir / "client.log");
    std::filesystem::path serverFile = dir / "connection-1.trc";
    // The server traces the client's last packet once its thread has read it.
    std::vector<std::string> served;
    for (int i = 0; i < 100 && served.size() < client.size(); ++i) {
        std::this_thread::sleep_for(50ms);
        served = tracedPackets(serverFile);
    }
    server.value()->stop();
    served = tracedPackets(serverFile);

    ASSERT_GT(client.size(), 4u);
    ASSERT_EQ(served.size(), client.size());
    for (size_t i = 0; i < client.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(served[i], seenFromTheOtherSide(client[i]));
    }
    // Each packet shows its header: the first is the client's connect packet (type 1 in byte 4).
    const std::string firstLine = client[0].substr(client[0].find('\n') + 1);
    EXPECT_EQ(firstLine.substr(0, 10), "00000000  ");
    EXPECT_EQ(firstLine.substr(10 + 3 * 4, 2), "01");
}

TEST(OracleConnection, DeadlineBoundsAStalledListener) {
    auto server = startServer(R"({"users": [{"name": "scott", "password": "tiger"}],
                                  "faults": {"stallAt": "connect"}})");
    QueryDeadline deadline(1s);
    ConnectionSettings s = settingsFor({server->port()});
    s.connectTimeout = std::chrono::nanoseconds(0);
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(OracleConnection::open(s, deadline));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST(OracleConnection, UnsupportedLoginKindsFailClearly) {
    auto server = startServer(kScenario);
    QueryDeadline deadline(30s);
    ConnectionSettings s = settingsFor({server->port()});
    s.authType = AuthenticationType::Kerberos;
    auto kerberos = OracleConnection::open(s, deadline);
    ASSERT_FALSE(kerberos);
    EXPECT_EQ(kerberos.error().text, "no Kerberos authenticator is set");
}

TEST(ErrorTexts, CodesRefusalsAndPositions) {
    EXPECT_EQ(db_texts::codeText(1), "ORA-00001: Unique constraint violation");
    EXPECT_EQ(db_texts::codeText(28041), "ORA-28041: Authentication protocol internal error");
    EXPECT_EQ(db_texts::codeText(942), "ORA-942");
    EXPECT_EQ(serverErrorText(942, "ORA-00942: table or view does not exist", 14),
              "ORA-00942: table or view does not exist error occur at position: 14");
    EXPECT_EQ(serverErrorText(904, "", 7),
              "ORA-00904: Invalid identifier error occur at position: 7");
    EXPECT_EQ(serverErrorText(904, "ORA-00904: ", 0),
              "ORA-00904: Invalid identifier error occur at position: 0");

    const std::pair<const char*, int> refusals[] = {
        {"(DESCRIPTION=(ERR=12514)(VSNNUM=1))", 12514},
        {"( err = 12505 )", 12505},
        {"(ERR=)(ERR=x)(Err=12519)", 12519},
        {"(ERROR_STACK=(ERROR=(CODE=12514)))", 12564},
        {"", 12564},
        {"(ERR=12514", 12564},
    };
    for (auto [text, code] : refusals) EXPECT_EQ(refusalCode(text), code) << text;
    EXPECT_EQ(refusalError("(ERR=12514)").text, db_texts::codeText(12514));
    // Incompatible encryption settings: the remedy, not the bare code.
    EXPECT_EQ(refusalError("(ERR=12660)").text, db_texts::kNativeEncryptionRequiredByServer);
}

TEST(SessionSettings, LanguageTerritoryAndOffset) {
    ConnectionSettings s;
    s.language = "GERMAN";
    s.territory = "GERMANY";
    auto statement = sessionSettingsStatement(s, 0);
    ASSERT_TRUE(statement);
    EXPECT_EQ(statement.value(),
              "ALTER SESSION SET NLS_LANGUAGE='GERMAN' NLS_TERRITORY='GERMANY' TIME_ZONE='00:00'");
    s.language = "SIMPLIFIED CHINESE";
    EXPECT_TRUE(sessionSettingsStatement(s, 3600));
    s.territory = "X' TIME_ZONE='+01:00";  // would change the statement
    EXPECT_FALSE(sessionSettingsStatement(s, 0));
    EXPECT_EQ(ttc::timeZoneOffsetText(5 * 3600 + 30 * 60), "+05:30");
    EXPECT_EQ(ttc::timeZoneOffsetText(-8 * 3600), "-08:00");
    EXPECT_EQ(ttc::timeZoneOffsetText(-(9 * 3600 + 30 * 60)), "-09:30");
}

}  // namespace
}  // namespace dw
