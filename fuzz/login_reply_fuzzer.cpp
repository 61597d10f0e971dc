// Plays arbitrary bytes as the server's replies to the protocol negotiation,
// the data-types negotiation and both login phases, through the client's own
// calls. The same bytes also feed the challenge answer (hex values, verifier
// flag, iteration counts) and the check of the server's proof directly, since
// random replies rarely carry a challenge that the password fits.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "database/net/memory_stream.h"
#include "database/net/net_session.h"
#include "database/ttc/auth_crypto.h"
#include "database/ttc/capabilities.h"
#include "database/ttc/channel.h"
#include "database/ttc/messages/auth_message.h"
#include "database/ttc/messages/data_types_message.h"
#include "database/ttc/messages/protocol_message.h"
#include "fuzz/fuzz_packets.h"

namespace {

void fuzzChallenge(FuzzedDataProvider& in) {
    dw::ttc::Challenge challenge;
    const uint32_t flags[] = {dw::crypto::kVerifier12c, dw::crypto::kVerifier11g1,
                              dw::crypto::kVerifier11g2, 0};
    challenge.verifierFlag = in.PickValueInArray(flags);
    challenge.vfrDataHex = in.ConsumeRandomLengthString(80);
    challenge.sessionKeyHex = in.ConsumeRandomLengthString(200);
    challenge.vgenCount = in.ConsumeRandomLengthString(12);
    challenge.cskSaltHex = in.ConsumeRandomLengthString(80);
    challenge.sderCount = in.ConsumeRandomLengthString(12);
    auto answer = dw::ttc::answerChallenge(challenge, "tiger");
    if (answer) {
        (void)dw::crypto::checkServerResponse(answer->comboKey, in.ConsumeRandomLengthString(200));
    }
    (void)dw::crypto::checkServerResponse(in.ConsumeRandomLengthString(48),
                                             in.ConsumeRandomLengthString(200));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const uint8_t mode = in.ConsumeIntegral<uint8_t>();
    if (mode & 0x80) {
        fuzzChallenge(in);
        return 0;
    }
    std::string replies = in.ConsumeRemainingBytesAsString();
    // Bit 6: the replies as length-prefixed packets (as the seeds have them), else cut evenly.
    dw::net::NetSession session(std::make_unique<dw::net::MemoryStream>(
        (mode & 0x40) ? dw::fuzzing::chunksAsDataPackets(replies)
                      : dw::fuzzing::asDataPackets(replies, 1 + (mode & 7))));
    dw::ttc::Capabilities caps((mode & 8) != 0);
    dw::ttc::Channel channel(session, caps);
    if (!dw::ttc::negotiateProtocol(channel)) return 0;
    if (!dw::ttc::negotiateDataTypes(channel, 0)) return 0;  // client at UTC
    dw::ttc::LoginRequest request;
    request.user = "scott";
    request.password = "tiger";
    request.terminal = "unknown";
    request.program = "dumpwell";
    request.machine = "host";
    request.pid = "1";
    request.osUser = "user";
    request.alterSession = "ALTER SESSION SET TIME_ZONE='00:00'";
    (void)dw::ttc::login(channel, request);
    return 0;
}
