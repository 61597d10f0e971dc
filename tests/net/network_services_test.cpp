// The network services negotiation: the offer of authentication services in
// exact bytes, and the server's answers, chosen, declined and malformed.
#include <gtest/gtest.h>

#include "database/net/network_services.h"

namespace dw::net {
namespace {

// Checks both directions of the network services negotiation as plain byte strings, without a
// session or stream. The helpers mirror the wire layout: sub() makes a sub-packet, header() starts
// a service, and answer() wraps services into a complete server packet. Requests from
// encodeNetworkServicesRequest are compared with strings built this way, and
// parseNetworkServicesAnswer is fed such strings, first well formed and then each with one defect.
std::string u16(uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
std::string u32(uint32_t v) { return u16(static_cast<uint16_t>(v >> 16)) + u16(static_cast<uint16_t>(v)); }
// The length counts the data only, not the four bytes of length and type: sub(3, u16(0xE0E1))
// gives 00 02 00 03 E0 E1.
std::string sub(uint16_t type, const std::string& data) {
    return u16(static_cast<uint16_t>(data.size())) + u16(type) + data;
}
// Always 8 bytes. The sub-packet count is passed in and not derived, so a caller must keep it in
// step with the sub() calls that follow.
std::string header(uint16_t service, uint16_t subPackets, uint32_t error = 0) {
    return u16(service) + u16(subPackets) + u32(error);
}

const std::array<uint8_t, 8> kId = {1, 2, 3, 4, 5, 6, 7, 8};

// The authentication part of an offer: from its service header to the next service.
std::string authPart(const std::string& request) {
    // The supervisor part has a fixed size: header 8, version 8, id 12, array 22.
    size_t start = 13 + 8 + 8 + 12 + 22;
    // Starting at byte 63 keeps the search out of the supervisor part. The encryption service's
    // header, number 2 with two sub-packets, marks the end.
    size_t end = request.find(header(2, 2), start);
    return request.substr(start, end - start);
}

// The names are passed as TCPS, KERBEROS5 but expected as kerberos5, tcps: the encoder uses its
// own order and lower case. The closing check takes the last 42 bytes, as encryption and integrity
// need 21 each: header 8, version 8 and a one-byte list of 5.
TEST(NetworkServices, OfferNamesTheServicesInTheirOrder) {
    std::string request = encodeNetworkServicesRequest({"TCPS", "KERBEROS5"}, kId);
    EXPECT_EQ(request.substr(0, 4), u32(0xDEADBEEF));
    // The length field covers the whole packet, including the magic number before it.
    EXPECT_EQ(request.substr(4, 2), u16(static_cast<uint16_t>(request.size())));
    EXPECT_EQ(request.substr(10, 3), u16(4) + std::string(1, '\0'));  // four services, no flags
    // Supervisor first, carrying the connection id.
    EXPECT_EQ(request.substr(13, 8), header(4, 3));
    EXPECT_NE(request.find(sub(1, "\x01\x02\x03\x04\x05\x06\x07\x08")), std::string::npos);
    // Authentication: version, client/server kind, "not required", then each
    // adapter's number and name.
    std::string expected = header(1, 7) + sub(5, u32(0x17900000)) + sub(3, u16(0xE0E1)) +
                           sub(6, u16(0xFCFF)) + sub(2, "\x01") + sub(0, "kerberos5") +
                           sub(2, "\x02") + sub(0, "tcps");
    // The header announces 7 sub-packets: version, kind and status, plus a number and a name for
    // each of the two adapters.
    EXPECT_EQ(authPart(request), expected);
    // Encryption and integrity offer no algorithm.
    EXPECT_EQ(request.substr(request.size() - 2 * 21),
              header(2, 2) + sub(5, u32(0x17900000)) + sub(1, std::string(1, '\0')) + header(3, 2) +
                  sub(5, u32(0x17900000)) + sub(1, std::string(1, '\0')));

    // ALL stands for the three adapters searched for below. Searching with the length and type in
    // front makes sure a complete name sub-packet is found, not just matching letters.
    std::string all = encodeNetworkServicesRequest({"ALL"}, kId);
    EXPECT_NE(all.find(sub(0, "nts")), std::string::npos);
    EXPECT_NE(all.find(sub(0, "kerberos5")), std::string::npos);
    EXPECT_NE(all.find(sub(0, "tcps")), std::string::npos);
}

TEST(NetworkServices, WhenANegotiationIsWanted) {
    EXPECT_FALSE(wantsNetworkServices({}));
    EXPECT_FALSE(wantsNetworkServices({"NONE"}));
    EXPECT_TRUE(wantsNetworkServices({"NTS"}));
    EXPECT_TRUE(wantsNetworkServices({"ALL"}));
}

// The count is separate from the services so that a test can announce more than it sends. The
// length is correct for what is passed in: 10 bytes up to the version, then count, flags byte and
// services.
std::string answer(const std::string& services, uint16_t count) {
    std::string body = u16(count) + std::string(1, '\0') + services;
    return u32(0xDEADBEEF) + u16(static_cast<uint16_t>(4 + 2 + 4 + body.size())) + u32(0x13000000) + body;
}

// The last sub-packet is the service list: magic number, a 16-bit 3 and a count of zero, so no
// entries need to follow.
const std::string kSupervisorOk =
    header(4, 3) + sub(5, u32(0)) + sub(6, u16(0x1F)) + sub(1, u32(0xDEADBEEF) + u16(3) + u32(0));
const std::string kNoAlgorithms = header(2, 2) + sub(5, u32(0)) + sub(1, std::string(1, '\0')) +
                                  header(3, 2) + sub(5, u32(0)) + sub(1, std::string(1, '\0'));

TEST(NetworkServices, ServerAnswers) {
    {
        SCOPED_TRACE("Kerberos chosen");
        // The name arrives in lower case and is returned in upper case. The count of 4 includes
        // the two services in kNoAlgorithms.
        auto a = parseNetworkServicesAnswer(answer(
            kSupervisorOk + header(1, 4) + sub(5, u32(0)) + sub(6, u16(0xFAFF)) + sub(2, "\x01") +
                sub(0, "kerberos5") + kNoAlgorithms,
            4));
        ASSERT_TRUE(a) << a.error().text;
        EXPECT_EQ(a->chosenAuthService, "KERBEROS5");
        EXPECT_EQ(a->serviceError, 0u);
    }
    {
        SCOPED_TRACE("no authentication service used");
        // Status 0xFBFF means that none was chosen, so two sub-packets suffice and no adapter name
        // follows.
        auto a = parseNetworkServicesAnswer(
            answer(kSupervisorOk + header(1, 2) + sub(5, u32(0)) + sub(6, u16(0xFBFF)) + kNoAlgorithms, 4));
        ASSERT_TRUE(a) << a.error().text;
        EXPECT_EQ(a->chosenAuthService, "");
    }
    {
        SCOPED_TRACE("a service reports an error");
        // A service's error does not fail the parse. It comes back in serviceError of a successful
        // result, so a caller has to check both.
        auto a = parseNetworkServicesAnswer(answer(header(2, 0, 12660), 1));
        ASSERT_TRUE(a) << a.error().text;
        EXPECT_EQ(a->serviceError, 12660u);
    }
}

TEST(NetworkServices, MalformedAnswersAreProtocolErrors) {
    const std::string authOk = header(1, 2) + sub(5, u32(0)) + sub(6, u16(0xFBFF));
    const std::string whole = answer(kSupervisorOk + authOk, 2);
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Each row breaks one rule: sizes and counts must fit the bytes present, sub-packets must have
    // the expected type, and status values must be known. Status 0xFAFF also requires a name,
    // which is why the same two sub-packets that pass with 0xFBFF fail with it.
    const Case cases[] = {
        {"empty", ""},
        {"wrong magic number", u32(0xCAFEBABE) + whole.substr(4)},
        {"cut inside a sub-packet", whole.substr(0, whole.size() - 1)},
        {"more services than sent", answer(kSupervisorOk + authOk, 3)},
        {"sub-packet longer than the answer", answer(header(1, 1) + u16(0xFFFF) + u16(1), 1)},
        {"supervisor not fine",
         answer(header(4, 3) + sub(5, u32(0)) + sub(6, u16(0x01)) + sub(1, u32(0xDEADBEEF) + u16(3) + u32(0)), 1)},
        {"supervisor version of the wrong type",
         answer(header(4, 3) + sub(6, u32(0)) + sub(6, u16(0x1F)) + sub(1, u32(0xDEADBEEF) + u16(3) + u32(0)), 1)},
        {"supervisor without its service list", answer(header(4, 2) + sub(5, u32(0)) + sub(6, u16(0x1F)), 1)},
        {"service list without its magic",
         answer(header(4, 3) + sub(5, u32(0)) + sub(6, u16(0x1F)) + sub(1, u32(0) + u16(3) + u32(0)), 1)},
        {"service list shorter than its count",
         answer(header(4, 3) + sub(5, u32(0)) + sub(6, u16(0x1F)) + sub(1, u32(0xDEADBEEF) + u16(3) + u32(2)), 1)},
        {"authentication status unknown", answer(header(1, 2) + sub(5, u32(0)) + sub(6, u16(0x1234)), 1)},
        {"status of the wrong type", answer(header(1, 2) + sub(5, u32(0)) + sub(1, u16(0xFBFF)), 1)},
        {"service chosen without a name", answer(header(1, 2) + sub(5, u32(0)) + sub(6, u16(0xFAFF)), 1)},
        {"absurd service count", answer("", 60000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = parseNetworkServicesAnswer(c.bytes);
        ASSERT_FALSE(a);
        EXPECT_EQ(a.error().kind, ErrorKind::Protocol) << a.error().text;
    }
}

}  // namespace
}  // namespace dw::net
