#include "database/ttc/messages/lob_message.h"

#include <algorithm>

namespace dw::ttc {
namespace {

// Characters (CLOB) or bytes (BLOB) asked for per round trip.
constexpr uint64_t kPieceSize = 1u << 20;

// The pieces read are appended straight to `content`, bounded by `maxBytes`.
class LobReply final : public ReplyHandler {
public:
    LobReply(size_t locatorSize, std::string& content, size_t maxBytes)
        : locatorSize_(locatorSize), content_(content), maxBytes_(maxBytes) {}
    int64_t amount = 0;

    Handled handle(uint8_t type, wire::ReadBuffer& in, CallOutcome&) override {
        if (type != wire::kMsgLobData) return Handled::No;
        (void)in.appendBytesWithLength(content_, maxBytes_);
        return Handled::Yes;
    }
    void handleParameters(wire::ReadBuffer& in, CallOutcome&) override {
        in.skip(locatorSize_);    // the locator again
        amount = in.readSB8();    // amount read, or the length asked for
    }

private:
    size_t locatorSize_;
    std::string& content_;
    size_t maxBytes_;
};

// Sends LOB operation `operation` on `locator` from `offset` (1-based) for
// `amount` characters or bytes, and reads its reply into `reply`.
Result<CallOutcome> lobCall(Channel& channel, const std::string& locator, uint32_t operation, uint64_t offset,
                            uint64_t amount, LobReply& reply) {
    wire::WriteBuffer out;
    channel.writeFunctionHeader(out, wire::kFuncLobOp);
    out.writeU8(1);                                        // pointer (source locator)
    out.writeUB4(static_cast<uint32_t>(locator.size()));   // source locator length
    out.writeU8(0);                                        // pointer (destination locator)
    out.writeUB4(0);                                       // destination locator length
    out.writeUB4(0);                                       // short source offset
    out.writeUB4(0);                                       // short destination offset
    out.writeU8(0);                                        // pointer (character set)
    out.writeU8(0);                                        // pointer (short amount)
    out.writeU8(0);                                        // pointer (boolean result)
    out.writeUB4(operation);                               // operation
    out.writeU8(0);                                        // pointer (SCN)
    out.writeU8(0);                                        // SCN length
    out.writeUB8(offset);                                  // source offset
    out.writeUB8(0);                                       // destination offset
    out.writeU8(1);                                        // pointer (amount)
    out.writeU16BE(0);
    out.writeU16BE(0);
    out.writeU16BE(0);
    out.writeBytes(locator);                               // source locator
    out.writeUB8(amount);                                  // amount
    if (Status s = channel.send(out); !s) return s.takeError();
    return readReply(channel, reply);
}

// Once a first full piece shows the LOB is longer, asks for its length and
// makes room for the whole content at the bytes per unit of that piece, so
// that the content is never copied to grow. The length is only a hint: a
// server that refuses it, or whose pieces then add up to something else, is
// still read to the end.
Status reserveForLength(Channel& channel, const std::string& locator, std::string& content, uint64_t unitsRead,
                        size_t maxBytes) {
    std::string none;
    LobReply reply(locator.size(), none, 0);
    Result<CallOutcome> outcome = lobCall(channel, locator, wire::kLobOpGetLength, 0, 0, reply);
    if (!outcome) return outcome.takeError();
    if (outcome->error || reply.amount <= 0 || unitsRead == 0) return {};
    const long double bytes = static_cast<long double>(reply.amount) * content.size() / unitsRead;
    const size_t wanted = bytes >= maxBytes ? maxBytes : static_cast<size_t>(bytes) + 1;
    if (wanted > content.capacity()) content.reserve(wanted);
    return {};
}

}  // namespace

bool lobContentIsUtf16(const std::string& locator) {
    return locator.size() > wire::kLobLocOffsetFlag3 &&
           (static_cast<uint8_t>(locator[wire::kLobLocOffsetFlag3]) & wire::kLobLocFlagsVarLengthCharset) != 0;
}

Result<std::string> readLobContent(Channel& channel, const std::string& locator, size_t maxBytes) {
    std::string content;
    uint64_t offset = 1;
    for (;;) {
        LobReply reply(locator.size(), content, maxBytes);
        Result<CallOutcome> outcome = lobCall(channel, locator, wire::kLobOpRead, offset, kPieceSize, reply);
        if (!outcome) return outcome.takeError();
        if (outcome->error) return fromServer(*outcome->error);
        if (reply.amount <= 0 || static_cast<uint64_t>(reply.amount) < kPieceSize) break;
        if (offset == 1) {
            if (Status s = reserveForLength(channel, locator, content, kPieceSize, maxBytes); !s) {
                return s.takeError();
            }
        }
        offset += static_cast<uint64_t>(reply.amount);
    }
    return content;
}

}  // namespace dw::ttc
