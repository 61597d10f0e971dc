// The test server's play for the connection set-up tests, in process and
// through the real program: a listener that chooses Kerberos when it is
// offered and refuses a login that does not report the connect descriptor it
// received, with one service per kind of listener answer, and one statement.
#pragma once

namespace e2e {

// Services: "orcl" accepts; "moved" redirects to orcl on the same listener;
// "nowhere" redirects to an address without a host; "odd" gives an answer
// that is neither accept, redirect nor refusal.
inline constexpr const char* kConnectionSetupScenario = R"json({
  "users": [{"name": "scott", "password": "tiger"}],
  "listener": {
    "networkServices": {"authService": "kerberos5"},
    "checkConnectString": true,
    "services": {
      "orcl": "accept",
      "moved": {"action": "redirect", "address": "(ADDRESS=(PROTOCOL=TCP)(HOST=127.0.0.1)(PORT=${PORT}))",
                "service": "orcl"},
      "nowhere": {"action": "redirect", "address": "(ADDRESS=(PROTOCOL=IPC)(KEY=EXTPROC1))"},
      "odd": "other"}},
  "statements": {"SELECT N FROM T": {"columns": [{"name": "N", "type": "NUMBER"}], "rows": [["7"]]}}
})json";

}  // namespace e2e
