// The connection string's login options against a server that answers them
// as a real one does: an administrative privilege and a proxy client open
// the session they name (the server's session identity query shows it), and
// one not granted ends the run with the server's error.
#include <gtest/gtest.h>

#include "tests/support/one_task_run.h"
#include "tests/support/scoped_tz.h"

namespace {

const char* kIdentitySql =
    "SELECT USER, SYS_CONTEXT('USERENV', 'PROXY_USER'), SYS_CONTEXT('USERENV', 'CURRENT_EDITION_NAME'), "
    "SESSIONTIMEZONE FROM DUAL";

const nlohmann::json kScenario = {
    {"database", {{"systimestampZone", "+02:00"}}},
    {"users", nlohmann::json::array({{{"name", "scott"},
                                      {"password", "tiger"},
                                      {"privileges", {"SYSDBA"}},
                                      {"proxyClients", {"hr"}}}})},
    {"statements", nlohmann::json::object()}};

TEST(LoginOptionsEndToEnd, PrivilegeAndProxyClientOpenTheirSessionOrFailWithTheServersError) {
    testsupport::ScopedTz utc("UTC");  // the program sends its zone: +00:00
    const std::string header =
        "USER,\"SYS_CONTEXT('USERENV','PROXY_USER')\",\"SYS_CONTEXT('USERENV','CURRENT_EDITION_NAME')\","
        "SESSIONTIMEZONE\n";
    struct Case {
        const char* options;
        std::string row;    // the identity row; empty: the login fails
        std::string error;  // the failure's text
    };
    const Case cases[] = {
        {"", "SCOTT,,ORA$BASE,+00:00\n", ""},
        {"?DBA+PRIVILEGE=SYSDBA", "SYS,,ORA$BASE,+00:00\n", ""},
        {"?PROXY+CLIENT+NAME=hr", "HR,SCOTT,ORA$BASE,+00:00\n", ""},
        {"?DBA+PRIVILEGE=SYSOPER", "", "ORA-01031: insufficient privileges error occur at position: 0"},
        {"?PROXY+CLIENT+NAME=nobody", "",
         "ORA-28150: proxy not authorized to connect as client error occur at position: 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        e2e::RunResult r = e2e::runTask(kScenario, kIdentitySql, c.options);
        if (c.row.empty()) {
            e2e::expectQueryFailure(r, c.error);
        } else {
            e2e::expectCsv(r, 1, header + c.row);
        }
    }
}

// An expired password (the program cannot change it) ends the run with the
// server's error and no retries.
TEST(LoginOptionsEndToEnd, ExpiredPasswordFailsWithTheServersError) {
    nlohmann::json scenario = kScenario;
    scenario["users"][0]["expired"] = true;
    e2e::expectQueryFailure(e2e::runTask(scenario, kIdentitySql),
                            "ORA-28001: the password has expired error occur at position: 0");
}

}  // namespace
