/*
 * Runs statements over one session per handle, opened on demand. The driver's handles start with
 * just a connect string; query() connects on first use, keeps the session for later statements and
 * replaces it once it is broken. Result cursors share ownership of the connection, so the object
 * can outlive the handle's own pointer.
 */
#include "database/oracle/oracle_driver.h"

#include <algorithm>

#include "database/connstr/connection_memory.h"
#include "database/errors/error_texts.h"
#include "database/errors/server_error.h"
#include "database/oracle/oracle_connection.h"
#include "database/oracle/oracle_cursor.h"
#include "database/ttc/messages/execute_message.h"

namespace dw {
namespace {

constexpr int kQueryAttempts = 3;

class OracleHandle final : public DatabaseHandle {
public:
    explicit OracleHandle(std::string dsn) : dsn_(std::move(dsn)) {}
    ~OracleHandle() override { (void)close(); }

    Result<std::unique_ptr<ResultCursor>> query(std::string_view sql, const QueryDeadline& deadline,
                                                Console& notes) override {
        // Only a broken connection leads to another round; other failures return at once. Counting
        // starts at 1, so a limit of 3 allows two repeats, and a passed deadline ends the loop
        // sooner.
        for (int attempt = 1;; ++attempt) {
            Result<std::unique_ptr<ResultCursor>> result = queryOnce(sql, deadline, notes);
            if (result) return result;
            Error error = result.takeError();
            if (!isBrokenConnection(error)) return printable(std::move(error));
            dropConnection();
            if (attempt >= kQueryAttempts || deadline.passed()) {
                return Error::broken(db_texts::kBadConnection);
            }
        }
    }

    Status close() override {
        if (connection_) {
            connection_->close();
            connection_.reset();
        }
        return {};
    }

private:
    void dropConnection() {
        // A cursor may still share this connection: the mark stops its further fetches, which
        // resetting this pointer alone would not.
        if (connection_) connection_->markBroken();
        connection_.reset();
    }

    Result<std::unique_ptr<ResultCursor>> queryOnce(std::string_view sql, const QueryDeadline& deadline,
                                                    Console& notes) {
        if (!connection_ || connection_->broken()) {
            connection_.reset();
            Result<ConnectionSettings> settings = settingsForNewConnection(dsn_);
            if (!settings) return settings.takeError();
            Result<std::unique_ptr<OracleConnection>> opened =
                OracleConnection::open(settings.value(), deadline);
            if (!opened) return opened.takeError();
            connection_ = std::shared_ptr<OracleConnection>(std::move(opened.value()));
            rememberSuccessfulConnection(settings.value());
        }
        OracleConnection& c = *connection_;
        // Clamped before the cast: a setting of -5 becomes 1 instead of wrapping to 4294967291.
        uint32_t prefetch = static_cast<uint32_t>(std::max(1, c.settings().rowsPerFetch));
        ttc::StatementKind kind = ttc::classifyStatement(sql);
        Result<std::string> text = c.sqlText(sql);
        if (!text) return text.takeError();
        auto reply = std::make_unique<ttc::StatementReply>(c.channel().caps());
        // The wire-level break is enabled for the execute call alone and switched off again before
        // either outcome is handled.
        c.watchDeadline(&deadline, true);
        Result<ttc::ExecuteResult> executed =
            ttc::executeStatement(c.channel(), *text, kind, prefetch, *reply,
                                  c.decodeContext().lobFetchMode);
        c.watchDeadline(&deadline, false);
        if (!executed) {
            c.markBroken();
            return executed.takeError();
        }
        noteQueryId(notes, executed->outcome);
        if (executed->outcome.error) {
            c.closeCursorLater(executed->outcome.cursorId);
            return c.settle(*executed->outcome.error);
        }
        // The cursor requests its next batch as soon as the first is decoded; a flag left set here
        // would send a fetch for a statement that is not a query.
        if (kind != ttc::StatementKind::Query) executed->moreRows = false;
        // The cursor keeps a reference to the deadline, so the caller's object must outlive it.
        return openOracleCursor(connection_, deadline, std::move(reply), std::move(executed.value()), prefetch,
                                notes);
    }

    std::string dsn_;
    std::shared_ptr<OracleConnection> connection_;
};

class OracleDriver final : public DatabaseDriver {
public:
    // Makes no connection, so an unusable connect string shows up at the first query.
    Result<std::unique_ptr<DatabaseHandle>> open(std::string_view, std::string_view dsn) override {
        return std::unique_ptr<DatabaseHandle>(std::make_unique<OracleHandle>(std::string(dsn)));
    }
};

}  // namespace

DatabaseDriver& oracleDriver() {
    static OracleDriver driver;
    return driver;
}

}  // namespace dw
