// Cryptography of the O5LOGON password exchange: the primitives both the
// client (answering the server's challenge) and the test server (issuing it
// and checking the answer) build on.
//
// The exchange, 12c verifier:
//   server -> AUTH_VFR_DATA (salt), AUTH_PBKDF2_VGEN_COUNT, AUTH_SESSKEY
//             (its random key part A, AES-CBC encrypted with the password
//             hash), AUTH_PBKDF2_CSK_SALT, AUTH_PBKDF2_SDER_COUNT
//   client -> AUTH_SESSKEY (its random key part B, encrypted the same way),
//             AUTH_PBKDF2_SPEEDY_KEY, AUTH_PASSWORD (encrypted with the combo
//             key derived from both parts)
//   server -> AUTH_SVR_RESPONSE: "SERVER_TO_CLIENT" encrypted with the combo
//             key, proving the server knew the verifier too.
// The 11g verifier uses SHA-1 of password and salt and AES-192. Its session
// key parts are 32 bytes with the PBKDF2 combo key (as the JDBC thin driver
// needs), or 48 bytes without the CSK salt, whose combo key comes from MD5.
//
// All AES-CBC here uses a zero IV. Byte strings are std::string; the
// parameters travel as uppercase hex text (see toHex / fromHex).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace dw::crypto {

// Values of the flag sent with AUTH_VFR_DATA.
inline constexpr uint32_t kVerifier11g1 = 0xB152;
inline constexpr uint32_t kVerifier11g2 = 0x1B25;
inline constexpr uint32_t kVerifier12c = 0x4815;

enum class VerifierKind { V11g, V12c };

// Maps the AUTH_VFR_DATA flag to a verifier kind; nullopt for unknown kinds.
std::optional<VerifierKind> verifierKindFromFlag(uint32_t flag);

// Uppercase hex of bytes.
std::string toHex(std::string_view bytes);
// Bytes of a hex text (either case); nullopt when the text is not even-length hex.
std::optional<std::string> fromHex(std::string_view hex);

// Cryptographically random bytes (OpenSSL RAND_bytes).
Result<std::string> randomBytes(size_t count);

// AES-CBC with a zero IV and no padding; the key size (24 or 32 bytes)
// selects AES-192 or AES-256. The data length must be a multiple of 16.
Result<std::string> aesCbcEncrypt(std::string_view key, std::string_view data);
Result<std::string> aesCbcDecrypt(std::string_view key, std::string_view data);

// 12c: PBKDF2-HMAC-SHA512(password, salt + "AUTH_PBKDF2_SPEEDY_KEY",
// iterations), 64 bytes. This is the "speedy key" the client returns.
Result<std::string> passwordKey12c(std::string_view password, std::string_view salt,
                                   uint32_t iterations);
// 12c: first 32 bytes of SHA-512(passwordKey + salt), the AES-256 key that
// protects the session key parts.
std::string passwordHash12c(std::string_view passwordKey, std::string_view salt);
// 11g: SHA-1(password + salt) followed by 4 zero bytes, the AES-192 key.
std::string passwordHash11g(std::string_view password, std::string_view salt);

// The key both sides derive from the server's part A and the client's part B
// (both plain). Parts of 48 bytes (11g): MD5 of bytes 16..31 and 32..39 of
// A xor B, cut to `keySize`. Otherwise (12c): PBKDF2-HMAC-SHA512 of the
// uppercase hex text of B[0..keySize) + A[0..keySize), with `cskSalt` and
// `sderIterations`, `keySize` bytes. keySize is 32 for 12c and 24 for 11g.
Result<std::string> comboKey(std::string_view partA, std::string_view partB,
                             std::string_view cskSalt, uint32_t sderIterations,
                             size_t keySize);

// Encrypts a password for AUTH_PASSWORD: 16 random salt bytes + password,
// padded with n bytes of value n (1..16), AES-CBC with the combo key.
// `salt` must be 16 bytes (callers pass randomBytes(16)).
Result<std::string> encryptPassword(std::string_view comboKey, std::string_view salt,
                                    std::string_view password);
// Reverses encryptPassword: drops the salt block and the padding. A
// malformed text (bad length or padding) is a Generic error.
Result<std::string> decryptPassword(std::string_view comboKey, std::string_view encrypted);

// AUTH_PBKDF2_SPEEDY_KEY: the first 80 bytes of AES-CBC(comboKey, salt16 + passwordKey).
Result<std::string> encryptSpeedyKey(std::string_view comboKey, std::string_view salt,
                                     std::string_view passwordKey);

// The server's proof (AUTH_SVR_RESPONSE, before hex): AES-CBC(comboKey,
// 16 random bytes + "SERVER_TO_CLIENT"), 32 bytes.
Result<std::string> serverResponse(std::string_view comboKey, std::string_view random16);
// True when the decrypted response carries "SERVER_TO_CLIENT" at bytes 16..31.
bool checkServerResponse(std::string_view comboKey, std::string_view response);

}  // namespace dw::crypto
