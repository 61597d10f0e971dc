#include "test-server/login.h"

#include <tuple>
#include <utility>
#include <vector>

#include "database/crypto/o5logon_crypto.h"
#include "database/wire/ttc_constants.h"

namespace dw::testserver {

using wire::WriteBuffer;

namespace {

constexpr uint32_t kVgenCount = 4096;
constexpr uint32_t kSderCount = 3;

LoginAnswer refused(int code, std::string message) {
    LoginAnswer answer;
    answer.refused = ErrorReply{code, std::move(message)};
    return answer;
}

}  // namespace

Result<LoginAnswer> Login::phaseOne(const AuthRequest& request) {
    user_ = scenario_.findUser(request.user);
    bool v12c = usesVerifier12c();
    // Unknown users get a challenge too, so that only the password check fails.
    std::string password = user_ ? currentPassword(*user_) : std::string(16, '\x01');
    Result<std::string> salt = crypto::randomBytes(v12c ? 16 : 10);
    // A release with the 12c verifier combines the session keys the PBKDF2
    // way for both verifiers (a 32-byte key half, the CSK salt and the SDER
    // count; the JDBC thin driver sends no AUTH_PASSWORD for an 11g verifier
    // without them). 11.2 knew only the 48-byte half with its MD5 combined
    // key, and no PBKDF2 fields.
    const bool pbkdf2Combination = v12c || profile_.verifier12c;
    Result<std::string> partA = crypto::randomBytes(pbkdf2Combination ? 32 : 48);
    Result<std::string> csk = crypto::randomBytes(32);
    if (!salt || !partA || !csk) return Error::generic("no random bytes");
    salt_ = *salt;
    sessionKeyA_ = *partA;
    cskSalt_ = *csk;
    if (v12c) {
        Result<std::string> key = crypto::passwordKey12c(password, salt_, kVgenCount);
        if (!key) return key.takeError();
        passwordHash_ = crypto::passwordHash12c(*key, salt_);
    } else {
        passwordHash_ = crypto::passwordHash11g(password, salt_);
    }
    Result<std::string> encodedA = crypto::aesCbcEncrypt(passwordHash_, sessionKeyA_);
    if (!encodedA) return encodedA.takeError();

    LoginAnswer answer;
    WriteBuffer& out = answer.reply;
    out.writeU8(wire::kMsgParameter);
    // The challenge as (key, value, flags), counted when written.
    std::vector<std::tuple<const char*, std::string, uint32_t>> challenge = {
        {wire::kAuthSessionKey, crypto::toHex(*encodedA), 0},
        // The salted SHA-1 verifier is announced as 6949 (0x1B25) in both forms:
        // the JDBC thin drivers (11.2's own and later ones) hash the password
        // without the salt for 0xB152, and log in with the 48-byte form only
        // under 6949. The thin drivers treat both alike.
        {wire::kAuthVerifierData, crypto::toHex(salt_), v12c ? crypto::kVerifier12c : crypto::kVerifier11g2},
    };
    if (pbkdf2Combination) {
        challenge.emplace_back(wire::kAuthPbkdf2CskSalt, crypto::toHex(cskSalt_), 0);
        if (v12c) challenge.emplace_back(wire::kAuthPbkdf2VgenCount, std::to_string(kVgenCount), 0);
        challenge.emplace_back(wire::kAuthPbkdf2SderCount, std::to_string(kSderCount), 0);
    }
    out.writeUB2(static_cast<uint16_t>(challenge.size()));
    for (const auto& [key, value, flags] : challenge) out.writeKeyValue(key, value, flags);
    writeStatus(out);
    return answer;
}

std::string Login::currentPassword(const User& user) const {
    return shared_.passwords.changed(upperCase(user.name)).value_or(user.password);
}

Result<LoginAnswer> Login::changePassword(const AuthRequest& request) {
    std::map<std::string, std::string> values = request.values;
    std::optional<std::string> encodedOld = crypto::fromHex(values[wire::kAuthPassword]);
    std::optional<std::string> encodedNew = crypto::fromHex(values[wire::kAuthNewPassword]);
    Result<std::string> oldPassword = encodedOld ? crypto::decryptPassword(comboKey_, *encodedOld)
                                                 : Result<std::string>(Error::protocol("no old password"));
    if (!oldPassword || *oldPassword != currentPassword(*user_)) {
        return refused(28008, "ORA-28008: invalid old password");
    }
    Result<std::string> newPassword = encodedNew ? crypto::decryptPassword(comboKey_, *encodedNew)
                                                 : Result<std::string>(Error::protocol("no new password"));
    if (!newPassword || newPassword->empty()) return refused(1017, "ORA-01017: invalid username/password; logon denied");
    shared_.passwords.change(upperCase(user_->name), *newPassword);
    LoginAnswer answer;
    answer.reply.writeU8(wire::kMsgParameter);
    answer.reply.writeUB2(0);
    writeStatus(answer.reply);
    return answer;
}

Result<LoginAnswer> Login::phaseTwo(const AuthRequest& request) {
    const uint32_t mode = request.mode;
    if (loggedIn_ && user_ && (mode & wire::kAuthModeChangePassword)) return changePassword(request);
    std::map<std::string, std::string> values = request.values;
    if ((mode & wire::kAuthModeWithPassword) == 0 && passwordHash_.empty()) {
        // A certificate login: the TLS client certificate names the user.
        user_ = nullptr;
        for (const User& u : scenario_.users) {
            if (!clientCertificateName_.empty() && u.certificate == clientCertificateName_) user_ = &u;
        }
        if (!user_) return refused(1017, "ORA-01017: invalid username/password; logon denied");
        if (scenario_.checkConnectString && values[wire::kAuthConnectString] != listener_.connectData) {
            return refused(28041, "ORA-28041: Authentication protocol internal error");
        }
        if (std::optional<ErrorReply> refusal =
                applyLoginOptions(scenario_.database, *user_, mode, values, identity_)) {
            return refused(refusal->code, refusal->message);
        }
        return finishLogin(std::nullopt);
    }

    // Phase two: check the client's proof of the password.
    bool v12c = usesVerifier12c();
    bool passwordOk = false;
    std::string combo;
    std::optional<std::string> encodedB = crypto::fromHex(values[wire::kAuthSessionKey]);
    std::optional<std::string> encodedPassword = crypto::fromHex(values[wire::kAuthPassword]);
    if (!passwordHash_.empty() && encodedB && encodedPassword && encodedB->size() >= sessionKeyA_.size()) {
        Result<std::string> partB = crypto::aesCbcDecrypt(passwordHash_, encodedB->substr(0, sessionKeyA_.size()));
        if (partB) {
            Result<std::string> key = crypto::comboKey(sessionKeyA_, *partB, cskSalt_, kSderCount, v12c ? 32 : 24);
            if (key) {
                combo = *key;
                Result<std::string> password = crypto::decryptPassword(combo, *encodedPassword);
                passwordOk = user_ && password && *password == currentPassword(*user_);
            }
        }
    }
    if (!passwordOk) {
        return refused(1017, "ORA-01017: invalid username/password; logon denied");
    }
    if (scenario_.checkConnectString && values[wire::kAuthConnectString] != listener_.connectData) {
        return refused(28041, "ORA-28041: Authentication protocol internal error");
    }
    if (user_->locked) {
        return refused(28000, "ORA-28000: The account is locked.");
    }
    if (std::optional<ErrorReply> refusal = applyLoginOptions(scenario_.database, *user_, mode, values, identity_)) {
        return refused(refusal->code, refusal->message);
    }
    // A new password in the login (the change-password mode) replaces the
    // old one, expired or not; an expired one without it refuses the login.
    const bool expired = user_->expired && !shared_.passwords.changed(upperCase(user_->name));
    if ((mode & wire::kAuthModeChangePassword) && !values[wire::kAuthNewPassword].empty()) {
        std::optional<std::string> encodedNew = crypto::fromHex(values[wire::kAuthNewPassword]);
        Result<std::string> newPassword = encodedNew ? crypto::decryptPassword(combo, *encodedNew)
                                                     : Result<std::string>(Error::protocol("malformed new password"));
        if (!newPassword || newPassword->empty()) {
            return refused(1017, "ORA-01017: invalid username/password; logon denied");
        }
        shared_.passwords.change(upperCase(user_->name), *newPassword);
    } else if (expired) {
        return refused(28001, "ORA-28001: the password has expired");
    }
    comboKey_ = combo;
    Result<std::string> random16 = crypto::randomBytes(16);
    if (!random16) return random16.takeError();
    // The proof as a server sends it: random bytes and the fixed text, padded
    // by a whole block of 16s (the JDBC driver insists on it).
    std::string plainProof = *random16 + "SERVER_TO_CLIENT" + std::string(16, '\x10');
    Result<std::string> proof = crypto::aesCbcEncrypt(combo, plainProof);
    if (!proof) return proof.takeError();
    return finishLogin(crypto::toHex(*proof));
}

// The session parameters of a successful login; `proof` (the server's
// answer to the password exchange) only for password logins.
Result<LoginAnswer> Login::finishLogin(const std::optional<std::string>& proof) {
    const DatabaseInfo& db = scenario_.database;
    const int* v = db.versionParts;
    uint32_t versionNumber =
        format_.fieldVersion >= wire::kFieldVersion18_1Ext1
            ? (uint32_t(v[0]) << 24) | (uint32_t(v[1]) << 16) | (uint32_t(v[2]) << 12) | (uint32_t(v[3]) << 4) | uint32_t(v[4])
            : (uint32_t(v[0]) << 24) | (uint32_t(v[1]) << 20) | (uint32_t(v[2]) << 12) | (uint32_t(v[3]) << 8) | uint32_t(v[4]);
    uint32_t sessionId = shared_.nextSessionId++;

    std::vector<std::pair<std::string, std::string>> params = {
        {wire::kAuthVersionString, "- Production"},
        {wire::kAuthVersionNumber, std::to_string(versionNumber)},
        {wire::kAuthSessionId, std::to_string(sessionId)},
        {wire::kAuthSerialNumber, "1"},
        {wire::kAuthDbName, db.name},
        {"AUTH_INSTANCENAME", db.instanceName},
        {"AUTH_SC_SERVICE_NAME", listener_.serviceName},
        {"AUTH_MAX_IDEN_LENGTH", "128"},
        // The database's open_cursors: the Python driver sizes its list of
        // cursors to close by it (and holds only one without it).
        {"AUTH_MAX_OPEN_CURSORS", "300"},
    };
    if (proof) params.emplace_back(wire::kAuthServerResponse, *proof);
    LoginAnswer answer;
    WriteBuffer& out = answer.reply;
    out.writeU8(wire::kMsgParameter);
    out.writeUB2(static_cast<uint16_t>(params.size()));
    for (const auto& [key, value] : params) out.writeKeyValue(key, value);
    writeStatus(out);
    loggedIn_ = true;
    return answer;
}

}  // namespace dw::testserver
