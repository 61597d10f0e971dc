// Login crypto against values computed independently (Python hashlib and
// the openssl command line), plus a full client/server exchange.
#include "database/ttc/auth_crypto.h"

#include <gtest/gtest.h>

namespace dw::ttc::auth {
namespace {

// Consecutive byte values starting at `first`: bytesFrom(100, 48) gives 100 to 147. No value
// repeats within a string, so bytes that are swapped or shifted change the expected result.
std::string bytesFrom(int first, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) out.push_back(static_cast<char>(first + static_cast<int>(i)));
    return out;
}

// Text that does not decode becomes an empty string instead of a failure, so a malformed answer
// shows up only in the checks that use the bytes.
std::string hex(std::string_view text) { return crypto::fromHex(text).value_or(std::string()); }

// The value of a call that must succeed.
std::string must(Result<std::string> result) {
    // ADD_FAILURE records the failure without leaving the test; the ASSERT macros cannot be used
    // in a function that returns a value. The caller goes on with an empty string.
    if (!result) {
        ADD_FAILURE() << result.error().text;
        return {};
    }
    return std::move(result).value();
}

TEST(AuthCryptoTest, HexRoundTripAndRejectsBadText) {
    // The explicit length keeps the leading zero byte, at which a plain C string would end. Output
    // is upper case, while input may mix cases.
    EXPECT_EQ(crypto::toHex(std::string("\x00\xAB\x7F", 3)), "00AB7F");
    EXPECT_EQ(crypto::fromHex("00ab7F"), std::string("\x00\xAB\x7F", 3));
    // An odd number of digits, then a character that is no hex digit.
    EXPECT_FALSE(crypto::fromHex("ABC"));
    EXPECT_FALSE(crypto::fromHex("G0"));
}

TEST(AuthCryptoTest, Verifier12cKeyAndHash) {
    // The same salt size and iteration count as makeServer uses for 12c. The key is 64 bytes long,
    // and its hash is 32, the size of an AES-256 key.
    std::string salt = bytesFrom(0, 16);
    Result<std::string> key = crypto::passwordKey12c("tiger", salt, 4096);
    ASSERT_TRUE(key);
    EXPECT_EQ(crypto::toHex(*key),
              "1742245FD3B95193051DCB26B3ED24214EA5E7907CC96EE0B6B1DB92D90945411A9AC20D6ABA716C"
              "861500711BFBB826DF4B4BF77405D1061EB28F228AF03373");
    EXPECT_EQ(crypto::toHex(crypto::passwordHash12c(*key, salt)),
              "14EA3F411C70C9A3E7AA9026B8D71B205A99B5EFB1E5F739B6C13191E5935AB3");
}

TEST(AuthCryptoTest, Verifier11gHashIsSha1PaddedToAes192Key) {
    // A SHA-1 digest has 20 bytes, so the expected value ends in four zero bytes to reach 24.
    EXPECT_EQ(crypto::toHex(crypto::passwordHash11g("tiger", bytesFrom(0, 10))),
              "15597ABE90E7A4FF4E897831AD7EAB681374006A00000000");
}

TEST(AuthCryptoTest, ComboKeys) {
    Result<std::string> v12 = crypto::comboKey(std::string(32, '\x11'), std::string(32, '\x22'),
                                       std::string(16, '\x33'), 3, 32);
    ASSERT_TRUE(v12);
    EXPECT_EQ(crypto::toHex(*v12), "0EB104D709DA53463AE6DB5EAE0F9205017E5704D4681B46386D11E614656A63");

    // The 11g sizes: halves of 48 bytes and a key of 24, here with no salt and a single iteration.
    Result<std::string> v11 = crypto::comboKey(bytesFrom(0, 48), bytesFrom(100, 48), "", 1, 24);
    ASSERT_TRUE(v11);
    EXPECT_EQ(crypto::toHex(*v11), "6B521DC08446C284DC612EB612D1F4BAE87904570BF5430E");

    // Halves of different lengths must be refused.
    EXPECT_FALSE(crypto::comboKey(std::string(32, 'a'), std::string(48, 'b'), "", 1, 32));
}

TEST(AuthCryptoTest, AesRejectsPartialBlocksAndOddKeys) {
    // One block in gives one block out: this primitive adds no padding, so callers must bring
    // whole blocks.
    Result<std::string> ok = crypto::aesCbcEncrypt(bytesFrom(0, 24), std::string(16, '\0'));
    ASSERT_TRUE(ok);
    EXPECT_EQ(crypto::toHex(*ok), "916251821C73A522C396D62738019607");
    // The key is valid here but the data is 5 bytes; in the next check the data is a whole block
    // but 20 bytes is no AES key size.
    EXPECT_FALSE(crypto::aesCbcEncrypt(bytesFrom(0, 32), "short"));
    EXPECT_FALSE(crypto::aesCbcEncrypt(bytesFrom(0, 20), std::string(16, '\0')));
}

TEST(AuthCryptoTest, PasswordEncryptionMatchesReferenceAndReverses) {
    std::string key = bytesFrom(0, 32);
    // The 16 bytes given go in front of the password: 16 + 6 bytes of "secret" + 10 of padding
    // make the 32 bytes expected.
    Result<std::string> encrypted = crypto::encryptPassword(key, std::string(16, '\xAA'), "secret");
    ASSERT_TRUE(encrypted);
    EXPECT_EQ(crypto::toHex(*encrypted), "19655C9A4DA046D58FBD5E44E1B2A747C20F6C22BF637BDF936C4C434B10E34D");
    Result<std::string> plain = crypto::decryptPassword(key, *encrypted);
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, "secret");

    // A password that fills whole blocks gets a whole block of padding.
    std::string sixteen(16, 'p');
    Result<std::string> full = crypto::encryptPassword(key, std::string(16, '\x01'), sixteen);
    ASSERT_TRUE(full);
    // 16 bytes in front, 16 of password and 16 of padding.
    EXPECT_EQ(full->size(), 48u);
    EXPECT_EQ(must(crypto::decryptPassword(key, *full)), sixteen);

    // Wrong key: padding no longer checks out (or, rarely, yields other text).
    Result<std::string> wrong = crypto::decryptPassword(bytesFrom(1, 32), *encrypted);
    EXPECT_TRUE(!wrong || *wrong != "secret");
    // The first block alone holds only the bytes put in front, with no password block after it, so
    // it must be refused.
    EXPECT_FALSE(crypto::decryptPassword(key, encrypted->substr(0, 16)));
}

TEST(AuthCryptoTest, ServerProofChecksOnlyWithTheRightKey) {
    std::string key = bytesFrom(5, 32);
    Result<std::string> proof = crypto::serverResponse(key, std::string(16, 'r'));
    ASSERT_TRUE(proof);
    EXPECT_EQ(proof->size(), 32u);
    EXPECT_TRUE(crypto::checkServerResponse(key, *proof));
    EXPECT_FALSE(crypto::checkServerResponse(bytesFrom(6, 32), *proof));
    // Half of a genuine proof must not pass, even with the right key.
    EXPECT_FALSE(crypto::checkServerResponse(key, proof->substr(0, 16)));
}

// The server side of the exchange, written out with the primitives.
struct ServerSide {
    std::string salt;
    // The key under which both halves of the session key travel; it is derived from the password,
    // so the client can compute it too.
    std::string hash;
    // The server's half of the session key, kept in the clear so that a test can rebuild the combo
    // key itself.
    std::string partA;
    std::string cskSalt;
    Challenge challenge;
};

// Builds a login's server state in dependency order: the salt feeds the hash, and the hash
// encrypts partA. The client sees only `challenge`, where the binary values are hex and the counts
// are decimal text.
ServerSide makeServer(bool v12c, std::string_view password) {
    ServerSide s;
    s.salt = must(crypto::randomBytes(v12c ? 16 : 10));
    s.partA = must(crypto::randomBytes(v12c ? 32 : 48));
    s.cskSalt = must(crypto::randomBytes(32));
    s.hash = v12c ? crypto::passwordHash12c(must(crypto::passwordKey12c(password, s.salt, 4096)), s.salt)
                  : crypto::passwordHash11g(password, s.salt);
    s.challenge.verifierFlag = v12c ? crypto::kVerifier12c : crypto::kVerifier11g2;
    s.challenge.vfrDataHex = crypto::toHex(s.salt);
    s.challenge.sessionKeyHex = crypto::toHex(must(crypto::aesCbcEncrypt(s.hash, s.partA)));
    // Must agree with the 4096 used for the hash above, just as "3" below must agree with the
    // count the tests pass to comboKey; otherwise the two sides derive different keys.
    s.challenge.vgenCount = "4096";
    s.challenge.cskSaltHex = crypto::toHex(s.cskSalt);
    s.challenge.sderCount = "3";
    return s;
}

TEST(AuthCryptoTest, FullExchangeBothVerifiers) {
    for (bool v12c : {true, false}) {
        SCOPED_TRACE(v12c ? "12c" : "11g");
        ServerSide server = makeServer(v12c, "Pa55 word");
        Result<ClientAnswer> answer = answerChallenge(server.challenge, "Pa55 word");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->speedyKeyHex.empty(), !v12c);

        // The server's view of the answer: it decrypts the client's half with the stored hash,
        // then combines both halves in the same order as the client, its own first.
        std::string partB = must(crypto::aesCbcDecrypt(server.hash, hex(answer->sessionKeyHex)));
        size_t keySize = v12c ? 32 : 24;
        std::string combo = must(crypto::comboKey(server.partA, partB, server.cskSalt, 3, keySize));
        EXPECT_EQ(combo, answer->comboKey);
        EXPECT_EQ(must(crypto::decryptPassword(combo, hex(answer->passwordHex))), "Pa55 word");
        if (v12c) {
            std::string speedy = must(crypto::aesCbcDecrypt(combo, hex(answer->speedyKeyHex)));
            // The first 16 bytes are skipped, as they only lead the message; the password key
            // follows them.
            EXPECT_EQ(speedy.substr(16), must(crypto::passwordKey12c("Pa55 word", server.salt, 4096)));
        }
        EXPECT_TRUE(crypto::checkServerResponse(answer->comboKey, must(crypto::serverResponse(combo, must(crypto::randomBytes(16))))));
    }
}

TEST(AuthCryptoTest, WrongPasswordYieldsDifferentComboKey) {
    ServerSide server = makeServer(true, "right");
    // Answering still succeeds, because nothing in the challenge tells the client that its
    // password is wrong. The mismatch appears only when the two combo keys are compared.
    Result<ClientAnswer> answer = answerChallenge(server.challenge, "wrong");
    ASSERT_TRUE(answer);
    std::string partB = must(crypto::aesCbcDecrypt(server.hash, hex(answer->sessionKeyHex)));
    std::string combo = must(crypto::comboKey(server.partA, partB, server.cskSalt, 3, 32));
    EXPECT_NE(combo, answer->comboKey);
}

TEST(AuthCryptoTest, MalformedChallengesAreProtocolErrors) {
    // The challenge is valid and is answered below with its own password, so a refusal can come
    // only from the field that a case spoils.
    ServerSide server = makeServer(true, "x");
    struct Case {
        const char* name;
        void (*spoil)(Challenge&);
    };
    const Case cases[] = {
        {"unknown verifier", [](Challenge& c) { c.verifierFlag = 0x1234; }},
        {"bad hex salt", [](Challenge& c) { c.vfrDataHex = "XYZ"; }},
        {"empty session key", [](Challenge& c) { c.sessionKeyHex = ""; }},
        {"session key not whole blocks", [](Challenge& c) { c.sessionKeyHex = "ABCD"; }},
        {"zero iterations", [](Challenge& c) { c.vgenCount = "0"; }},
        {"non-numeric iterations", [](Challenge& c) { c.sderCount = "3x"; }},
        // A count that would keep the key derivation busy for hours.
        {"huge key iterations", [](Challenge& c) { c.vgenCount = "4294967295"; }},
        {"huge combo iterations", [](Challenge& c) { c.sderCount = "100001"; }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A fresh copy for each case, so that one case's damage does not carry over into the next.
        Challenge challenge = server.challenge;
        test.spoil(challenge);
        Result<ClientAnswer> answer = answerChallenge(challenge, "x");
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().kind, ErrorKind::Protocol);
    }
}

}  // namespace
}  // namespace dw::ttc::auth
