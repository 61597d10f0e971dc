#include "database/ttc/messages/lob_message.h"

namespace dw::ttc {
namespace {

// Characters (CLOB) or bytes (BLOB) asked for per round trip.
constexpr uint64_t kPieceSize = 1u << 20;

class LobReply final : public ReplyHandler {
public:
    explicit LobReply(size_t locatorSize) : locatorSize_(locatorSize) {}
    std::string data;
    int64_t amount = 0;

    Handled handle(uint8_t type, ReadBuffer& in, CallOutcome&) override {
        if (type != kMsgLobData) return Handled::No;
        data = in.readBytesWithLength().value_or(std::string());
        return Handled::Yes;
    }
    void handleParameters(ReadBuffer& in, CallOutcome&) override {
        in.skip(locatorSize_);    // the locator again
        amount = in.readSB8();    // amount read
    }

private:
    size_t locatorSize_;
};

}  // namespace

bool lobContentIsUtf16(const std::string& locator) {
    return locator.size() > kLobLocOffsetFlag3 &&
           (static_cast<uint8_t>(locator[kLobLocOffsetFlag3]) & kLobLocFlagsVarLengthCharset) != 0;
}

Result<std::string> readLobContent(Channel& channel, const std::string& locator, size_t maxBytes) {
    std::string content;
    uint64_t offset = 1;
    for (;;) {
        WriteBuffer out;
        channel.writeFunctionHeader(out, kFuncLobOp);
        out.writeU8(1);                                        // pointer (source locator)
        out.writeUB4(static_cast<uint32_t>(locator.size()));   // source locator length
        out.writeU8(0);                                        // pointer (destination locator)
        out.writeUB4(0);                                       // destination locator length
        out.writeUB4(0);                                       // short source offset
        out.writeUB4(0);                                       // short destination offset
        out.writeU8(0);                                        // pointer (character set)
        out.writeU8(0);                                        // pointer (short amount)
        out.writeU8(0);                                        // pointer (boolean result)
        out.writeUB4(kLobOpRead);                              // operation
        out.writeU8(0);                                        // pointer (SCN)
        out.writeU8(0);                                        // SCN length
        out.writeUB8(offset);                                  // source offset (1-based)
        out.writeUB8(0);                                       // destination offset
        out.writeU8(1);                                        // pointer (amount)
        out.writeU16BE(0);
        out.writeU16BE(0);
        out.writeU16BE(0);
        out.writeBytes(locator);                               // source locator
        out.writeUB8(kPieceSize);                              // amount
        if (Status s = channel.send(out); !s) return s.takeError();
        LobReply reply(locator.size());
        Result<CallOutcome> outcome = readReply(channel, reply);
        if (!outcome) return outcome.takeError();
        if (outcome->error) return fromServer(*outcome->error);
        if (content.size() + reply.data.size() > maxBytes) return Error::protocol("LOB too large");
        content += reply.data;
        if (reply.amount <= 0 || static_cast<uint64_t>(reply.amount) < kPieceSize) break;
        offset += static_cast<uint64_t>(reply.amount);
    }
    return content;
}

}  // namespace dw::ttc
