// The client's answer to the server's O5LOGON challenge, built on the
// exchange's cryptography (database/crypto/o5logon_crypto.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"
#include "database/crypto/o5logon_crypto.h"

namespace dw::ttc {

// The server's phase-one parameters, as received (hex texts, decimal counts).
struct Challenge {
    uint32_t verifierFlag = crypto::kVerifier12c;  // flag of AUTH_VFR_DATA
    std::string vfrDataHex;                // AUTH_VFR_DATA
    std::string sessionKeyHex;             // AUTH_SESSKEY
    std::string vgenCount;                 // AUTH_PBKDF2_VGEN_COUNT (12c)
    std::string cskSaltHex;                // AUTH_PBKDF2_CSK_SALT (12c)
    std::string sderCount;                 // AUTH_PBKDF2_SDER_COUNT (12c)
};

// What the client sends in phase two, and the key it keeps to check the proof.
struct ClientAnswer {
    std::string sessionKeyHex;   // AUTH_SESSKEY
    std::string speedyKeyHex;    // AUTH_PBKDF2_SPEEDY_KEY (12c only; empty for 11g)
    std::string passwordHex;     // AUTH_PASSWORD
    std::string comboKey;        // raw; for checkServerResponse
};

// Computes the client's answer. Fails (Protocol) on malformed hex, an unknown
// verifier flag or counts that are not positive numbers up to 100000.
Result<ClientAnswer> answerChallenge(const Challenge& challenge, std::string_view password);

}  // namespace dw::ttc
