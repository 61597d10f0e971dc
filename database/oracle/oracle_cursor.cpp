#include "database/oracle/oracle_cursor.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <vector>

#include "common/console_texts.h"
#include "database/errors/error_texts.h"
#include "database/errors/server_error.h"
#include "database/oracle/fetch_size.h"
#include "database/oracle/batch_decoder.h"
#include "database/oracle/locator_resolver.h"
#include "database/ttc/messages/lob_message.h"
#include "database/types/type_traits.h"

namespace dw {
namespace {

// Largest LOB content read through a locator.
constexpr size_t kMaxLobBytes = size_t{1} << 30;

// Columns whose values may each be large (LOB content, long data): a whole
// batch of them is held at once, so later batches keep the first batch's size.
bool carriesLargeValues(const std::vector<ColumnDescription>& columns) {
    for (const ColumnDescription& c : columns) {
        if (typeTraits(c.typeCode).largeValues) return true;
    }
    return false;
}

class OracleCursor final : public ResultCursor {
public:
    OracleCursor(std::shared_ptr<OracleConnection> connection, const QueryDeadline& deadline,
                 std::unique_ptr<ttc::StatementReply> reply, ttc::ExecuteResult first,
                 uint32_t rowsPerFetch, Console& notes)
        : connection_(std::move(connection)),
          notes_(notes),
          deadline_(deadline),
          reply_(std::move(reply)),
          cursorId_(first.cursorId),
          moreRows_(first.moreRows),
          largeValues_(carriesLargeValues(reply_->columns())),
          rowsPerFetch_(largeValues_ ? rowsPerFetch : std::max(rowsPerFetch, kLaterFetchRows)),
          leastRowsPerFetch_(rowsPerFetch_),
          decoder_(connection_->decodeContext()) {
        connection_->watchDeadline(&deadline_, false);
    }

    ~OracleCursor() override { (void)close(); }

    Result<std::vector<std::string>> columnNames() override {
        std::vector<std::string> names;
        for (const ColumnDescription& c : reply_->columns()) names.push_back(connection_->serverText(c.name));
        return names;
    }

    // Decodes the rows that came with the query, all of them before the first
    // is delivered: a value that cannot be decoded fails the query.
    Status decodeFirstBatch() {
        sizeNextFetch();
        Status decoded = decodeBatch();
        if (decoded) requestNextBatch();
        return decoded;
    }

    bool advance() override {
        if (closed_) return false;
        if (!rowsPending() && !moreRows_) return false;
        if (deadline_.passedCheaply()) return stopForDeadline();
        while (!rowsPending()) {
            endBatch();
            if (!moreRows_) return false;
            if (connection_->broken()) return fail(Error::broken(db_texts::kBadConnection));
            if (!fetchInFlight_) requestNextBatch();
            if (!moreRows_) continue;  // the request could not be sent
            fetchInFlight_ = false;
            Result<ttc::ExecuteResult> next =
                ttc::receiveFetchReply(connection_->channel(), cursorId_, rowsInFlight_, *reply_);
            if (!next) connection_->markBroken();
            if (deadline_.passed()) return stopForDeadline();
            if (!next) {
                // The connection broke: the rows that arrived whole are still
                // delivered, then the fetch reports the break.
                moreRows_ = false;
                status_ = fetchFailure(next.takeError());
            } else {
                noteQueryId(notes_, next->outcome);
                if (next->outcome.error) {
                    moreRows_ = false;
                    status_ = printable(connection_->settle(*next->outcome.error));
                } else {
                    moreRows_ = next->moreRows;
                }
            }
            sizeNextFetch();
            if (Status started = startBatch(); !started) return fail(fetchFailure(started.takeError()));
            requestNextBatch();
        }
        beginsBatch_ = nextRow_ == 0;
        currentRow_ = nextRow_++;
        rowDelivered_ = false;
        return true;
    }

    bool deliverRow(ValueSink& sink) override {
        if (rowDelivered_ || currentRow_ >= batchRows_) return true;
        rowDelivered_ = true;
        if (decodedRows_ > 0) {
            for (const ColumnValue& value : std::span<const ColumnValue>(decoded_).subspan(currentRow_ * width_, width_)) {
                sink.value(value);
            }
            return true;
        }
        // Decoded as it is written. A value that cannot be decoded ends the
        // fetch and takes back its batch; the earlier batches stand.
        if (Status decoded = decoder_.deliverRow(*reply_, currentRow_, moreRows_, decoded_, sink); !decoded) {
            withdrawn_ = true;
            reply_->releaseRows(false);
            return fail(fetchFailure(decoded.takeError()));
        }
        return true;
    }

    bool rowBeginsBatch() const override { return beginsBatch_; }

    bool batchWithdrawn() const override { return withdrawn_; }

    Status fetchStatus() const override { return status_; }

    Status close() override {
        if (closed_) return {};
        closed_ = true;
        settleFetchInFlight();
        connection_->closeCursorLater(cursorId_);
        reply_->releaseRows(false);
        clearDecoded();
        return {};
    }

private:
    // Ends the rows with `error` as the reason.
    bool fail(Error error) {
        moreRows_ = false;
        clearDecoded();
        if (status_) status_ = std::move(error);
        return false;
    }

    // The deadline passed while rows were still to come.
    bool stopForDeadline() {
        (void)fail(Error::timeout(db_texts::kDeadlineWhileFetching));
        (void)close();
        return false;
    }

    // A failed round trip or decode as the run prints it.
    static Error fetchFailure(Error error) {
        if (error.kind == ErrorKind::BrokenConnection) {
            error.text = db_texts::kConnectionLostWhileFetching + error.text;
        }
        return printable(std::move(error));
    }

    // Sends the request for the next batch while the rows just decoded are
    // still to be delivered, so that the server's work and the network's
    // latency overlap with the export's; advance() reads the reply when the
    // rows run out. A request that cannot be sent ends the rows after the
    // ones already here, as a failed fetch would.
    void requestNextBatch() {
        if (fetchInFlight_ || !moreRows_ || closed_ || connection_->broken()) return;
        if (Status sent = ttc::sendFetch(connection_->channel(), cursorId_, rowsPerFetch_); !sent) {
            connection_->markBroken();
            moreRows_ = false;
            if (status_) status_ = fetchFailure(sent.takeError());
            return;
        }
        fetchInFlight_ = true;
        rowsInFlight_ = rowsPerFetch_;
    }

    // A cursor closed while its next batch is on the way reads that reply
    // and drops it, so the connection's next call gets its own reply. After
    // the deadline nothing more is awaited: the connection is given up.
    void settleFetchInFlight() {
        if (!fetchInFlight_) return;
        fetchInFlight_ = false;
        if (deadline_.passed() || connection_->broken()) {
            connection_->markBroken();
            return;
        }
        Result<ttc::ExecuteResult> dropped =
            ttc::receiveFetchReply(connection_->channel(), cursorId_, rowsInFlight_, *reply_);
        reply_->releaseRows(false);
        if (!dropped) {
            (void)connection_->settle(dropped.takeError());
        } else if (dropped->outcome.error) {
            (void)connection_->settle(*dropped->outcome.error);
        }
    }

    // Sizes the next fetch by the rows of the reply just read, so that a
    // round trip carries a worthwhile amount. Batches of large values keep
    // their size.
    void sizeNextFetch() {
        if (largeValues_ || reply_->callRows() == 0) return;
        rowsPerFetch_ = laterFetchRows(leastRowsPerFetch_, reply_->callRows(), reply_->callBytes());
    }

    // Turns every row that has arrived into values, reading LOB content
    // through locators first. On failure nothing of the batch is kept.
    Status decodeBatch() {
        decodedRows_ = 0;
        nextRow_ = 0;
        Result<size_t> rows = decoder_.decodeBatch(*reply_, width_, moreRows_, lobReader_, decoded_);
        if (!rows) {
            clearDecoded();
            return rows.takeError();
        }
        decodedRows_ = *rows;
        batchRows_ = *rows;
        return {};
    }

    // A later batch is decoded a row at a time as the rows are delivered,
    // from the reply's bytes straight into the sink, so that a batch costs
    // the memory of its bytes and each row is written while it is fresh.
    // Rows whose content is read through locators take round trips of their
    // own, which cannot wait behind the next fetch: such a batch is decoded
    // whole first, and a value that cannot be decoded or read drops it all.
    Status startBatch() {
        decoder_.findValueSources(*reply_);
        if (decoder_.readsContentApart()) return decodeBatch();
        decodedRows_ = 0;
        nextRow_ = 0;
        batchRows_ = reply_->rowCount();
        decoded_.resize(width_);
        return {};
    }

    // Lets go of the rows of a batch decoded a row at a time once all are
    // delivered; with more to come the newest stays as the row that repeated
    // columns of the next reply refer to.
    void endBatch() {
        if (decodedRows_ == 0 && batchRows_ > 0) reply_->releaseRows(moreRows_);
        batchRows_ = 0;
    }

    bool rowsPending() const { return nextRow_ < batchRows_; }

    // Forgets the decoded rows; the storage stays for the next batch.
    void clearDecoded() {
        decoded_.clear();
        decodedRows_ = 0;
        batchRows_ = 0;
        nextRow_ = 0;
    }

    // Reads the content behind a locator; content that cannot be read ends
    // the fetch before this row rather than passing the value on as null.
    Result<std::string> readLob(const std::string& locator) {
        if (connection_->broken()) return Error::broken(db_texts::kBadConnection);
        Result<std::string> content = ttc::readLobContent(connection_->channel(), locator, kMaxLobBytes);
        if (!content) return connection_->settle(content.takeError());
        return content;
    }

    std::shared_ptr<OracleConnection> connection_;
    Console& notes_;  // the run's console, for what the server tells the user
    const QueryDeadline& deadline_;
    std::unique_ptr<ttc::StatementReply> reply_;
    uint16_t cursorId_;
    bool moreRows_;
    bool largeValues_;
    uint32_t rowsPerFetch_;
    uint32_t leastRowsPerFetch_;
    BatchDecoder decoder_;
    const LobReader lobReader_ = [this](const std::string& locator) { return readLob(locator); };
    const size_t width_ = reply_->columns().size();
    // The rows of a batch decoded whole (the query's own, or a batch read
    // through locators), width_ values each, decodedRows_ of them; for a
    // batch decoded a row at a time, one slot per column for the values that
    // are not handed over from the reply's bytes.
    std::vector<ColumnValue> decoded_;
    size_t decodedRows_ = 0;
    size_t batchRows_ = 0;              // rows of the batch at hand
    size_t nextRow_ = 0;                // the next row to deliver
    size_t currentRow_ = 0;             // the row advance() moved to last
    bool rowDelivered_ = false;         // its values have gone to a sink
    bool beginsBatch_ = false;          // the row delivered last is its batch's first
    bool withdrawn_ = false;            // the batch of a row that could not be decoded is taken back
    bool closed_ = false;
    bool fetchInFlight_ = false;  // a fetch request sent, its reply not yet read
    uint32_t rowsInFlight_ = 0;   // the rows that request asked for
    Status status_;  // why the rows stopped; success until a failure
};

}  // namespace

void noteQueryId(Console& notes, const ttc::CallOutcome& outcome) {
    if (!outcome.queryId) return;
    char line[64];
    std::snprintf(line, sizeof line, texts::kQueryId, static_cast<unsigned long long>(*outcome.queryId));
    notes.write(line);
}

Result<std::unique_ptr<ResultCursor>> openOracleCursor(std::shared_ptr<OracleConnection> connection,
                                                       const QueryDeadline& deadline,
                                                       std::unique_ptr<ttc::StatementReply> reply,
                                                       ttc::ExecuteResult first, uint32_t rowsPerFetch,
                                                       Console& notes) {
    auto cursor = std::make_unique<OracleCursor>(std::move(connection), deadline, std::move(reply),
                                                 std::move(first), rowsPerFetch, notes);
    if (Status decoded = cursor->decodeFirstBatch(); !decoded) return decoded.takeError();
    return std::unique_ptr<ResultCursor>(std::move(cursor));
}

}  // namespace dw
