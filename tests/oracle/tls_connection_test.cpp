// Connections over TLS to the test server's TLS listener, with a self-signed
// certificate made for the test.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include "database/oracle/error_texts.h"
#include "database/oracle/oracle_connection.h"
#include "test-server/scenario.h"
#include "test-server/test_server.h"

namespace dw {
namespace {

using namespace std::chrono_literals;

// A self-signed certificate for 127.0.0.1 and its key, as PEM files.
class CertificateFiles {
public:
    CertificateFiles() {
        std::string pattern = (std::filesystem::temp_directory_path() / "dw-tls-XXXXXX").string();
        if (::mkdtemp(pattern.data())) dir_ = pattern;
        std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                              "-addext subjectAltName=IP:127.0.0.1 -keyout " + key() + " -out " + cert() +
                              " >/dev/null 2>&1";
        ok_ = std::system(command.c_str()) == 0;
    }
    ~CertificateFiles() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    std::string cert() const { return (dir_ / "cert.pem").string(); }
    std::string key() const { return (dir_ / "key.pem").string(); }
    bool ok() const { return ok_; }
    std::string certDer() const {
        FILE* f = std::fopen(cert().c_str(), "r");
        if (!f) return {};
        X509* x = PEM_read_X509(f, nullptr, nullptr, nullptr);
        std::fclose(f);
        if (!x) return {};
        unsigned char* out = nullptr;
        int n = i2d_X509(x, &out);
        std::string der(reinterpret_cast<char*>(out), n > 0 ? n : 0);
        OPENSSL_free(out);
        X509_free(x);
        return der;
    }

private:
    std::filesystem::path dir_;
    bool ok_ = false;
};

TEST(TlsConnection, VerificationOffTrustedByWalletOrRejected) {
    CertificateFiles files;
    ASSERT_TRUE(files.ok());
    auto scenario = testserver::parseScenario(R"({"users": [{"name": "scott", "password": "tiger"}]})");
    ASSERT_TRUE(scenario);
    testserver::ServerOptions options;
    options.tlsPort = 0;
    options.certFile = files.cert();
    options.keyFile = files.key();
    auto server = testserver::TestServer::start(scenario.value(), options);
    ASSERT_TRUE(server) << server.error().text;

    ConnectionSettings s;
    s.userName = "scott";
    s.password = "tiger";
    s.serviceName = "orcl";
    s.servers.push_back({"tcps", "127.0.0.1", server.value()->tlsPort()});
    s.connectTimeout = 5s;
    QueryDeadline deadline(30s);

    s.verifyServerCertificate = false;
    auto unverified = OracleConnection::open(s, deadline);
    EXPECT_TRUE(unverified) << unverified.error().text;

    s.verifyServerCertificate = true;
    auto untrusted = OracleConnection::open(s, deadline);
    EXPECT_FALSE(untrusted);

    Wallet wallet;
    wallet.certificatesDer.push_back(files.certDer());
    s.wallet = wallet;
    auto trusted = OracleConnection::open(s, deadline);
    EXPECT_TRUE(trusted) << trusted.error().text;
}

// TLS encrypts and checks the session, so REQUIRED levels are met over it;
// over plain TCP the same settings end before anything is sent.
TEST(TlsConnection, RequiredEncryptionAndIntegrityAreMetByTls) {
    CertificateFiles files;
    ASSERT_TRUE(files.ok());
    auto scenario = testserver::parseScenario(R"({"users": [{"name": "scott", "password": "tiger"}]})");
    ASSERT_TRUE(scenario);
    testserver::ServerOptions options;
    options.tlsPort = 0;
    options.certFile = files.cert();
    options.keyFile = files.key();
    auto server = testserver::TestServer::start(scenario.value(), options);
    ASSERT_TRUE(server) << server.error().text;

    ConnectionSettings s;
    s.userName = "scott";
    s.password = "tiger";
    s.serviceName = "orcl";
    s.connectTimeout = 5s;
    s.verifyServerCertificate = false;
    s.encryptionLevel = ServiceLevel::Required;
    s.integrityLevel = ServiceLevel::Required;
    QueryDeadline deadline(30s);

    s.servers = {{"tcps", "127.0.0.1", server.value()->tlsPort()}};
    auto secured = OracleConnection::open(s, deadline);
    EXPECT_TRUE(secured) << secured.error().text;

    s.servers = {{"tcp", "127.0.0.1", server.value()->port()}};
    auto plain = OracleConnection::open(s, deadline);
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error().kind, ErrorKind::Generic);
    EXPECT_EQ(plain.error().text, oracle_texts::kNativeEncryptionRequiredBySettings);
}

}  // namespace
}  // namespace dw
