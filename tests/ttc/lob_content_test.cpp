// Reading LOB content through a locator: the pieces of READ calls, with the
// content's room made once from the length the server announces after a first
// full piece.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/ttc/messages/lob_message.h"
#include "test-server/reply_writer.h"
#include "tests/ttc/client_over_memory.h"

namespace dw::ttc {
namespace {

constexpr int64_t kFullPiece = int64_t{1} << 20;  // what the client asks for per READ
const std::string kLocator(40, '\x01');

// The reply to one READ: `data` as `units` characters or bytes.
void servePiece(ClientOverMemory& h, const std::string& data, int64_t units) {
    wire::WriteBuffer w;
    w.writeU8(wire::kMsgLobData);
    w.writeBytesWithLength(data);
    w.writeU8(wire::kMsgParameter);
    w.writeBytes(kLocator);
    w.writeSB8(units);
    testserver::writeError(w, {}, {});
    h.serve(w);
}

// The reply to GET LENGTH: `length`, or the server's refusal when negative.
void serveLength(ClientOverMemory& h, int64_t length) {
    wire::WriteBuffer w;
    if (length >= 0) {
        w.writeU8(wire::kMsgParameter);
        w.writeBytes(kLocator);
        w.writeSB8(length);
    }
    testserver::writeError(w, {}, {.code = length >= 0 ? 0 : 22275, .message = "invalid LOB locator specified"});
    h.serve(w);
}

TEST(LobContent, PiecesAreReadWholeWhateverLengthIsAnnounced) {
    const std::string a(1000, 'a'), b(300, 'b'), c(7, 'c');
    struct Case {
        const char* name;
        int64_t announced;  // -1: the server refuses to tell
        std::vector<std::pair<std::string, int64_t>> pieces;
    };
    const Case cases[] = {
        {"pieces add up to the length", kFullPiece + 300, {{a, kFullPiece}, {b, 300}}},
        {"pieces add up to less", 5 * kFullPiece, {{a, kFullPiece}, {b, 300}}},
        {"pieces add up to more", kFullPiece + 1, {{a, kFullPiece}, {a, kFullPiece}, {c, 7}}},
        {"no length at all", -1, {{a, kFullPiece}, {b, 300}}},
        {"a length of nothing", 0, {{a, kFullPiece}, {b, 300}}},
    };
    for (const Case& c : cases) {
        ClientOverMemory h;
        std::string expected;
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            servePiece(h, c.pieces[i].first, c.pieces[i].second);
            if (i == 0) serveLength(h, c.announced);
            expected += c.pieces[i].first;
        }
        // A call more than the replies served would meet the end of the stream.
        Result<std::string> content = readLobContent(h.channel, kLocator, 1u << 20);
        ASSERT_TRUE(content) << c.name << ": " << content.error().text;
        EXPECT_EQ(*content, expected) << c.name;
    }
}

// A call more than the replies served would meet the end of the stream.
TEST(LobContent, ShortFirstPieceAsksNoLength) {
    ClientOverMemory h;
    servePiece(h, "short", 5);
    Result<std::string> content = readLobContent(h.channel, kLocator, 100);
    ASSERT_TRUE(content) << content.error().text;
    EXPECT_EQ(*content, "short");
}

TEST(LobContent, ContentPastTheBoundFails) {
    const std::string a(60, 'a');
    for (int64_t announced : {int64_t{-1}, int64_t{10}, int64_t{1} << 40}) {
        ClientOverMemory h;
        servePiece(h, a, kFullPiece);
        serveLength(h, announced);
        servePiece(h, a, 60);
        Result<std::string> content = readLobContent(h.channel, kLocator, 100);
        ASSERT_FALSE(content) << announced;
        EXPECT_EQ(content.error().kind, ErrorKind::Protocol) << announced;
    }
}

}  // namespace
}  // namespace dw::ttc
