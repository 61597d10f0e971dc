/*
 * Computes the client's reply to a login challenge. A hash made from the password and salt
 * decrypts the server's key part and encrypts a random client part; both parts are then mixed into
 * the combo key, which encrypts the password. The verifier kind decides how the hash is derived
 * and whether a speedy key is added.
 */
#include "database/ttc/auth_crypto.h"

#include <charconv>

#include "database/errors/error_texts.h"

namespace dw::ttc {

namespace {

// Servers send 4096 and 3; a hostile one must not make the key derivation run for hours.
constexpr uint32_t kMaxIterationCount = 100000;

// Accepts only a whole decimal number from 1 to 100000: "4096" passes, while an empty text, "0",
// "4096x" and "100001" give nothing.
std::optional<uint32_t> parseCount(std::string_view text) {
    uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value == 0) return std::nullopt;
    if (value > kMaxIterationCount) return std::nullopt;
    return value;
}

}  // namespace

Result<ClientAnswer> answerChallenge(const Challenge& challenge, std::string_view password) {
    std::optional<crypto::VerifierKind> kind = crypto::verifierKindFromFlag(challenge.verifierFlag);
    if (!kind) return Error::protocol(db_texts::kUnsupportedVerifier);
    std::optional<std::string> salt = crypto::fromHex(challenge.vfrDataHex);
    std::optional<std::string> serverKey = crypto::fromHex(challenge.sessionKeyHex);
    if (!salt || !serverKey || serverKey->empty()) {
        return Error::protocol(db_texts::kMalformedLoginChallenge);
    }
    bool v12c = *kind == crypto::VerifierKind::V12c;
    // The combo key's length in bytes, which depends on the verifier kind and not on the length of
    // the key parts.
    size_t keySize = v12c ? 32 : 24;
    std::string passwordKey;
    std::string hash;
    if (v12c) {
        // The count is required for this verifier kind alone; the other branch ignores it and
        // leaves passwordKey empty.
        std::optional<uint32_t> vgen = parseCount(challenge.vgenCount);
        if (!vgen) return Error::protocol(db_texts::kMalformedLoginChallenge);
        Result<std::string> key = crypto::passwordKey12c(password, *salt, *vgen);
        if (!key) return key.takeError();
        passwordKey = std::move(key.value());
        hash = crypto::passwordHash12c(passwordKey, *salt);
    } else {
        hash = crypto::passwordHash11g(password, *salt);
    }
    Result<std::string> partA = crypto::aesCbcDecrypt(hash, *serverKey);
    if (!partA) return Error::protocol(db_texts::kMalformedLoginChallenge);
    // The client part matches the server part in length and goes out under the same hash, so a
    // server holding that hash can recover it and derive the same combo key.
    Result<std::string> partB = crypto::randomBytes(partA->size());
    if (!partB) return partB.takeError();
    Result<std::string> encodedB = crypto::aesCbcEncrypt(hash, *partB);
    if (!encodedB) return encodedB.takeError();

    uint32_t sder = 1;
    std::string cskSalt;
    // The challenge's derivation count and salt are read only when the server part is not 48 bytes
    // long. At 48 bytes they may be absent or malformed without failing the login, and comboKey
    // gets a count of 1 and an empty salt.
    if (partA->size() != 48) {
        std::optional<uint32_t> count = parseCount(challenge.sderCount);
        std::optional<std::string> csk = crypto::fromHex(challenge.cskSaltHex);
        if (!count || !csk) return Error::protocol(db_texts::kMalformedLoginChallenge);
        sder = *count;
        cskSalt = std::move(*csk);
    }
    Result<std::string> combo = crypto::comboKey(*partA, *partB, cskSalt, sder, keySize);
    if (!combo) return combo.takeError();

    ClientAnswer answer;
    answer.sessionKeyHex = crypto::toHex(*encodedB);
    answer.comboKey = std::move(combo.value());
    // Needs the passwordKey derived above, so it is limited to the same verifier kind; otherwise
    // speedyKeyHex is left as it was constructed.
    if (v12c) {
        Result<std::string> speedySalt = crypto::randomBytes(16);
        if (!speedySalt) return speedySalt.takeError();
        Result<std::string> speedy = crypto::encryptSpeedyKey(answer.comboKey, *speedySalt, passwordKey);
        if (!speedy) return speedy.takeError();
        answer.speedyKeyHex = crypto::toHex(*speedy);
    }
    Result<std::string> passwordSalt = crypto::randomBytes(16);
    if (!passwordSalt) return passwordSalt.takeError();
    Result<std::string> encrypted = crypto::encryptPassword(answer.comboKey, *passwordSalt, password);
    if (!encrypted) return encrypted.takeError();
    answer.passwordHex = crypto::toHex(*encrypted);
    return answer;
}

}  // namespace dw::ttc
