// An in-process database driver that serves scripted results to the export run
// and records what the run asked of it.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <span>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "tests/support/fake_clock.h"
#include "database/database_client.h"

namespace dw::testing {

struct FakeResult {
    std::optional<std::string> openError;    // the handle cannot be made
    std::optional<std::string> queryError;   // the query fails
    std::optional<std::string> namesError;   // the column names cannot be read
    std::vector<std::string> columns;
    std::vector<std::vector<ColumnValue>> rows;
    // Moves the fake clock on each advance, so the fetch takes time.
    FakeClock* clock = nullptr;
    std::chrono::nanoseconds advanceStep{0};
    // Called after each advance that gives a row, with the row count so far.
    std::function<void(size_t)> onRow;
    // Why the rows stop after the last one: the end of the rows when empty.
    std::optional<Error> fetchError;
    // The rows (0 is the first) that begin a batch, and whether the last row
    // cannot be decoded: delivering it hands over its first value, then fails
    // with fetchError and takes back the last batch begun.
    std::vector<size_t> batchStarts;
    bool lastRowUndecodable = false;
};

// What the run did, in order: "open <driver> <dsn>", "query <sql>", "names",
// "cursor.close (deadline open)", "handle.close (deadline released)", ...
struct FakeLog {
    std::vector<std::string> events;
    std::chrono::nanoseconds deadlineRemainingAtQuery{0};
    size_t advances = 0;
};

class FakeCursor final : public ResultCursor {
public:
    FakeCursor(const FakeResult& result, FakeLog& log, const QueryDeadline& deadline)
        : result_(result), log_(log), deadline_(deadline) {}

    Result<std::vector<std::string>> columnNames() override {
        log_.events.push_back("names");
        if (result_.namesError) return Error::generic(*result_.namesError);
        return result_.columns;
    }

    bool advance() override {
        ++log_.advances;
        if (result_.clock) result_.clock->advance(result_.advanceStep);
        if (next_ >= result_.rows.size()) {
            if (result_.fetchError) status_ = *result_.fetchError;
            return false;
        }
        beginsBatch_ = std::find(result_.batchStarts.begin(), result_.batchStarts.end(), next_) !=
                       result_.batchStarts.end();
        current_ = result_.rows[next_++];
        if (result_.onRow) result_.onRow(next_);
        return true;
    }

    bool deliverRow(ValueSink& sink) override {
        if (result_.lastRowUndecodable && next_ == result_.rows.size()) {
            if (!current_.empty()) sink.value(current_.front());
            if (result_.fetchError) status_ = *result_.fetchError;
            withdrawn_ = true;
            next_ = result_.rows.size() + 1;  // the rows end here
            return false;
        }
        for (const ColumnValue& value : current_) sink.value(value);
        return true;
    }

    Status fetchStatus() const override { return status_; }

    bool rowBeginsBatch() const override { return beginsBatch_; }

    bool batchWithdrawn() const override { return withdrawn_; }

    Status close() override {
        log_.events.push_back(std::string("cursor.close") +
                              (deadline_.passed() ? " (deadline released)" : " (deadline open)"));
        return Error::generic("cursor close failure is ignored");
    }

private:
    const FakeResult& result_;
    FakeLog& log_;
    const QueryDeadline& deadline_;
    size_t next_ = 0;
    bool beginsBatch_ = false;
    bool withdrawn_ = false;
    std::vector<ColumnValue> current_;
    Status status_;
};

class FakeHandle final : public DatabaseHandle {
public:
    FakeHandle(const FakeResult& result, FakeLog& log) : result_(result), log_(log) {}

    Result<std::unique_ptr<ResultCursor>> query(std::string_view sql, const QueryDeadline& deadline,
                                                Console&) override {
        log_.events.push_back("query " + std::string(sql));
        log_.deadlineRemainingAtQuery = deadline.remaining();
        deadline_ = &deadline;
        if (result_.queryError) return Error::generic(*result_.queryError);
        return std::unique_ptr<ResultCursor>(std::make_unique<FakeCursor>(result_, log_, deadline));
    }

    Status close() override {
        std::string event = "handle.close";
        if (deadline_) event += deadline_->passed() ? " (deadline released)" : " (deadline open)";
        log_.events.push_back(event);
        return Error::generic("handle close failure is ignored");
    }

private:
    const FakeResult& result_;
    FakeLog& log_;
    const QueryDeadline* deadline_ = nullptr;
};

class FakeDriver final : public DatabaseDriver {
public:
    FakeResult result;
    FakeLog log;

    Result<std::unique_ptr<DatabaseHandle>> open(std::string_view driverName,
                                                 std::string_view dsn) override {
        log.events.push_back("open " + std::string(driverName) + " " + std::string(dsn));
        if (result.openError) return Error::generic(*result.openError);
        return std::unique_ptr<DatabaseHandle>(std::make_unique<FakeHandle>(result, log));
    }
};

}  // namespace dw::testing
