// The negotiation room: character data in the character set the client asked for.
#include "tests/server/protocol_client.h"

namespace dw::testserver {
namespace {

TEST_F(ProtocolTest, CharacterDataInTheClientsCharacterSet) {
    MiniClient client(server_->port());
    client.connect("(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=svc)))");
    client.negotiate(852);  // ZHS16GBK
    uint32_t error = 0;
    client.login("scott", "tiger", error);
    ASSERT_EQ(error, 0u);
    client.execute("SELECT NAME FROM GBK");
    Result<std::string> payload = client.reply();
    ASSERT_TRUE(payload);
    EXPECT_NE(payload->find("\x01\x02\x02\xC3\xFB"), std::string::npos);       // the column name
    EXPECT_NE(payload->find("\x07\x04\xD6\xD0\xCE\xC4"), std::string::npos);  // the row
}

}  // namespace
}  // namespace dw::testserver
