// The login room: the announced database zone and wrong passwords.
#include "tests/server/protocol_client.h"

namespace dw::testserver {
namespace {

TEST_F(ProtocolTest, LoginAnnouncesTheDatabaseZoneAndRejectsWrongPasswords) {
    std::map<std::string, std::pair<std::string, uint32_t>> challenge;
    loggedIn(&challenge);
    // The zone travels through TZ_EX and SELECT DBTIMEZONE FROM DUAL, never in a login pair.
    EXPECT_EQ(challenge.count("AUTH_DBTIMEZONE"), 0u);
    EXPECT_EQ(challenge["AUTH_VFR_DATA"].second, crypto::kVerifier12c);

    MiniClient client(server_->port());
    client.connect("(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=svc)))");
    client.negotiate();
    uint32_t error = 0;
    client.login("scott", "TIGER", error);
    EXPECT_EQ(error, 1017u);
}

}  // namespace
}  // namespace dw::testserver
