// Replies that no well-behaved server sends, as a broken server or a man in
// the middle could: a data unit out of range in the accept, a negotiation
// reply of an unknown message type, a network services answer spoiled in
// one of six ways, markers, control packets and packets of
// unknown or malformed kinds, a server piggyback of an unknown kind. Each
// ends its task with a clear error line and no file, and the program goes on
// to its next poll.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/e2e_process.h"
#include "tests/support/one_task_run.h"

namespace {

using nlohmann::json;

TEST(HostileRepliesEndToEnd, EachEndsTheTaskWithAClearErrorLine) {
    struct Case {
        const char* kind;
        const char* error;  // a piece of the task's error line
        bool services = false;  // the client asks for the network services negotiation
    };
    const Case cases[] = {
        {"acceptSdu", "the server's session data unit of 16 bytes is out of range"},
        // 16 bits wide before the large data units (11.2): 16, after: 2^31 - 1.
        {"acceptTdu", "the server's transport data unit of "},
        {"protocolReply", "unexpected message type 238 at offset 1"},
        {"dataTypesReply", "unexpected message type 238 at offset 1"},
        {"servicesMagic", "network services answer without its magic number", true},
        {"servicesType", "network services answer is malformed", true},
        {"servicesStatus", "network services negotiation failed", true},
        {"servicesArray", "network services answer is malformed", true},
        {"servicesArrayType", "network services answer is malformed", true},
        {"servicesAuthStatus", "authentication service negotiation failed", true},
        {"markerType", "unknown marker type"},
        {"controlLength", "control packet too short"},
        {"controlErrorLength", "control packet too short"},
        {"notificationLength", "control packet message longer than the packet"},
        {"controlCommand", "unknown control packet command 3"},
        {"packetType", "unexpected packet type 20"},
        {"piggybackKind", "unknown server side piggyback 127 at offset 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        json statement = {{"columns", json::array({{{"name", "N"}, {"type", "NUMBER"}}})},
                          {"rows", json::array({json::array({"1"})})}};
        json scenario = e2e::scenarioWith({{"version", "19.3.0.0.0"}}, {{"SELECT N FROM T", statement}});
        scenario["faults"] = {{"hostile", c.kind}};
        if (c.services) scenario["listener"] = {{"networkServices", {{"authService", "tcps"}}}};
        e2e::RunResult r = e2e::runTask(scenario, "SELECT N FROM T", c.services ? "?AUTH+SERV=tcps" : "");
        // One error line that names the fault; the accept's data units are
        // refused while connecting, so that line also says where.
        const size_t line = r.console.find(e2e::kQueryFailed);
        ASSERT_NE(line, std::string::npos) << r.console;
        const std::string errorLine = r.console.substr(line, r.console.find('\n', line) - line);
        EXPECT_NE(errorLine.find(c.error), std::string::npos) << errorLine;
        EXPECT_EQ(r.console.find(e2e::kQueryFailed, line + 1), std::string::npos) << r.console;
        EXPECT_EQ(r.console.find(e2e::kSummaryStart), std::string::npos) << r.console;
        EXPECT_FALSE(r.csv);
        EXPECT_FALSE(r.partial);
        // The program polls on after the failed task.
        EXPECT_NE(r.console.find(e2e::kListenWord, line), std::string::npos) << r.console;
    }
}

}  // namespace
