// Generated rows are written the cheap way (cached bytes for repeated values,
// sequence numbers, texts and dates encoded straight into the message); the
// bytes must be those of each row's cell encoded afresh.
#include <gtest/gtest.h>

#include "database/types/type_traits.h"
#include "database/wire/ttc_constants.h"
#include "test-server/scenario.h"
#include "test-server/value_writer.h"

namespace dw::testserver {
namespace {

// Checks the rows a ValueWriter generates from a scenario against the same cells encoded one at a
// time. The first test runs two writers side by side, writeRow on one and writeValue per column on
// the other, and compares their buffers for each row. The second feeds a cycle with a value that
// is no number and expects an error in the rows where it comes up. Both tests look columns and
// generators up by position, so the column list and the generator list of a scenario must stay in
// the same order.
const char* kScenario = R"json({
  "users": [],
  "statements": {"SELECT * FROM G": {
    "columns": [{"name": "ID", "type": "NUMBER"},
                {"name": "AMOUNT", "type": "NUMBER", "precision": 12, "scale": 2},
                {"name": "NAME", "type": "VARCHAR2", "size": 40},
                {"name": "CREATED", "type": "DATE"},
                {"name": "UPDATED", "type": "TIMESTAMP WITH TIME ZONE", "scale": 6},
                {"name": "TAG", "type": "CHAR", "size": 4},
                {"name": "NOTE", "type": "NVARCHAR2", "size": 20},
                {"name": "DOC", "type": "CLOB"},
                {"name": "GONE", "type": "VARCHAR2", "size": 10},
                {"name": "SEQ_TEXT", "type": "VARCHAR2", "size": 20}],
    "generate": {"count": 8, "columns": [
      {"kind": "sequence", "start": -3, "step": 250},
      {"kind": "cycle", "values": ["12.50", null, "-42"]},
      {"kind": "text", "prefix": "客户-"},
      {"kind": "date", "startEpochSeconds": -90000, "stepSeconds": 43210},
      {"kind": "cycle", "values": ["2024-03-15 05:07:09.123456 +08:00", "2023-12-31 23:59:59.5 -03:30"]},
      {"kind": "constant", "value": "ab"},
      {"kind": "cycle", "values": ["x", "ÿz", "", "w"]},
      {"kind": "cycle", "values": ["small doc", "other"]},
      {"kind": "null"},
      {"kind": "sequence", "start": 7}]}}}
})json";

TEST(GeneratedRowsTest, CheapBytesEqualFreshEncodingAcrossCycleWrapAround) {
    auto scenario = parseScenario(kScenario);
    ASSERT_TRUE(scenario) << scenario.error().text;
    const Statement& statement = *(*scenario)->findStatement("SELECT * FROM G");
    const TypeTraits& clob = typeTraits(statement.columns[7].type->oracleType);
    // One define per column, all default except index 7, the CLOB column DOC. A column inserted
    // before DOC in kScenario would shift this index, the one used for clob and the bound of 7 in
    // the head loop below.
    std::vector<ColumnDefine> inlineDoc(statement.columns.size());
    inlineDoc[7].type = static_cast<uint8_t>(clob.inlineForm);

    // UTF-8 and a non-UTF-8 client character set; the client's defines as
    // described and with the CLOB inline (a locator is new for every row, so
    // the CLOB column is compared only inline).
    for (uint16_t charset : {uint16_t{wire::kCharsetUtf8}, uint16_t{852}}) {
        // The empty vector stands for a client that sends no defines, and docInline is derived
        // from that.
        for (const std::vector<ColumnDefine>& defines : {std::vector<ColumnDefine>{}, inlineDoc}) {
            bool docInline = !defines.empty();
            SCOPED_TRACE("charset " + std::to_string(charset) + (docInline ? ", CLOB inline" : ""));
            ReplyFormat format;
            format.clientCharset = charset;
            // Each writer gets its own store, so that the LOBs one of them creates do not mix with
            // the other's. Both the stores and the writers are new for each charset and define
            // combination, so nothing cached carries over.
            LobStore lobs, freshLobs;
            ValueWriter cheap(**scenario, format, lobs, [](const Statement&) { return 1u; });
            ValueWriter fresh(**scenario, format, freshLobs, [](const Statement&) { return 1u; });
            // Two passes over the rows: the second uses what the first cached.
            for (int pass = 0; pass < 2; ++pass) {
                // Eight rows exceed the longest cycle, which has four values, so each cycle wraps
                // within a single pass. AMOUNT, with three values, is null in rows 1, 4 and 7.
                for (int64_t row = 0; row < *statement.generatedCount; ++row) {
                    wire::WriteBuffer got;
                    ASSERT_TRUE(cheap.writeRow(got, statement, defines, row));
                    wire::WriteBuffer want;
                    // writeRow puts the message type in front of the row itself, but writeValue
                    // writes a single value, so the expected bytes need it added by hand.
                    want.writeU8(wire::kMsgRowData);
                    for (size_t i = 0; i < statement.columns.size(); ++i) {
                        ColumnDefine define = i < defines.size() ? defines[i] : ColumnDefine{};
                        // writeRow counts rows from 0 and cellFor from 1, hence row + 1; without
                        // it each row would be compared with its predecessor.
                        ASSERT_TRUE(fresh.writeValue(want, statement.columns[i], define,
                                                     statement.generators[i].cellFor(row + 1)));
                    }
                    if (docInline) {
                        EXPECT_EQ(got.data(), want.data()) << "row " << row;
                    } else {
                        // Up to the CLOB's locator, which names a LOB of each store.
                        wire::WriteBuffer head;
                        head.writeU8(wire::kMsgRowData);
                        // The seven columns before DOC are encoded again on their own, since their
                        // total length, the point where the comparison must stop, is not known
                        // from want.
                        for (size_t i = 0; i < 7; ++i) {
                            ASSERT_TRUE(fresh.writeValue(head, statement.columns[i], ColumnDefine{},
                                                         statement.generators[i].cellFor(row + 1)));
                        }
                        EXPECT_EQ(got.data().substr(0, head.size()), head.data()) << "row " << row;
                        // The columns after the CLOB are covered here by length alone; their bytes
                        // are compared in the inline case.
                        EXPECT_EQ(got.size(), want.size()) << "row " << row;
                    }
                }
            }
        }
    }
}

TEST(GeneratedRowsTest, ValueACycleCannotEncodeFailsEveryRowItComesUp) {
    auto scenario = parseScenario(R"json({"users": [], "statements": {"SELECT N FROM G": {
      "columns": [{"name": "N", "type": "NUMBER"}],
      "generate": {"count": 4, "columns": [{"kind": "cycle", "values": ["1", "not a number"]}]}}}})json");
    // The bad value passes parsing; the error comes only when a row is written.
    ASSERT_TRUE(scenario) << scenario.error().text;
    const Statement& statement = *(*scenario)->findStatement("SELECT N FROM G");
    ReplyFormat format;
    LobStore lobs;
    ValueWriter writer(**scenario, format, lobs, [](const Statement&) { return 1u; });
    for (int64_t row = 0; row < 4; ++row) {
        wire::WriteBuffer out;
        Status st = writer.writeRow(out, statement, {}, row);
        // The cycle of two gives "1" to rows 0 and 2 and the bad value to rows 1 and 3. Row 2
        // shows that the writer still works after a failure, and row 3 that the same value fails
        // again when it returns.
        EXPECT_EQ(static_cast<bool>(st), row % 2 == 0) << "row " << row;
        if (!st) {
            EXPECT_NE(st.error().text.find("not a number"), std::string::npos) << st.error().text;
        }
    }
}

}  // namespace
}  // namespace dw::testserver
