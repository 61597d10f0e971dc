// Plays arbitrary bytes as the server's replies to a query and up to three
// fetches through the client's reply loop, decoding each batch the way the
// cursor does. The first byte picks how the rest is cut into packets, the
// field version and the LOB mode, so replies that span packets are covered too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "database/net/memory_stream.h"
#include "database/net/net_session.h"
#include "database/wire/packet.h"
#include "database/oracle/batch_decoder.h"
#include "database/ttc/messages/execute_message.h"
#include "database/ttc/messages/statement_reply.h"
#include "database/types/column_value_decoder.h"
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    std::string_view reply(reinterpret_cast<const char*>(data + 1), size - 1);

    // Cut the reply into 1 to 4 data packets.
    const size_t pieces = 1 + (mode & 3);
    const size_t step = std::max<size_t>(1, reply.size() / pieces);
    std::string stream;
    for (size_t at = 0; at < reply.size() || at == 0; at += step) {
        size_t length = (at + 2 * step > reply.size()) ? reply.size() - at : step;
        stream += dw::wire::encodeDataPacket(reply.substr(at, length), false);
        if (at + length >= reply.size()) break;
    }

    dw::net::NetSession session(std::make_unique<dw::net::MemoryStream>(std::move(stream)));
    dw::ttc::Capabilities caps(false);
    caps.fieldVersion = (mode & 4) ? dw::wire::kFieldVersion12_1 : dw::wire::kFieldVersion19_1;
    dw::ttc::Channel channel(session, caps);
    dw::ttc::StatementReply statement(caps);
    const dw::LobFetchMode lobFetchMode = (mode & 8) ? dw::LobFetchMode::Post : dw::LobFetchMode::Inline;
    auto result = dw::ttc::executeStatement(channel, "SELECT * FROM T", dw::ttc::StatementKind::Query,
                                            25, statement, lobFetchMode);
    if (!result) return 0;

    // Each batch goes through the batch decoder (resolving locators, whose
    // content is the locator itself here) and is let go as the cursor lets it
    // go, so the newest row kept for repeated columns of the next batch is
    // used too. Whatever input is left answers up to three fetches on the
    // same cursor (previous row, bit vector, row limit kept between calls);
    // the rows that arrived whole before a reply broke off are decoded too.
    dw::DecodeContext context;
    context.lobFetchMode = lobFetchMode;
    dw::BatchDecoder decoder(context);
    const dw::LobReader echo = [](const std::string& locator) -> dw::Result<std::string> { return locator; };
    std::vector<dw::ColumnValue> values;
    const uint16_t cursorId = result->cursorId;
    for (int fetch = 0;; ++fetch) {
        const bool moreToCome = result && result->moreRows;
        (void)decoder.decodeBatch(statement, statement.columns().size(), moreToCome, echo, values);
        if (!result || fetch == 3 || !dw::ttc::sendFetch(channel, cursorId, 25)) break;
        result = dw::ttc::receiveFetchReply(channel, cursorId, 25, statement);
    }
    return 0;
}
