// The protocol over the TLS listener, and a key that does not load.
#include <cstdlib>
#include <filesystem>

#include "tests/support/temp_dir.h"
#include "tests/server/protocol_client.h"

namespace dw::testserver {
namespace {

// Runs connect, negotiation and login through a TLS stream against a server that uses a freshly
// made self-signed certificate, then starts a second server whose key file does not exist and
// expects the error to say so. The certificate must be on disk before the first start.
TEST(TlsListenerTest, ServesTheProtocolOverTls) {
    dw::testing::TempDir temp("dw-tls");
    ASSERT_TRUE(temp.ok());
    const std::filesystem::path& dir = temp.path();
    std::string cert = (dir / "cert.pem").string();
    std::string key = (dir / "key.pem").string();
    std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost -keyout " + key +
                          " -out " + cert + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);

    auto scenario = parseScenario(kScenario);
    ASSERT_TRUE(scenario);
    ServerOptions options;
    // Port 0 lets the system pick a free one, which is read back from the server below.
    options.tlsPort = 0;
    options.certFile = cert;
    options.keyFile = key;
    auto server = TestServer::start(scenario.value(), options);
    ASSERT_TRUE(server) << server.error().text;
    ASSERT_NE(server.value()->tlsPort(), 0);

    auto stream = std::make_unique<TlsClientStream>(server.value()->tlsPort());
    ASSERT_TRUE(stream->handshakeOk());
    // The client takes over the stream, so the handshake has to be checked before this.
    MiniClient client(std::move(stream));
    EXPECT_EQ(client.connect("(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=svc)))").type, wire::PacketType::Accept);
    client.negotiate();
    uint32_t error = 0;
    client.login("scott", "tiger", error);
    EXPECT_EQ(error, 0u);
    server.value()->stop();

    // Only the key path differs from the options that worked, so the failure can come from nothing
    // else in them.
    ServerOptions missing = options;
    missing.keyFile = (dir / "absent.pem").string();
    auto failed = TestServer::start(scenario.value(), missing);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().text.find("cannot load TLS key"), std::string::npos);
}

}  // namespace
}  // namespace dw::testserver
