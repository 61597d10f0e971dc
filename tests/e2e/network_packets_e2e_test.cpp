// The program's requests and the server's replies at the packet level: a
// query longer than the session data unit goes out in several packets, and a
// server with network compression switched on talks plainly to a client that
// did not ask for it.
#include <gtest/gtest.h>

#include "tests/support/one_task_run.h"

namespace {

// A query of about 100 KB (a select list of long aliases), more than twelve
// packets of the default session data unit.
std::string longSql() {
    std::string sql = "SELECT N";
    for (int i = 0; sql.size() < 100000; ++i) sql += ", N AS A" + std::to_string(i) + std::string(60, 'X');
    return sql + " FROM T";
}

const nlohmann::json kRows = {{"columns", {{{"name", "N"}, {"type", "NUMBER"}}}}, {"rows", {{"7"}, {"8"}}}};

TEST(NetworkPacketsEndToEnd, SqlFileLongerThanThePacketUnitExportsRight) {
    const std::string sql = longSql();
    e2e::expectCsv(e2e::runTask(e2e::scenarioWith(nlohmann::json::object(), {{sql, kRows}}), sql), 2, "N\n7\n8\n");
}

// The program never asks for compression: the server's accept agrees to
// none and its replies, above the threshold as they are, arrive plain.
TEST(NetworkPacketsEndToEnd, ServerWithCompressionSwitchedOnExportsRight) {
    const std::string wide(3000, 'w');
    const nlohmann::json statement = {
        {"columns", {{{"name", "T"}, {"type", "VARCHAR2"}, {"size", 4000}}}},
        {"generate", {{"count", 20}, {"columns", {{{"kind", "text"}, {"prefix", wide}}}}}}};
    std::string csv = "T\n";
    for (int row = 1; row <= 20; ++row) csv += wide + std::to_string(row) + "\n";
    e2e::expectCsv(e2e::runTask(e2e::scenarioWith({{"networkCompression", true}}, {{"SELECT T FROM WIDE", statement}}),
                                "SELECT T FROM WIDE"),
                   20, csv);
}

}  // namespace
