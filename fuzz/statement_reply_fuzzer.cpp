// Plays arbitrary bytes as the server's replies to a query and up to three
// fetches through the client's reply loop, then resolves and decodes every
// row kept. The first byte picks how the rest is cut into packets, the field
// version and the LOB mode, so replies that span packets are covered too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "database/net/memory_stream.h"
#include "database/net/net_session.h"
#include "database/wire/packet.h"
#include "database/oracle/locator_resolver.h"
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
    // Whatever input is left answers up to three fetches on the same cursor, so
    // the state kept between calls (previous row, bit vector, row limit) is used.
    for (int fetch = 0; fetch < 3 && result; ++fetch) {
        result = dw::ttc::fetchRows(channel, result->cursorId, 25, statement);
    }

    // Each kept row goes through the resolve-locators step (a locator's
    // content is the locator itself here) and then the decoders.
    dw::DecodeContext context;
    context.lobFetchMode = lobFetchMode;
    const auto& columns = statement.columns();
    std::vector<dw::ValueSource> sources;
    for (size_t i = 0; i < columns.size(); ++i) {
        sources.push_back(dw::valueSource(columns[i], statement.carriesLocators(i)));
    }
    const dw::LobReader echo = [](const std::string& locator) -> dw::Result<std::string> { return locator; };
    std::vector<int> charsets;
    for (auto row : statement.rows()) {
        if (!dw::resolveLocators(columns, sources, row, charsets, echo)) continue;
        for (size_t i = 0; i < row.size() && i < columns.size(); ++i) {
            (void)dw::toColumnValue(columns[i], row[i], context, charsets[i]);
        }
    }
    return 0;
}
