#include "database/ttc/messages/auth_message.h"

#include <cstdio>
#include <string_view>
#include <vector>

#include "database/errors/error_texts.h"
#include "database/ttc/auth_crypto.h"

namespace dw::ttc {
namespace {

constexpr uint32_t kClientVersion = (23u << 24) | (9u << 20);  // reported client version
constexpr uint16_t kMaxSessionParameters = 4096;


class AuthReply final : public ReplyHandler {
public:
    SessionData data;
    uint32_t verifierFlag = 0;

    Handled handle(uint8_t, wire::ReadBuffer&, CallOutcome&) override { return Handled::No; }

    void handleParameters(wire::ReadBuffer& in, CallOutcome&) override {
        uint16_t count = in.readUB2();
        if (count > kMaxSessionParameters) {
            in.failProtocol("too many session parameters");
            return;
        }
        for (uint16_t i = 0; i < count && !in.failed(); ++i) {
            in.readUB4();
            std::string key = readText(in);
            std::string value;
            if (in.readUB4() > 0) value = readText(in);
            uint32_t flag = in.readUB4();
            if (key == wire::kAuthVerifierData) verifierFlag = flag;
            data[key] = std::move(value);
        }
    }
};

// The key/value pairs of one login message. The message's header counts
// them, so each is added here first and the count is taken from the list.
class KeyValuePairs {
public:
    void add(std::string_view key, std::string value, uint32_t flags = 0) {
        pairs_.push_back({key, std::move(value), flags});
    }
    void addIfGiven(std::string_view key, const std::string& value) {
        if (!value.empty()) add(key, value);
    }
    uint32_t count() const { return static_cast<uint32_t>(pairs_.size()); }
    void writeTo(wire::WriteBuffer& out) const {
        for (const Pair& pair : pairs_) out.writeKeyValue(pair.key, pair.value, pair.flags);
    }

private:
    struct Pair {
        std::string_view key;
        std::string value;
        uint32_t flags;
    };
    std::vector<Pair> pairs_;
};

// Who the client is: the first pairs of phase one and of a certificate login.
void addIdentity(KeyValuePairs& pairs, const LoginRequest& request) {
    pairs.add(wire::kAuthTerminal, request.terminal);
    pairs.add(wire::kAuthProgramName, request.program);
    pairs.add(wire::kAuthMachine, request.machine);
    pairs.add(wire::kAuthPid, request.pid);
    pairs.add(wire::kAuthSid, request.osUser);
}

// The client's facts and the statement run at login, in the message that
// opens the session.
void addSessionSettings(KeyValuePairs& pairs, const LoginRequest& request) {
    pairs.add(wire::kSessionClientCharset, std::to_string(wire::kCharsetUtf8));
    pairs.add(wire::kSessionClientDriverName, request.driverName);
    pairs.add(wire::kSessionClientVersion, std::to_string(kClientVersion));
    pairs.add(wire::kAuthAlterSession, request.alterSession + std::string(1, '\0'), 1);
}

// What the connection string asked for, sent only when given: the last
// pairs of the message that opens the session.
void addRequestedOptions(KeyValuePairs& pairs, const LoginRequest& request) {
    pairs.addIfGiven(wire::kAuthProxyClientName, request.proxyClientName);
    pairs.addIfGiven(wire::kAuthConnectString, request.connectDescriptor);
}

// One login message: the function header, the user, the logon mode, the
// number of pairs and the pairs.
void writeLoginMessage(Channel& channel, wire::WriteBuffer& out, uint8_t function, const LoginRequest& request,
                       uint32_t mode, const KeyValuePairs& pairs) {
    channel.writeFunctionHeader(out, function);
    out.writeU8(request.user.empty() ? 0 : 1);  // pointer (user)
    out.writeUB4(static_cast<uint32_t>(request.user.size()));
    out.writeUB4(mode);                          // logon mode
    out.writeU8(1);                              // pointer (key/value pairs)
    out.writeUB4(pairs.count());                 // number of pairs
    out.writeU8(1);                              // pointer (output pairs)
    out.writeU8(1);                              // pointer (output pair count)
    if (!request.user.empty()) out.writeBytesWithLength(request.user);
    pairs.writeTo(out);
}

std::string value(const SessionData& data, const char* key) {
    auto it = data.find(key);
    return it == data.end() ? std::string() : it->second;
}

}  // namespace

std::string timeZoneOffsetText(int offsetSeconds) {
    if (offsetSeconds == 0) return "00:00";
    char sign = offsetSeconds < 0 ? '-' : '+';
    int minutes = (offsetSeconds < 0 ? -offsetSeconds : offsetSeconds) / 60;
    char text[16];
    std::snprintf(text, sizeof text, "%c%02d:%02d", sign, minutes / 60, minutes % 60);
    return text;
}

Result<SessionData> login(Channel& channel, const LoginRequest& request) {
    uint32_t mode = wire::kAuthModeLogon | wire::kAuthModeWithPassword | request.privilegeMode;

    // Phase one: who we are.
    KeyValuePairs identity;
    addIdentity(identity, request);
    wire::WriteBuffer one;
    writeLoginMessage(channel, one, wire::kFuncAuthPhaseOne, request, mode, identity);
    if (Status s = channel.send(one); !s) return s.takeError();
    AuthReply challenge;
    Result<CallOutcome> first = readReply(channel, challenge);
    if (!first) return first.takeError();
    if (first->error) return fromServer(*first->error);

    ttc::Challenge c;
    c.verifierFlag = challenge.verifierFlag;
    c.vfrDataHex = value(challenge.data, wire::kAuthVerifierData);
    c.sessionKeyHex = value(challenge.data, wire::kAuthSessionKey);
    c.vgenCount = value(challenge.data, wire::kAuthPbkdf2VgenCount);
    c.cskSaltHex = value(challenge.data, wire::kAuthPbkdf2CskSalt);
    c.sderCount = value(challenge.data, wire::kAuthPbkdf2SderCount);
    Result<ttc::ClientAnswer> answer = ttc::answerChallenge(c, request.password);
    if (!answer) return answer.takeError();
    bool is12c = c.verifierFlag == crypto::kVerifier12c;

    // Phase two: the proof and the session settings.
    KeyValuePairs settings;
    settings.add(wire::kAuthSessionKey, answer->sessionKeyHex, 1);
    if (is12c) settings.add(wire::kAuthPbkdf2SpeedyKey, answer->speedyKeyHex);
    addSessionSettings(settings, request);
    settings.add(wire::kAuthPassword, answer->passwordHex);
    addRequestedOptions(settings, request);
    wire::WriteBuffer two;
    writeLoginMessage(channel, two, wire::kFuncAuthPhaseTwo, request, mode, settings);
    if (Status s = channel.send(two); !s) return s.takeError();
    AuthReply session;
    Result<CallOutcome> second = readReply(channel, session);
    if (!second) return second.takeError();
    if (second->error) return fromServer(*second->error);

    std::optional<std::string> proof = crypto::fromHex(value(session.data, wire::kAuthServerResponse));
    if (!proof || !crypto::checkServerResponse(answer->comboKey, *proof)) {
        return Error::protocol(db_texts::kInvalidServerResponse);
    }
    // Keep what phase one announced (the database time zone, for one) too.
    for (auto& [key, val] : challenge.data) session.data.emplace(key, val);
    return session.data;
}

Result<SessionData> loginExternal(Channel& channel, const LoginRequest& request) {
    uint32_t mode = wire::kAuthModeLogon | request.privilegeMode;
    KeyValuePairs pairs;
    addIdentity(pairs, request);
    addSessionSettings(pairs, request);
    addRequestedOptions(pairs, request);
    wire::WriteBuffer out;
    writeLoginMessage(channel, out, wire::kFuncAuthPhaseTwo, request, mode, pairs);
    if (Status s = channel.send(out); !s) return s.takeError();
    AuthReply session;
    Result<CallOutcome> reply = readReply(channel, session);
    if (!reply) return reply.takeError();
    if (reply->error) return fromServer(*reply->error);
    return session.data;
}

}  // namespace dw::ttc
