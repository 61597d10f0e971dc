// Native network encryption and data integrity, which this client does not
// give: REQUIRED levels in the connection string, and a server that requires
// them, each end the run with one message; lower levels go on in the clear.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/e2e_process.h"
#include "tests/support/one_task_run.h"

namespace {

using nlohmann::json;
using e2e::expectCsv;
using e2e::expectQueryFailure;
using e2e::runTask;
using e2e::scenarioWith;

TEST(NativeEncryptionEndToEnd, RequiredLevelsEndWithOneMessageAndLowerLevelsGoOn) {
    const json statements = {
        {"SELECT X FROM DUAL",
         {{"columns", json::array({{{"name", "X"}, {"type", "VARCHAR2"}, {"size", 1}}})},
          {"rows", json::array({json::array({"x"})})}}}};
    const json scenario = scenarioWith(json::object(), statements);
    const std::string bySettings =
        "ENCRYPTION or DATA INTEGRITY is REQUIRED, but this client provides no native network "
        "encryption or data integrity; connect over TLS instead (SSL=true)";
    expectQueryFailure(runTask(scenario, "SELECT X FROM DUAL", "?ENCRYPTION=REQUIRED"), bySettings);
    expectQueryFailure(runTask(scenario, "SELECT X FROM DUAL", "?DATA%20INTEGRITY=required"), bySettings);
    for (const char* option : {"?ENCRYPTION=REQUESTED", "?DATA%20INTEGRITY=ACCEPTED&ENCRYPTION=REJECTED"}) {
        SCOPED_TRACE(option);
        expectCsv(runTask(scenario, "SELECT X FROM DUAL", option), 1, "X\nx\n");
    }
}

TEST(ReleaseProfilesEndToEnd, ServerRequiringNativeEncryptionEndsWithOneMessage) {
    const json statements = {
        {"SELECT X FROM DUAL",
         {{"columns", json::array({{{"name", "X"}, {"type", "VARCHAR2"}, {"size", 1}}})},
          {"rows", json::array({json::array({"x"})})}}}};
    json scenario = scenarioWith(json::object(), statements);
    scenario["listener"] = {{"encryption", "required"}};
    for (const char* option : {"", "?ENCRYPTION=REQUESTED", "?ENCRYPTION=REJECTED"}) {
        SCOPED_TRACE(option);
        expectQueryFailure(runTask(scenario, "SELECT X FROM DUAL", option),
                           "the server requires native network encryption or data integrity, which this "
                           "client does not provide; connect over TLS instead (SSL=true)");
    }
}

}  // namespace
