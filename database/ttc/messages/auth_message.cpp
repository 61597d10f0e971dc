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

    Handled handle(uint8_t, ReadBuffer&, CallOutcome&) override { return Handled::No; }

    void handleParameters(ReadBuffer& in, CallOutcome&) override {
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
            if (key == kAuthVerifierData) verifierFlag = flag;
            data[key] = std::move(value);
        }
    }
};

void writeUserHeader(WriteBuffer& out, const LoginRequest& request, uint32_t mode,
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
    uint32_t mode = kAuthModeLogon | kAuthModeWithPassword | request.privilegeMode;

    // Phase one: who we are.
    WriteBuffer one;
    channel.writeFunctionHeader(one, kFuncAuthPhaseOne);
    writeUserHeader(one, request, mode, 5);
    one.writeKeyValue(kAuthTerminal, request.terminal);
    one.writeKeyValue(kAuthProgramName, request.program);
    one.writeKeyValue(kAuthMachine, request.machine);
    one.writeKeyValue(kAuthPid, request.pid);
    one.writeKeyValue(kAuthSid, request.osUser);
    if (Status s = channel.send(one); !s) return s.takeError();
    AuthReply challenge;
    Result<CallOutcome> first = readReply(channel, challenge);
    if (!first) return first.takeError();
    if (first->error) return fromServer(*first->error);

    auth::Challenge c;
    c.verifierFlag = challenge.verifierFlag;
    c.vfrDataHex = value(challenge.data, kAuthVerifierData);
    c.sessionKeyHex = value(challenge.data, kAuthSessionKey);
    c.vgenCount = value(challenge.data, kAuthPbkdf2VgenCount);
    c.cskSaltHex = value(challenge.data, kAuthPbkdf2CskSalt);
    c.sderCount = value(challenge.data, kAuthPbkdf2SderCount);
    Result<auth::ClientAnswer> answer = auth::answerChallenge(c, request.password);
    if (!answer) return answer.takeError();
    bool is12c = c.verifierFlag == auth::kVerifier12c;

    // Phase two: the proof and the session settings.
    uint32_t pairs = 6 + (is12c ? 1 : 0) + (request.proxyClientName.empty() ? 0 : 1) +
                     (request.connectDescriptor.empty() ? 0 : 1);
    WriteBuffer two;
    channel.writeFunctionHeader(two, kFuncAuthPhaseTwo);
    writeUserHeader(two, request, mode, pairs);
    two.writeKeyValue(kAuthSessionKey, answer->sessionKeyHex, 1);
    if (is12c) two.writeKeyValue(kAuthPbkdf2SpeedyKey, answer->speedyKeyHex);
    two.writeKeyValue(kSessionClientCharset, std::to_string(kCharsetUtf8));
    two.writeKeyValue(kSessionClientDriverName, request.driverName);
    two.writeKeyValue(kSessionClientVersion, std::to_string(kClientVersion));
    two.writeKeyValue(kAuthAlterSession, request.alterSession + std::string(1, '\0'), 1);
    two.writeKeyValue(kAuthPassword, answer->passwordHex);
    if (!request.proxyClientName.empty()) {
        two.writeKeyValue(kAuthProxyClientName, request.proxyClientName);
    }
    if (!request.connectDescriptor.empty()) {
        two.writeKeyValue(kAuthConnectString, request.connectDescriptor);
    }
    if (Status s = channel.send(two); !s) return s.takeError();
    AuthReply session;
    Result<CallOutcome> second = readReply(channel, session);
    if (!second) return second.takeError();
    if (second->error) return fromServer(*second->error);

    std::optional<std::string> proof = auth::fromHex(value(session.data, kAuthServerResponse));
    if (!proof || !auth::checkServerResponse(answer->comboKey, *proof)) {
        return Error::protocol(db_texts::kInvalidServerResponse);
    }
    // Keep what phase one announced (the database time zone, for one) too.
    for (auto& [key, val] : challenge.data) session.data.emplace(key, val);
    return session.data;
}

Result<SessionData> loginExternal(Channel& channel, const LoginRequest& request) {
    uint32_t mode = kAuthModeLogon | request.privilegeMode;
    uint32_t pairs = 9 + (request.proxyClientName.empty() ? 0 : 1) + (request.connectDescriptor.empty() ? 0 : 1);
    WriteBuffer out;
    channel.writeFunctionHeader(out, kFuncAuthPhaseTwo);
    writeUserHeader(out, request, mode, pairs);
    out.writeKeyValue(kAuthTerminal, request.terminal);
    out.writeKeyValue(kAuthProgramName, request.program);
    out.writeKeyValue(kAuthMachine, request.machine);
    out.writeKeyValue(kAuthPid, request.pid);
    out.writeKeyValue(kAuthSid, request.osUser);
    out.writeKeyValue(kSessionClientCharset, std::to_string(kCharsetUtf8));
    out.writeKeyValue(kSessionClientDriverName, request.driverName);
    out.writeKeyValue(kSessionClientVersion, std::to_string(kClientVersion));
    out.writeKeyValue(kAuthAlterSession, request.alterSession + std::string(1, '\0'), 1);
    if (!request.proxyClientName.empty()) {
        out.writeKeyValue(kAuthProxyClientName, request.proxyClientName);
    }
    if (!request.connectDescriptor.empty()) {
        out.writeKeyValue(kAuthConnectString, request.connectDescriptor);
    }
    if (Status s = channel.send(out); !s) return s.takeError();
    AuthReply session;
    Result<CallOutcome> reply = readReply(channel, session);
    if (!reply) return reply.takeError();
    if (reply->error) return fromServer(*reply->error);
    return session.data;
}

}  // namespace dw::ttc
