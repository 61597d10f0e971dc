/*
 * Carries the bind part of a scenario statement from JSON to reply messages. parseBindReplies
 * fills a BindReplies, and writeOutBinds then writes one of three forms: a RETURNING row, an IO
 * vector followed by the out values, or an IO vector that ends in a flush message. In the flush
 * form the values need a separate call to writeOutValues. Both writers pair the scenario's binds
 * with the client's metadata by index, and only writeOutBinds checks that the two lists have the
 * same length. rowCountOf works out the count of each execution in the form that
 * writeArrayRowCounts sends.
 */
#include "test-server/bind_replies.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "database/types/column_description.h"
#include "database/types/type_traits.h"
#include "database/wire/ttc_constants.h"
#include "test-server/bind_echo.h"

namespace dw::testserver {

using nlohmann::json;
using wire::WriteBuffer;

namespace {

Error bad(const std::string& where, const std::string& what) { return Error::generic(where + ": " + what); }

// JSON null becomes nullopt and a string its bare text; other values keep their JSON spelling, so
// 12 gives "12" and true gives "true".
std::optional<std::string> textOf(const json& value) {
    if (value.is_null()) return std::nullopt;
    if (value.is_string()) return value.get<std::string>();
    return value.dump();
}

}  // namespace

// Appends to `replies` while reading, so entries read before an error stay in it. An absent key
// leaves its list as it was.
Status parseBindReplies(const json& j, BindReplies& replies, const std::string& where) {
    if (j.contains("binds")) {
        // "in", or {"out": value} / {"inout": value} with a readable value or null.
        const json& binds = j["binds"];
        if (!binds.is_array()) return bad(where, "\"binds\" must be an array");
        for (const json& b : binds) {
            ScenarioBind bind;
            if (b.is_string() && b.get<std::string>() == "in") {
                bind.direction = BindDirection::In;
            } else if (b.is_object() && b.size() == 1 && b.contains("returning") && b["returning"].is_array()) {
                bind.direction = BindDirection::Out;
                bind.returning = true;
                // An empty array is accepted and stands for a statement that returned no rows; a
                // null inside the array stays a null value.
                for (const json& v : b["returning"]) bind.returned.push_back(textOf(v));
            } else if (b.is_object() && b.size() == 1 && (b.contains("out") || b.contains("inout"))) {
                bind.direction = b.contains("out") ? BindDirection::Out : BindDirection::InOut;
                // The object has exactly one key here, so begin() is the value of whichever of
                // "out" and "inout" was found.
                bind.value = textOf(b.begin().value());
            } else {
                return bad(where,
                           "a bind is \"in\", {\"out\": value}, {\"inout\": value} or {\"returning\": [values]}");
            }
            replies.binds.push_back(std::move(bind));
        }
    }
    if (j.contains("rowCounts")) {
        // rowCountOf takes an empty list to mean that no counts were given, so an explicit empty
        // array is refused instead of quietly meaning the statement's own count.
        if (!j["rowCounts"].is_array() || j["rowCounts"].empty()) {
            return bad(where, "\"rowCounts\" must be a non-empty array");
        }
        for (const json& n : j["rowCounts"]) {
            // Negative counts must not get in: rowCountOf casts each count to an unsigned 64-bit
            // value.
            if (!n.is_number_integer() || n.get<int64_t>() < 0) return bad(where, "\"rowCounts\" holds counts");
            replies.rowCounts.push_back(n.get<int64_t>());
        }
    }
    if (j.contains("batchErrors")) {
        for (const json& e : j["batchErrors"]) {
            if (!e.is_object() || !e.contains("row") || !e.contains("code")) {
                return bad(where, "a batch error needs \"row\" and \"code\"");
            }
            // `row` counts executions from 0, because rowCountOf compares it with its loop index.
            // The message may be left out and is then empty.
            replies.batchErrors.push_back(
                {e["row"].get<uint32_t>(), e["code"].get<int>(), e.value("message", std::string())});
        }
    }
    replies.flushOutBinds = j.value("flushOutBinds", false);
    // Without binds writeOutBinds returns before it writes anything, so the flush message would
    // never go out.
    if (replies.flushOutBinds && replies.binds.empty()) return bad(where, "\"flushOutBinds\" needs \"binds\"");
    if (j.contains("implicitResults")) {
        for (const json& q : j["implicitResults"]) {
            if (!q.is_string()) return bad(where, "\"implicitResults\" names queries of the scenario");
            replies.implicitResults.push_back(q.get<std::string>());
        }
    }
    return {};
}

namespace {

// The column an out value of `bind` travels as; an out REF CURSOR opens a
// cursor over the scenario query its value names.
Result<Column> outColumn(const BindMetadata& bind, size_t position) {
    // PL/SQL takes strings up to 32767 bytes in place: no bind is long there.
    std::optional<ColumnType> type =
        bind.type == oracle_type::kCursor ? ColumnType::RefCursor : bindColumnType(bind, false);
    // A client may declare the bind itself as LONG or LONG RAW, so these are refused here along
    // with types that no column can hold.
    if (!type || *type == ColumnType::Long || *type == ColumnType::LongRaw) {
        return Error::generic("ORA-06502: PL/SQL: numeric or value error: bind " + std::to_string(position + 1));
    }
    Column column;
    // `position` starts at 0 and the name at 1, so the first bind is ":1".
    column.name = ":" + std::to_string(position + 1);
    column.type = &typeInfo(*type);
    return column;
}

// One out value as the thin drivers read it: the value (LOBs with their
// length and chunk size first), then the bytes it lacks (none).
Status writeOutValue(WriteBuffer& out, const Column& column, const std::optional<std::string>& value,
                     ValueWriter& values) {
    // The define is built from the type's own traits, which decide whether the value is read
    // through a locator.
    ColumnDefine define{0, typeTraits(column.type->oracleType).readThroughLocator};
    Cell cell = value ? Cell{Cell::Kind::Text, *value} : Cell{};
    if (Status st = values.writeValue(out, column, define, cell); !st) return st;
    out.writeSB4(0);
    return {};
}

}  // namespace

// On an error `out` may already hold the start of a message, since the type byte and earlier
// values are written before a later bind is found unusable.
Status writeOutBinds(WriteBuffer& out, const BindReplies& replies, const std::vector<BindMetadata>& binds,
                     ValueWriter& values, bool flush) {
    if (replies.binds.empty()) return {};
    // The loops below index both lists with the same `i`, so a mismatch has to stop here.
    if (replies.binds.size() != binds.size()) {
        return Error::generic("ORA-01006: bind variable does not exist");
    }
    bool returning = false;
    // A single returning bind puts the whole reply in the RETURNING form; the others are then
    // skipped, even those with an out value.
    for (const ScenarioBind& b : replies.binds) returning = returning || b.returning;
    if (returning) {
        // DML RETURNING: no IO vector; each returning bind's count of rows, then its values.
        out.writeU8(wire::kMsgRowData);
        for (size_t i = 0; i < binds.size(); ++i) {
            const ScenarioBind& b = replies.binds[i];
            if (!b.returning) continue;
            Result<Column> column = outColumn(binds[i], i);
            if (!column) return column.takeError();
            // The count is written even when it is 0, and then no values follow it for this bind.
            out.writeUB4(static_cast<uint32_t>(b.returned.size()));
            for (const std::optional<std::string>& v : b.returned) {
                if (Status st = writeOutValue(out, *column, v, values); !st) return st;
            }
        }
        return {};
    }
    out.writeU8(wire::kMsgIoVector);
    out.writeU8(0);                                        // flags
    // The bind count is split in base 256: 300 binds give 44 here and 1 in the next field, as 1 *
    // 256 + 44 = 300.
    out.writeUB2(static_cast<uint16_t>(binds.size() % 256));  // requests (bind count, low part)
    out.writeUB4(static_cast<uint32_t>(binds.size() / 256));  // iteration (bind count, high part)
    out.writeUB4(1);                                       // iterations this time
    out.writeUB2(0);                                       // user buffer length
    out.writeUB2(0);                                       // bit vector
    out.writeUB2(0);                                       // rowid
    // One byte for each bind, In binds included. The enum's numeric values go on the wire, so
    // renumbering BindDirection would change the message.
    for (const ScenarioBind& b : replies.binds) out.writeU8(static_cast<uint8_t>(b.direction));
    if (flush) {
        // The out values follow the client's flush request.
        out.writeU8(wire::kMsgFlushOutBinds);
        return {};
    }
    return writeOutValues(out, replies, binds, values);
}

// Indexes replies.binds by position in `binds` without a size check, so a direct caller must pass
// lists of equal length.
Status writeOutValues(WriteBuffer& out, const BindReplies& replies, const std::vector<BindMetadata>& binds,
                      ValueWriter& values) {
    // The type byte is written even when all binds are In, which leaves a row without values.
    out.writeU8(wire::kMsgRowData);
    for (size_t i = 0; i < binds.size(); ++i) {
        const ScenarioBind& b = replies.binds[i];
        if (b.direction == BindDirection::In) continue;
        Result<Column> column = outColumn(binds[i], i);
        if (!column) return column.takeError();
        if (Status st = writeOutValue(out, *column, b.value, values); !st) return st;
    }
    return {};
}

// With rowCounts {2, 5}, three executions and a batch error in row 1, the counts are 2, 0, 2 and
// the total is 4. `each` may be null; otherwise the counts are appended without clearing it. Zero
// executions count as one.
int64_t rowCountOf(const BindReplies& replies, int64_t rowCount, uint32_t executions, std::vector<uint64_t>* each) {
    int64_t total = 0;
    for (uint32_t i = 0; i < std::max<uint32_t>(executions, 1); ++i) {
        // The list repeats when there are more executions than counts: execution 2 of a two-entry
        // list takes entry 0 again.
        int64_t n = replies.rowCounts.empty() ? rowCount : replies.rowCounts[i % replies.rowCounts.size()];
        for (const BatchError& e : replies.batchErrors) {
            // A failed execution affects no rows, whatever count the scenario gives it.
            if (e.row == i) n = 0;
        }
        if (each) each->push_back(static_cast<uint64_t>(n));
        total += n;
    }
    return total;
}

void writeArrayRowCounts(WriteBuffer& out, uint32_t cursorId, const std::vector<uint64_t>& counts) {
    out.writeU8(wire::kMsgParameter);
    out.writeUB2(13);                                      // al8o4: the cursor id first
    // The number of entries must match the 13 announced above; all but the first are zero.
    for (int i = 0; i < 13; ++i) out.writeUB4(i == 0 ? cursorId : 0);
    out.writeUB2(0);                                       // al8txn
    out.writeUB2(0);                                       // key/value pairs
    out.writeUB2(0);                                       // registration
    // The number of counts comes first, so {2, 0, 2} is written as 3, 2, 0, 2.
    out.writeUB4(static_cast<uint32_t>(counts.size()));
    for (uint64_t n : counts) out.writeUB8(n);
}

}  // namespace dw::testserver
