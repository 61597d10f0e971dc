// The login messages as the test server reads them: the header counts every
// key/value pair that follows, and nothing follows the last.
#include "database/ttc/messages/auth_message.h"

#include <gtest/gtest.h>

#include "test-server/request_reader.h"
#include "tests/ttc/client_over_memory.h"

namespace dw::ttc {
namespace {

// A request with every optional value given.
LoginRequest fullRequest() {
    LoginRequest request;
    request.user = "scott";
    request.password = "tiger";
    request.terminal = "unknown";
    request.program = "dumpwell.exe";
    request.machine = "host";
    request.pid = "42";
    request.osUser = "me";
    request.proxyClientName = "client";
    request.connectDescriptor = "(DESCRIPTION=(ADDRESS=(HOST=h)(PORT=1)))";
    request.alterSession = "ALTER SESSION SET TIME_ZONE='00:00'";
    return request;
}

// The one login message the client wrote, read as the server reads it; the
// message must end where its last counted pair ends.
testserver::AuthRequest sentMessage(const ClientOverMemory& client, uint8_t function) {
    constexpr size_t kPacketHeader = 8 + 2;  // packet header, data flags
    const std::string& written = client.stream->written;
    EXPECT_GT(written.size(), kPacketHeader + 3);
    wire::ReadBuffer in(written.substr(kPacketHeader));
    EXPECT_EQ(in.readU8(), wire::kMsgFunction);
    EXPECT_EQ(in.readU8(), function);
    in.readU8();  // sequence
    Result<testserver::AuthRequest> request = testserver::readAuthRequest(in, true);
    EXPECT_TRUE(request.ok()) << (request.ok() ? "" : request.error().text);
    EXPECT_EQ(in.remainingInPacket(), 0u);
    return request.ok() ? *request : testserver::AuthRequest{};
}

TEST(LoginMessages, EveryPairIsCountedWithAndWithoutTheOptionalOnes) {
    for (bool optional : {true, false}) {
        SCOPED_TRACE(optional ? "proxy and descriptor given" : "neither given");
        LoginRequest request = fullRequest();
        if (!optional) {
            request.proxyClientName.clear();
            request.connectDescriptor.clear();
        }

        // No answer comes: each call stops after its first message.
        ClientOverMemory external;
        EXPECT_FALSE(loginExternal(external.channel, request).ok());
        testserver::AuthRequest sent = sentMessage(external, wire::kFuncAuthPhaseTwo);
        EXPECT_EQ(sent.user, "scott");
        EXPECT_EQ(sent.mode & wire::kAuthModeWithPassword, 0u);
        EXPECT_EQ(sent.values.size(), optional ? 11u : 9u);
        EXPECT_EQ(sent.values[wire::kAuthProgramName], "dumpwell.exe");
        EXPECT_EQ(sent.values[wire::kSessionClientDriverName], "dumpwell");
        EXPECT_EQ(sent.values[wire::kAuthAlterSession], request.alterSession + std::string(1, '\0'));
        EXPECT_EQ(sent.values.count(wire::kAuthProxyClientName), optional ? 1u : 0u);
        EXPECT_EQ(sent.values.count(wire::kAuthConnectString), optional ? 1u : 0u);
        if (optional) {
            EXPECT_EQ(sent.values[wire::kAuthConnectString], request.connectDescriptor);
        }

        ClientOverMemory password;
        EXPECT_FALSE(login(password.channel, request).ok());
        sent = sentMessage(password, wire::kFuncAuthPhaseOne);
        EXPECT_NE(sent.mode & wire::kAuthModeWithPassword, 0u);
        EXPECT_EQ(sent.values.size(), 5u);
        EXPECT_EQ(sent.values[wire::kAuthSid], "me");
        EXPECT_EQ(sent.values[wire::kAuthPid], "42");
    }
}

}  // namespace
}  // namespace dw::ttc
