// The boundary between the export run and a database client.
//
// The export run opens a handle with a connection string, runs one statement
// under a deadline, reads the column names, then advances row by row and reads
// each row's values. Every failure is an error value; nothing throws.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/column_value.h"
#include "common/console.h"
#include "common/result.h"
#include "common/value_sink.h"
#include "database/query_deadline.h"

namespace dw {

class ResultCursor {
public:
    virtual ~ResultCursor() = default;

    // Column names in select-list order, exactly as the server reports them (UTF-8).
    virtual Result<std::vector<std::string>> columnNames() = 0;

    // True when the next row is ready; false at the end of the rows, on any
    // fetch failure, and once the deadline has passed. fetchStatus() tells
    // these apart.
    virtual bool advance() = 0;

    // Why the rows stopped, once advance() has returned false: success at the
    // end of the rows, else the failure that cut the fetch short (connection
    // lost, read timeout, deadline, a batch that cannot be decoded, a protocol
    // or server error).
    virtual Status fetchStatus() const = 0;

    // Hands the values of the current row to `sink`, one per column in order;
    // at most once per row. Rows arrive in batches, and a batch that cannot be
    // read whole does not stand: false when a value of the row cannot be
    // decoded. The rows end there as a failed advance() would end them
    // (fetchStatus() tells why), and the row's batch is taken back.
    virtual bool deliverRow(ValueSink& sink) = 0;

    // True when the current row is the first of its batch.
    virtual bool rowBeginsBatch() const { return false; }
    // Once the rows have stopped with a failure: true when the batch of the
    // row delivered last is taken back (a value of it could not be decoded):
    // its rows delivered before, and whatever of the failing row reached the
    // sink. The rows that stand end before the row that began that batch.
    virtual bool batchWithdrawn() const { return false; }

    virtual Status close() = 0;
};

class DatabaseHandle {
public:
    virtual ~DatabaseHandle() = default;

    // Sends `sql` exactly as given, without binds, auto-committed. Connects
    // first when the handle has no connection yet. What the server has to
    // tell the user on the way (a query id) is written to `notes`, the run's
    // console: the database layer writes nowhere else.
    virtual Result<std::unique_ptr<ResultCursor>> query(std::string_view sql, const QueryDeadline& deadline,
                                                        Console& notes) = 0;

    virtual Status close() = 0;
};

class DatabaseDriver {
public:
    virtual ~DatabaseDriver() = default;

    // Only records the connection string; it is read when a connection is made.
    virtual Result<std::unique_ptr<DatabaseHandle>> open(std::string_view driverName,
                                                         std::string_view dsn) = 0;
};

}  // namespace dw
