// Connections over TLS to the test server's TLS listener, with a self-signed
// certificate made for the test.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include "database/errors/error_texts.h"
#include "database/oracle/oracle_connection.h"
#include "test-server/scenario.h"
#include "test-server/test_server.h"
#include "tests/support/in_process_server.h"
#include "tests/support/temp_dir.h"

namespace dw {
namespace {

using namespace std::chrono_literals;

// A self-signed certificate for 127.0.0.1 and its key, as PEM files.
class CertificateFiles {
public:
    // Leaves ok() false when the directory or the openssl command fails, so each test asserts ok()
    // before it starts a server on these files.
    CertificateFiles() {
        std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                              "-addext subjectAltName=IP:127.0.0.1 -keyout " + key() + " -out " + cert() +
                              " >/dev/null 2>&1";
        // The && keeps the command from running when there is no directory to write into. A shell
        // that cannot find openssl also returns a nonzero status.
        ok_ = dir_.ok() && std::system(command.c_str()) == 0;
    }
    std::string cert() const { return dir_.file("cert.pem"); }
    std::string key() const { return dir_.file("key.pem"); }
    bool ok() const { return ok_; }
    // Decodes the PEM file and encodes it again as DER, the form the wallet holds. A file that
    // cannot be opened or parsed gives an empty string.
    std::string certDer() const {
        FILE* f = std::fopen(cert().c_str(), "r");
        if (!f) return {};
        X509* x = PEM_read_X509(f, nullptr, nullptr, nullptr);
        // Closed before the null check, so the parse failure path does not leak the handle.
        std::fclose(f);
        if (!x) return {};
        unsigned char* out = nullptr;
        // Given a null pointer, i2d_X509 allocates the buffer itself, which is why it is released
        // with OPENSSL_free below. It returns a negative length on failure, which the next line
        // turns into 0.
        int n = i2d_X509(x, &out);
        std::string der(reinterpret_cast<char*>(out), n > 0 ? n : 0);
        OPENSSL_free(out);
        X509_free(x);
        return der;
    }

private:
    testing::TempDir dir_{"dw-tls"};
    bool ok_ = false;
};

const char* kScottOnly = R"({"users": [{"name": "scott", "password": "tiger"}]})";

// The test server with a TLS port that presents `files`' certificate.
std::unique_ptr<testserver::TestServer> startTlsServer(const CertificateFiles& files,
                                                       const std::string& scenario = kScottOnly) {
    testserver::ServerOptions options;
    // Port 0 leaves the choice to the system; the tests read the real port back through tlsPort().
    options.tlsPort = 0;
    options.certFile = files.cert();
    options.keyFile = files.key();
    return testing::startServer(scenario, options);
}

// scott/tiger to service orcl through `protocol` at `port`.
ConnectionSettings scottAt(const std::string& protocol, int port) {
    ConnectionSettings s = testing::settingsFor({port});
    s.servers[0].protocol = protocol;
    return s;
}

TEST(TlsConnection, VerificationOffTrustedByWalletOrRejected) {
    // Declared before the server, so it is destroyed after it and the directory object outlives
    // the server using its files.
    CertificateFiles files;
    ASSERT_TRUE(files.ok());
    auto server = startTlsServer(files);
    ASSERT_TRUE(server);

    ConnectionSettings s = scottAt("tcps", server->tlsPort());
    // The time runs from here and is shared by the three attempts: 30 seconds in total, not for
    // each.
    QueryDeadline deadline(30s);

    s.verifyServerCertificate = false;
    auto unverified = OracleConnection::open(s, deadline);
    // The text after << is evaluated only when the expectation fails, so error() is not called on
    // an open connection.
    EXPECT_TRUE(unverified) << unverified.error().text;

    s.verifyServerCertificate = true;
    // Still no wallet here, so nothing vouches for the self-signed certificate.
    auto untrusted = OracleConnection::open(s, deadline);
    EXPECT_FALSE(untrusted);

    Wallet wallet;
    // A self-signed certificate is its own issuer, so holding it in the wallet is enough to verify
    // the server.
    wallet.certificatesDer.push_back(files.certDer());
    s.wallet = wallet;
    auto trusted = OracleConnection::open(s, deadline);
    EXPECT_TRUE(trusted) << trusted.error().text;
}

TEST(TlsConnection, PlainTcpToATlsPortNamesTheAddressAndIsNotRetried) {
    CertificateFiles files;
    ASSERT_TRUE(files.ok());
    auto server = startTlsServer(files);
    ASSERT_TRUE(server);

    ConnectionSettings s = scottAt("", server->tlsPort());  // SSL not asked for
    QueryDeadline deadline(30s);
    auto c = OracleConnection::open(s, deadline);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().kind, ErrorKind::Generic);  // not a lost connection: no retry
    EXPECT_EQ(c.error().text, "connect to 127.0.0.1:" + std::to_string(server->tlsPort()) +
                                  ": the server closed the connection before any Oracle answer: is it an Oracle "
                                  "listener? A TLS port needs SSL=true or the tcps protocol");
}

// A client certificate (CN=dumpwell-client) and its PKCS #8 key, as DER files.
struct ClientIdentity {
    // Three openssl steps joined by &&: make the PEM pair, convert the key to unencrypted PKCS #8
    // DER, convert the certificate to DER. If one fails, both strings stay empty, which the test
    // checks through keyDer.
    explicit ClientIdentity(const std::filesystem::path& dir) {
        std::string d = dir.string();
        std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=dumpwell-client -keyout " +
                              d + "/client-key.pem -out " + d + "/client.pem >/dev/null 2>&1 && " +
                              "openssl pkcs8 -topk8 -nocrypt -in " + d + "/client-key.pem -outform DER -out " + d +
                              "/client-key.der >/dev/null 2>&1 && openssl x509 -in " + d +
                              "/client.pem -outform DER -out " + d + "/client.der >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) return;
        certificateDer = testing::readFile(dir / "client.der");
        keyDer = testing::readFile(dir / "client-key.der");
    }
    std::string certificateDer;
    std::string keyDer;
};

TEST(TlsConnection, CertificateLoginTakesTheUserFromTheClientCertificate) {
    CertificateFiles files;
    ASSERT_TRUE(files.ok());
    // The temporary directory object lives only until the end of this statement. That is enough,
    // because the constructor has read both DER files into strings by then.
    ClientIdentity client{testing::TempDir("dw-client").path()};
    ASSERT_FALSE(client.keyDer.empty());

    // The server asks for the network services negotiation, takes TCPS when
    // offered, and logs the certificate's owner in.
    auto server = startTlsServer(files, R"({
      "users": [{"name": "scott", "password": "tiger"},
                {"name": "certuser", "password": "unused", "certificate": "dumpwell-client"}],
      "listener": {"networkServices": {"authService": "tcps"}, "checkConnectString": true, "acceptUnknown": true}})");
    ASSERT_TRUE(server);

    ConnectionSettings s = scottAt("tcps", server->tlsPort());
    // Without a password, a successful login below has to come from the certificate.
    s.password.clear();
    s.authType = AuthenticationType::TlsCertificate;
    s.authServices = {"TCPS"};
    QueryDeadline deadline(30s);
    {
        SCOPED_TRACE("no client certificate");
        // No wallet exists yet to trust the server's certificate. With verification on, that
        // failure could hide the missing client certificate this step expects.
        s.verifyServerCertificate = false;
        auto c = OracleConnection::open(s, deadline);
        s.verifyServerCertificate = true;
        ASSERT_FALSE(c);
        EXPECT_EQ(c.error().text, db_texts::kCertificateLoginNeedsCertificate);
    }
    Wallet wallet;
    // The two certificates have different roles: the first lets the client trust the server, the
    // second identifies the client. The single private key belongs to the second, whose CN matches
    // certuser's "certificate" entry in the scenario.
    wallet.certificatesDer = {files.certDer(), client.certificateDer};
    wallet.privateKeysDer = {client.keyDer};
    s.wallet = wallet;
    {
        SCOPED_TRACE("client certificate of a known user");
        auto c = OracleConnection::open(s, deadline);
        EXPECT_TRUE(c) << c.error().text;
    }
    {
        SCOPED_TRACE("no TLS");
        // The wallet and login type stay as in the successful attempt; only the transport changes,
        // to the same server's plain port.
        s.servers = {{"tcp", "127.0.0.1", server->port()}};
        auto c = OracleConnection::open(s, deadline);
        ASSERT_FALSE(c);
        EXPECT_EQ(c.error().text, db_texts::kCertificateLoginNeedsTls);
    }
}

// TLS encrypts and checks the session, so REQUIRED levels are met over it;
// over plain TCP the same settings end before anything is sent.
TEST(TlsConnection, RequiredEncryptionAndIntegrityAreMetByTls) {
    CertificateFiles files;
    ASSERT_TRUE(files.ok());
    auto server = startTlsServer(files);
    ASSERT_TRUE(server);

    ConnectionSettings s = scottAt("tcps", server->tlsPort());
    s.verifyServerCertificate = false;
    s.encryptionLevel = ServiceLevel::Required;
    s.integrityLevel = ServiceLevel::Required;
    QueryDeadline deadline(30s);

    // The whole server list is replaced for each attempt, so the two differ only in protocol and
    // port while both levels stay Required.
    s.servers = {{"tcps", "127.0.0.1", server->tlsPort()}};
    auto secured = OracleConnection::open(s, deadline);
    EXPECT_TRUE(secured) << secured.error().text;

    s.servers = {{"tcp", "127.0.0.1", server->port()}};
    auto plain = OracleConnection::open(s, deadline);
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error().kind, ErrorKind::Generic);
    // The exact text shows that the settings caused the refusal, not a network or login failure.
    EXPECT_EQ(plain.error().text, db_texts::kNativeEncryptionRequiredBySettings);
}

}  // namespace
}  // namespace dw
