// The server's own answer to a query whose select list is bind variables
// alone, `SELECT :1, :name FROM DUAL`: one column a placeholder, named as the
// database names it (":1", ":NAME"), of the type the bind was given, and one
// row a row of values holding the bound values.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "test-server/bind_values.h"
#include "test-server/lob_store.h"
#include "test-server/reply_writer.h"
#include "test-server/scenario.h"

namespace dw::testserver {

// The column type a bind gives a select list (or an out value): LONG and
// LONG RAW for long binds; none for types a column cannot hold.
std::optional<ColumnType> bindColumnType(const BindMetadata& bind, bool isLong);

// The column names of an echo query, or nullopt when `sql` is not one.
std::optional<std::vector<std::string>> bindEchoColumns(std::string_view sql);

// The echo query `sql` (columns from bindEchoColumns) for the binds and rows
// of values of one execution. LOB values are read from `lobs`, where the
// client wrote its temporary LOBs, and kept anew for the reply. A bind of a
// type a select list cannot hold is an error (ORA-00932's text).
Result<Statement> makeBindEcho(const std::string& sql, const std::vector<std::string>& names,
                               const std::vector<BindMetadata>& binds,
                               const std::vector<std::vector<BindValue>>& rows, const BindLayout& layout,
                               const ReplyFormat& format, const LobStore& lobs);

}  // namespace dw::testserver
