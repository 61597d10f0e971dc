// Login options as a real server answers them: administrative privileges,
// proxy clients, editions, the session time zone of the client's ALTER
// SESSION statement, DRCP pairs on a dedicated server, expired passwords and
// password changes. The session identity query shows what each login made
// of its session.
#include "test-server/session_identity_query.h"
#include "tests/server/protocol_client.h"

namespace dw::testserver {
namespace {

// Starts a server from one scenario for each test, logs in over the wire with varying modes and
// extra pairs, and checks the error number the login ends with. Where a login should succeed, the
// identity query then runs on the same connection and its row must match. Every login opens a new
// connection, so logins share only what the running server keeps, such as changed passwords. The
// two zones differ so that a row shows which one a session took: +02:00 by default, +05:00 through
// DBTIMEZONE.
constexpr const char* kScenarioJson = R"({
  "database": {"systimestampZone": "+02:00", "dbTimeZone": "+05:00", "editions": ["e2"]},
  "users": [{"name": "scott", "password": "tiger", "privileges": ["sysdba"], "proxyClients": ["hr"]},
            {"name": "hr", "password": "hr"},
            {"name": "expiring", "password": "old", "expired": true}],
  "listener": {"services": {"svc": "accept"}},
  "statements": {}})";

// The ordinary login's mode. Privilege cases add their bit to it, while password changes swap the
// logon bit for the change-password one.
constexpr uint32_t kLogon = wire::kAuthModeLogon | wire::kAuthModeWithPassword;

// The setting goes in as given, so a caller quotes regions and offsets itself and leaves the
// keywords DBTIMEZONE and local bare. The closing NUL is built by count because appending the
// literal "\0" would add nothing.
std::string zone(const std::string& setting) { return "ALTER SESSION SET TIME_ZONE=" + setting + std::string(1, '\0'); }

// The row of the identity query as it travels: each text with its length, a
// null as a zero length.
std::string identityRow(const std::vector<std::string>& cells) {
    std::string row(1, static_cast<char>(wire::kMsgRowData));
    // One length byte is enough here: the longest cell, Europe/Berlin, has 13 characters and goes
    // as 0D and its text. An empty cell leaves just the byte 00.
    for (const std::string& cell : cells) row += static_cast<char>(cell.size()) + cell;
    return row;
}

class LoginOptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = startScenario(kScenarioJson);
        // A fatal failure here skips the test's body but not TearDown, which therefore checks the
        // pointer before stopping the server.
        ASSERT_TRUE(server_);
    }
    void TearDown() override {
        if (server_) server_->stop();
    }
    // A connected, negotiated client that logged in as asked; `error` gets
    // the login's error number.
    std::unique_ptr<MiniClient> logIn(const std::string& user, const std::string& password, uint32_t& error,
                                      uint32_t mode = kLogon, const std::map<std::string, std::string>& extra = {},
                                      const std::string& newPassword = {}) {
        auto client = std::make_unique<MiniClient>(server_->port());
        // EXPECT rather than ASSERT, since ASSERT returns without a value and can't be used in a
        // function that returns one.
        EXPECT_EQ(client->connect("(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=svc)))").type, wire::PacketType::Accept);
        client->negotiate();
        client->login(user, password, error, mode, extra, newPassword);
        // The client comes back after a refused login too, so callers must look at `error` before
        // using the session.
        return client;
    }
    // The identity query's reply on a logged-in client.
    static std::string identity(MiniClient& client) {
        client.execute(kSessionIdentitySql);
        Result<std::string> reply = client.reply();
        EXPECT_TRUE(reply);
        // A failed reply becomes an empty string, in which no row is found, so the caller's check
        // fails as well.
        return reply ? *reply : std::string();
    }
    std::unique_ptr<TestServer> server_;
};

TEST_F(LoginOptionsTest, OptionsGrantedOpenTheSessionTheyNameAndOthersGetTheServersError) {
    struct Case {
        const char* what;
        std::string user;
        std::string password;
        uint32_t mode;
        std::map<std::string, std::string> pairs;
        // 0 when the login must succeed.
        uint32_t error;
        // Left empty for refused logins, where it is not read.
        std::vector<std::string> row;  // USER, proxy user, edition, SESSIONTIMEZONE
    };
    // Offsets come back normalized: '-7:5' as -07:05, '-00:0' as +00:00, '05:30' as +05:30. Proxy
    // rights run one way: scott may open a session as hr, but hr asking for scott gets 28150. A
    // wrong password gives 1017 even with SYSDBA, which scott holds.
    const Case cases[] = {
        {"plain", "scott", "tiger", kLogon, {}, 0, {"SCOTT", "", "ORA$BASE", "+02:00"}},
        {"SYSDBA granted", "scott", "tiger", kLogon | wire::kAuthModeSysdba, {}, 0, {"SYS", "", "ORA$BASE", "+02:00"}},
        {"SYSOPER not granted", "scott", "tiger", kLogon | wire::kAuthModeSysoper, {}, 1031, {}},
        {"SYSBACKUP not granted", "hr", "hr", kLogon | wire::kAuthModeSysbackup, {}, 1031, {}},
        {"privilege with a wrong password", "scott", "lion", kLogon | wire::kAuthModeSysdba, {}, 1017, {}},
        {"proxy client granted", "scott", "tiger", kLogon, {{"PROXY_CLIENT_NAME", "hr"}}, 0,
         {"HR", "SCOTT", "ORA$BASE", "+02:00"}},
        {"proxy client not granted", "hr", "hr", kLogon, {{"PROXY_CLIENT_NAME", "scott"}}, 28150, {}},
        {"edition", "hr", "hr", kLogon, {{"AUTH_ORA_EDITION", "E2"}}, 0, {"HR", "", "E2", "+02:00"}},
        {"no such edition", "hr", "hr", kLogon, {{"AUTH_ORA_EDITION", "E3"}}, 38802, {}},
        {"zone region", "hr", "hr", kLogon, {{"AUTH_ALTER_SESSION", zone("'Europe/Berlin'")}}, 0,
         {"HR", "", "ORA$BASE", "Europe/Berlin"}},
        {"zone offset after NLS settings", "hr", "hr", kLogon,
         {{"AUTH_ALTER_SESSION", "ALTER SESSION SET NLS_LANGUAGE='AMERICAN' TIME_ZONE='-7:5'"}}, 0,
         {"HR", "", "ORA$BASE", "-07:05"}},
        {"zone DBTIMEZONE", "hr", "hr", kLogon, {{"AUTH_ALTER_SESSION", zone("DBTIMEZONE")}}, 0,
         {"HR", "", "ORA$BASE", "+05:00"}},
        {"zone LOCAL", "hr", "hr", kLogon, {{"AUTH_ALTER_SESSION", zone("local")}}, 0,
         {"HR", "", "ORA$BASE", "+02:00"}},
        {"zero offset with a minus", "hr", "hr", kLogon, {{"AUTH_ALTER_SESSION", zone("'-00:0'")}}, 0,
         {"HR", "", "ORA$BASE", "+00:00"}},
        {"offset without a sign", "hr", "hr", kLogon, {{"AUTH_ALTER_SESSION", zone("'05:30'")}}, 0,
         {"HR", "", "ORA$BASE", "+05:30"}},
        {"unknown region", "hr", "hr", kLogon, {{"AUTH_ALTER_SESSION", zone("'Mars/Olympus'")}}, 1882, {}},
        {"offset hour out of range", "hr", "hr", kLogon, {{"AUTH_ALTER_SESSION", zone("'+16:00'")}}, 1874, {}},
        {"DRCP class and purity on a dedicated server", "hr", "hr", kLogon,
         {{"AUTH_KPPL_CONN_CLASS", "DW"}, {"AUTH_KPPL_PURITY", "1"}}, 0, {"HR", "", "ORA$BASE", "+02:00"}},
        {"expired password without a new one", "expiring", "old", kLogon, {}, 28001, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t error = 0;
        auto client = logIn(c.user, c.password, error, c.mode, c.pairs);
        EXPECT_EQ(error, c.error);
        if (c.error == 0) {
            // The row is searched for within the reply, as other messages surround it.
            EXPECT_NE(identity(*client).find(identityRow(c.row)), std::string::npos);
        }
    }
}

// The steps build on each other: each login depends on the password left by the changes before it.
TEST_F(LoginOptionsTest, PasswordsChangedAtLoginAndOnAnOpenSessionHoldForLaterLogins) {
    uint32_t error = 0;
    // The expired password changed in the login; the old one is gone.
    logIn("expiring", "old", error, wire::kAuthModeChangePassword | wire::kAuthModeWithPassword, {}, "new1");
    EXPECT_EQ(error, 0u);
    logIn("expiring", "new1", error);
    EXPECT_EQ(error, 0u);
    logIn("expiring", "old", error);
    // 1017 rather than the 28001 an expired password gives: the old password is now simply wrong.
    EXPECT_EQ(error, 1017u);

    // On an open session: the old password under the session's key, then the new.
    auto client = logIn("hr", "hr", error);
    // Fatal, because the calls below need this open session and its key.
    ASSERT_EQ(error, 0u);
    const uint32_t change = wire::kAuthModeChangePassword | wire::kAuthModeWithPassword;
    // Phase two is sent alone on the logged-in connection, without a new login.
    client->auth(wire::kFuncAuthPhaseTwo, "hr",
                 {{"AUTH_PASSWORD", client->encryptedHex("wrong")}, {"AUTH_NEWPASSWORD", client->encryptedHex("x")}},
                 error, change);
    // The refused change leaves both the session and the password as they were: the next call
    // succeeds on the same connection with "hr" as the old password.
    EXPECT_EQ(error, 28008u);
    client->auth(wire::kFuncAuthPhaseTwo, "hr",
                 {{"AUTH_PASSWORD", client->encryptedHex("hr")}, {"AUTH_NEWPASSWORD", client->encryptedHex("hr2")}},
                 error, change);
    EXPECT_EQ(error, 0u);
    // The session keeps its user, edition and zone after the change.
    EXPECT_NE(identity(*client).find(identityRow({"HR", "", "ORA$BASE", "+02:00"})), std::string::npos);
    logIn("hr", "hr2", error);
    EXPECT_EQ(error, 0u);
    logIn("hr", "hr", error);
    EXPECT_EQ(error, 1017u);
}

}  // namespace
}  // namespace dw::testserver
