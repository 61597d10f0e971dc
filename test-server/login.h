// The O5LOGON login as a server plays it: phase one sends the challenge
// (the session key part encrypted with the user's password hash, the salt
// and the key derivation counts of the user's verifier), phase two checks the
// client's proof of the password and answers with the session's parameters
// and the server's own proof. A login without a password phase one is a TLS
// certificate login.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/result.h"
#include "database/wire/write_buffer.h"
#include "test-server/listener.h"
#include "test-server/login_options.h"
#include "test-server/release_profile.h"
#include "test-server/reply_writer.h"
#include "test-server/request_reader.h"
#include "test-server/server_shared.h"

namespace dw::testserver {

// The reply to a login call, or the error that refuses it.
struct LoginAnswer {
    wire::WriteBuffer reply;
    std::optional<ErrorReply> refused;
};

class Login {
public:
    Login(ServerShared& shared, const ReleaseProfile& profile, const ReplyFormat& format,
          const ListenerAccept& listener, const std::string& clientCertificateName)
        : scenario_(*shared.scenario), shared_(shared), profile_(profile), format_(format),
          listener_(listener), clientCertificateName_(clientCertificateName) {}

    Result<LoginAnswer> phaseOne(const AuthRequest& request);
    // Also a change of password on the open session (the change-password
    // mode with the old and the new password under the session's key).
    Result<LoginAnswer> phaseTwo(const AuthRequest& request);
    bool loggedIn() const { return loggedIn_; }
    // The session the login opened.
    const SessionIdentity& identity() const { return identity_; }

private:
    // The session parameters of a successful login; `proof` (the server's
    // answer to the password exchange) only for password logins.
    Result<LoginAnswer> finishLogin(const std::optional<std::string>& proof);
    // The login user's verifier: PBKDF2 (12c) where the release has it; an
    // unknown user gets the release's default.
    // A change of password on the open session.
    Result<LoginAnswer> changePassword(const AuthRequest& request);
    // The user's password now: as changed by a login, else the scenario's.
    std::string currentPassword(const User& user) const;
    bool usesVerifier12c() const {
        return profile_.verifier12c && (!user_ || user_->verifier == VerifierKind::V12c);
    }

    const Scenario& scenario_;
    ServerShared& shared_;
    const ReleaseProfile& profile_;
    const ReplyFormat& format_;
    const ListenerAccept& listener_;
    const std::string& clientCertificateName_;

    const User* user_ = nullptr;
    std::string sessionKeyA_;     // server's plain key part
    std::string passwordHash_;
    std::string salt_;
    std::string cskSalt_;
    std::string comboKey_;        // the session's key, for a change of password
    SessionIdentity identity_;
    bool loggedIn_ = false;
};

}  // namespace dw::testserver
