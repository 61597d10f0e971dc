// The protocol and data-types negotiation at the start of a session: the
// server's protocol answer with its capabilities, then the client's list of
// data types confirmed entry by entry (with the database zone when both sides
// take time zones there). What the client asked for shapes the replies
// (ReplyFormat) and decides the end-of-request mode.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "common/result.h"
#include "database/wire/read_buffer.h"
#include "database/wire/write_buffer.h"
#include "test-server/release_profile.h"
#include "test-server/reply_writer.h"
#include "test-server/scenario.h"

namespace dw::testserver {

class Negotiation {
public:
    Negotiation(const DatabaseInfo& db, const ReleaseProfile& profile, ReplyFormat& format)
        : db_(db), profile_(profile), format_(format) {}

    // Reads the client's protocol message and writes the answer to `out`.
    Status protocolReply(wire::ReadBuffer& in, wire::WriteBuffer& out);
    // Reads the client's data-types message and writes the answer to `out`;
    // `endOfRequestOffered`: the accept offered the end-of-request mode;
    // `fastAuth`: the message came within fast authentication.
    Status dataTypesReply(wire::ReadBuffer& in, wire::WriteBuffer& out, bool endOfRequestOffered, bool fastAuth = false);
    // Every reply after the data-types answer ends with the end-of-request message.
    bool endOfRequest() const { return endOfRequest_; }
    // The client offered 32K chunks (runtime capabilities): chunked values
    // carry UB4 chunk lengths.
    bool ub4ChunkLengths() const { return clientTtc32k_; }

    // ORA-03115 text when a column's type is missing from the client's list
    // (where the scenario checks it).
    std::optional<std::string> unlistedType(const Statement& statement) const;

private:
    // The database zone as the 11-byte interval of the data-types reply.
    std::string dbTimeZoneInterval() const;

    const DatabaseInfo& db_;
    const ReleaseProfile& profile_;
    ReplyFormat& format_;
    bool clientTzEx_ = false;
    bool clientTtc32k_ = true;
    bool listedTypes_ = false;
    std::set<uint16_t> clientTypes_;  // the client's data-types list
    bool endOfRequest_ = false;
};

}  // namespace dw::testserver
