#include "database/ttc/messages/auth_message.h"

#include <cstdio>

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

void writeUserHeader(wire::WriteBuffer& out, const LoginRequest& request, uint32_t mode,
                     uint32_t pairs) {
    out.writeU8(request.user.empty() ? 0 : 1);  // pointer (user)
    out.writeUB4(static_cast<uint32_t>(request.user.size()));
    out.writeUB4(mode);                          // logon mode
    out.writeU8(1);                              // pointer (key/value pairs)
    out.writeUB4(pairs);                         // number of pairs
    out.writeU8(1);                              // pointer (output pairs)
    out.writeU8(1);                              // pointer (output pair count)
    if (!request.user.empty()) out.writeBytesWithLength(request.user);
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
    wire::WriteBuffer one;
    channel.writeFunctionHeader(one, wire::kFuncAuthPhaseOne);
    writeUserHeader(one, request, mode, 5);
    one.writeKeyValue(wire::kAuthTerminal, request.terminal);
    one.writeKeyValue(wire::kAuthProgramName, request.program);
    one.writeKeyValue(wire::kAuthMachine, request.machine);
    one.writeKeyValue(wire::kAuthPid, request.pid);
    one.writeKeyValue(wire::kAuthSid, request.osUser);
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
    uint32_t pairs = 6 + (is12c ? 1 : 0) + (request.proxyClientName.empty() ? 0 : 1) +
                     (request.connectDescriptor.empty() ? 0 : 1);
    wire::WriteBuffer two;
    channel.writeFunctionHeader(two, wire::kFuncAuthPhaseTwo);
    writeUserHeader(two, request, mode, pairs);
    two.writeKeyValue(wire::kAuthSessionKey, answer->sessionKeyHex, 1);
    if (is12c) two.writeKeyValue(wire::kAuthPbkdf2SpeedyKey, answer->speedyKeyHex);
    two.writeKeyValue(wire::kSessionClientCharset, std::to_string(wire::kCharsetUtf8));
    two.writeKeyValue(wire::kSessionClientDriverName, request.driverName);
    two.writeKeyValue(wire::kSessionClientVersion, std::to_string(kClientVersion));
    two.writeKeyValue(wire::kAuthAlterSession, request.alterSession + std::string(1, '\0'), 1);
    two.writeKeyValue(wire::kAuthPassword, answer->passwordHex);
    if (!request.proxyClientName.empty()) {
        two.writeKeyValue(wire::kAuthProxyClientName, request.proxyClientName);
    }
    if (!request.connectDescriptor.empty()) {
        two.writeKeyValue(wire::kAuthConnectString, request.connectDescriptor);
    }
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
    uint32_t pairs = 9 + (request.proxyClientName.empty() ? 0 : 1) + (request.connectDescriptor.empty() ? 0 : 1);
    wire::WriteBuffer out;
    channel.writeFunctionHeader(out, wire::kFuncAuthPhaseTwo);
    writeUserHeader(out, request, mode, pairs);
    out.writeKeyValue(wire::kAuthTerminal, request.terminal);
    out.writeKeyValue(wire::kAuthProgramName, request.program);
    out.writeKeyValue(wire::kAuthMachine, request.machine);
    out.writeKeyValue(wire::kAuthPid, request.pid);
    out.writeKeyValue(wire::kAuthSid, request.osUser);
    out.writeKeyValue(wire::kSessionClientCharset, std::to_string(wire::kCharsetUtf8));
    out.writeKeyValue(wire::kSessionClientDriverName, request.driverName);
    out.writeKeyValue(wire::kSessionClientVersion, std::to_string(kClientVersion));
    out.writeKeyValue(wire::kAuthAlterSession, request.alterSession + std::string(1, '\0'), 1);
    if (!request.proxyClientName.empty()) {
        out.writeKeyValue(wire::kAuthProxyClientName, request.proxyClientName);
    }
    if (!request.connectDescriptor.empty()) {
        out.writeKeyValue(wire::kAuthConnectString, request.connectDescriptor);
    }
    if (Status s = channel.send(out); !s) return s.takeError();
    AuthReply session;
    Result<CallOutcome> reply = readReply(channel, session);
    if (!reply) return reply.takeError();
    if (reply->error) return fromServer(*reply->error);
    return session.data;
}

}  // namespace dw::ttc
