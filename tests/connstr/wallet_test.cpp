#include "database/connstr/wallet.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "connstr_test_support.h"
#include "database/connstr/connection_string_reader.h"
#include "tests/support/temp_dir.h"

namespace dw {
namespace {

constexpr const char* kWalletPassword = "Wallet#Pass1";

struct Secret {
    std::string name;
    std::string value;
    bool asBmpString = false;
};

// A self-signed certificate with its EC key, as DER, built for each test run.
struct TestIdentity {
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;

    TestIdentity() {
        key = EVP_EC_gen("P-256");
        certificate = X509_new();
        X509_set_version(certificate, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
        X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
        X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
        X509_set_pubkey(certificate, key);
        X509_NAME* name = X509_get_subject_name(certificate);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("wallet-test"),
                                   -1, -1, 0);
        X509_set_issuer_name(certificate, name);
        X509_sign(certificate, key, EVP_sha256());
    }
    ~TestIdentity() {
        X509_free(certificate);
        EVP_PKEY_free(key);
    }
    std::string certificateDer() const {
        unsigned char* der = nullptr;
        int length = i2d_X509(certificate, &der);
        std::string bytes(reinterpret_cast<char*>(der), static_cast<size_t>(length));
        OPENSSL_free(der);
        return bytes;
    }
};

int oracleSecretNid() {
    int nid = OBJ_txt2nid("1.2.840.113549.1.16.12.12");
    if (nid == NID_undef) nid = OBJ_create("1.2.840.113549.1.16.12.12", "walletTestSecret", "wallet test secret");
    return nid;
}

std::string utf16be(std::string_view ascii) {
    std::string out;
    for (char c : ascii) {
        out.push_back('\0');
        out.push_back(c);
    }
    return out;
}

// A PKCS #12 store like a wallet's: the certificate in an encrypted safe (`certificateCipher`),
// the shrouded key and the secret bags in a plain one.
void buildPkcs12(const TestIdentity& identity, const std::vector<Secret>& secrets, int certificateCipher,
                 std::string& bytes) {
    STACK_OF(PKCS12_SAFEBAG)* certificateBags = nullptr;
    STACK_OF(PKCS12_SAFEBAG)* otherBags = nullptr;
    PKCS12_add_cert(&certificateBags, identity.certificate);
    PKCS12_add_key(&otherBags, identity.key, 0, 1000, NID_aes_256_cbc, kWalletPassword);
    for (const Secret& secret : secrets) {
        // Either the raw bytes, or an encoded BMPString inside the octet string.
        std::string value = secret.value;
        if (secret.asBmpString) {
            std::string wide = utf16be(secret.value);
            value = std::string(1, '\x1e') + static_cast<char>(wide.size()) + wide;
        }
        PKCS12_SAFEBAG* bag = PKCS12_add_secret(&otherBags, oracleSecretNid(),
                                                reinterpret_cast<const unsigned char*>(value.data()),
                                                static_cast<int>(value.size()));
        ASSERT_NE(bag, nullptr);
        PKCS12_add_friendlyname_asc(bag, secret.name.c_str(), -1);
    }
    STACK_OF(PKCS7)* safes = nullptr;
    PKCS12_add_safe(&safes, certificateBags, certificateCipher, 1000, kWalletPassword);
    PKCS12_add_safe(&safes, otherBags, -1, 0, nullptr);
    PKCS12* store = PKCS12_add_safes(safes, 0);
    PKCS12_set_mac(store, kWalletPassword, -1, nullptr, 0, 1000, nullptr);
    unsigned char* der = nullptr;
    int length = i2d_PKCS12(store, &der);
    ASSERT_GT(length, 0);
    bytes.assign(reinterpret_cast<char*>(der), static_cast<size_t>(length));
    OPENSSL_free(der);
    PKCS12_free(store);
    sk_PKCS7_pop_free(safes, PKCS7_free);
    sk_PKCS12_SAFEBAG_pop_free(certificateBags, PKCS12_SAFEBAG_free);
    sk_PKCS12_SAFEBAG_pop_free(otherBags, PKCS12_SAFEBAG_free);
}

std::string makePkcs12(const TestIdentity& identity, const std::vector<Secret>& secrets, int certificateCipher) {
    std::string bytes;
    buildPkcs12(identity, secrets, certificateCipher, bytes);
    return bytes;
}

const std::vector<Secret> kStoredCredentials = {
    {"oracle.security.client.connect_string10", "other.example:1600/svc2"},
    {"oracle.security.client.username10", "scott"},
    {"oracle.security.client.password10", "second"},
    {"oracle.security.client.connect_string2",
     "(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=DB.Example))(CONNECT_DATA=(SERVICE_NAME=ORCL)))"},
    {"oracle.security.client.username2", "SCOTT"},
    {"oracle.security.client.password2", "t1ger:@", true},
    {"unrelated.entry", "ignored"},
};

class WalletDirectory : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.ok()); }

    void writeFile(const std::string& name, const std::string& bytes) {
        std::ofstream(directory_ / name, std::ios::binary) << bytes;
    }
    Result<ConnectionSettings> read(const std::string& dsnStart, const std::string& extra = "") {
        return readConnectionString(dsnStart + "?WALLET=" + directory_.string() + extra,
                                    testing_support::fixedEnvironment());
    }

    testing::TempDir dir_{"dw-wallet"};
    const std::filesystem::path directory_ = dir_.path();
    TestIdentity identity_;
};

TEST_F(WalletDirectory, ReadsCertificatesKeysAndCredentials) {
    for (int cipher : {NID_aes_256_cbc, NID_pbe_WithSHA1And40BitRC2_CBC}) {
        auto wallet = readPkcs12Wallet(makePkcs12(identity_, kStoredCredentials, cipher), kWalletPassword);
        ASSERT_TRUE(wallet.ok()) << wallet.error().text;
        EXPECT_EQ(wallet->certificatesDer, std::vector<std::string>{identity_.certificateDer()});
        ASSERT_EQ(wallet->privateKeysDer.size(), 1u);
        const unsigned char* cursor = reinterpret_cast<const unsigned char*>(wallet->privateKeysDer[0].data());
        EVP_PKEY* key = d2i_AutoPrivateKey(nullptr, &cursor, static_cast<long>(wallet->privateKeysDer[0].size()));
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(EVP_PKEY_eq(key, identity_.key), 1);
        EVP_PKEY_free(key);
        // Entries in numeric order: 2 before 10.
        ASSERT_EQ(wallet->credentials.size(), 2u);
        EXPECT_EQ(wallet->credentials[0].userName, "SCOTT");
        EXPECT_EQ(wallet->credentials[0].password, "t1ger:@");
        EXPECT_EQ(wallet->credentials[1].connectString, "other.example:1600/svc2");
        EXPECT_EQ(wallet->credentials[1].password, "second");
    }
}

TEST_F(WalletDirectory, RejectsWrongPasswordAndGarbage) {
    auto wrong = readPkcs12Wallet(makePkcs12(identity_, {}, NID_aes_256_cbc), "not-it");
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error().text, "wallet: the wallet password is wrong or the wallet is damaged");
    auto garbage = readPkcs12Wallet("\x30\x03garbage", kWalletPassword);
    ASSERT_FALSE(garbage.ok());
    EXPECT_TRUE(garbage.error().text.starts_with("wallet: not a PKCS #12 wallet: ")) << garbage.error().text;
}

TEST_F(WalletDirectory, SuppliesTheMissingPasswordFromStoredCredentials) {
    writeFile("ewallet.p12", makePkcs12(identity_, kStoredCredentials, NID_aes_256_cbc));
    const std::string password = std::string("&WALLET PASSWORD=") + "Wallet%23Pass1";

    auto found = read("oracle://scott@db.example:1521/orcl", password);
    ASSERT_TRUE(found.ok()) << found.error().text;
    EXPECT_EQ(found->userName, "SCOTT");
    EXPECT_EQ(found->password, "t1ger:@");
    EXPECT_EQ(found->authType, AuthenticationType::Password);
    ASSERT_TRUE(found->wallet.has_value());
    EXPECT_EQ(found->wallet->certificatesDer.size(), 1u);

    auto shortForm = read("oracle://Scott@OTHER.example:1600/SVC2", password);
    ASSERT_TRUE(shortForm.ok()) << shortForm.error().text;
    EXPECT_EQ(shortForm->password, "second");

    // A given password is kept; the wallet still serves TLS.
    auto given = read("oracle://scott:mine@db.example:1521/orcl", password);
    ASSERT_TRUE(given.ok());
    EXPECT_EQ(given->password, "mine");

    struct Miss {
        std::string dsn;
        std::string text;
    };
    const Miss misses[] = {
        {"oracle://scott@db.example:1522/orcl",
         "cannot find credentials for server: db.example:1522, service: orcl,  username: scott"},
        {"oracle://scott@db.example:1521/other",
         "cannot find credentials for server: db.example:1521, service: other,  username: scott"},
        {"oracle://adams@db.example:1521/orcl",
         "cannot find credentials for server: db.example:1521, service: orcl,  username: adams"},
    };
    for (const Miss& miss : misses) {
        auto settings = read(miss.dsn, password);
        ASSERT_FALSE(settings.ok()) << miss.dsn;
        EXPECT_EQ(settings.error().text, miss.text);
    }
}

TEST_F(WalletDirectory, WithoutWalletPasswordTheAutoLoginWalletIsUsed) {
    writeFile("ewallet.p12", makePkcs12(identity_, kStoredCredentials, NID_aes_256_cbc));
    auto missing = read("oracle://scott@db.example:1521/orcl");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().text, "wallet: no wallet in " + directory_.string() +
                                        ": cwallet.sso is missing (ewallet.p12 needs WALLET PASSWORD)");

    writeFile("cwallet.sso", std::string("\xa1\xf8\x4e\x36", 4) + std::string(200, 'x'));
    auto autoLogin = read("oracle://scott@db.example:1521/orcl");
    ASSERT_FALSE(autoLogin.ok());
    EXPECT_EQ(autoLogin.error().kind, ErrorKind::ConnectionString);
    EXPECT_TRUE(autoLogin.error().text.starts_with("wallet: cannot read the auto-login wallet ")) << autoLogin.error().text;
}

}  // namespace
}  // namespace dw
