// Error values passed across module boundaries instead of exceptions.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <variant>

namespace dw {

// What went wrong, so callers can tell a retryable break from a server's "no".
enum class ErrorKind {
    Generic,            // anything without a more specific kind (file system, setup)
    Server,             // the database server reported an error (ORA code and position)
    BrokenConnection,   // the connection ended or a write failed: the call may be retried
    Protocol,           // the peer's bytes make no sense; never retried
    ConnectionString,   // the user's connection string is faulty
    Timeout,            // a deadline or a network timeout passed
};

struct Error {
    ErrorKind kind = ErrorKind::Generic;
    std::string text;
    int oraCode = 0;    // server errors only
    int position = 0;   // server errors only: the offset the server reported

    static Error generic(std::string text) { return {ErrorKind::Generic, std::move(text)}; }
    static Error protocol(std::string text) { return {ErrorKind::Protocol, std::move(text)}; }
    static Error broken(std::string text) { return {ErrorKind::BrokenConnection, std::move(text)}; }
    static Error timeout(std::string text) { return {ErrorKind::Timeout, std::move(text)}; }
    static Error connectionString(std::string text) {
        return {ErrorKind::ConnectionString, std::move(text)};
    }
};

// A value or the error that prevented it.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(Error error) : state_(std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }

    const Error& error() const { return std::get<1>(state_); }
    Error&& takeError() { return std::get<1>(std::move(state_)); }

private:
    std::variant<T, Error> state_;
};

// Success or an error, for operations without a value.
class [[nodiscard]] Status {
public:
    Status() = default;
    Status(Error error) : error_(std::make_unique<Error>(std::move(error))) {}
    Status(const Status& other) : error_(other.error_ ? std::make_unique<Error>(*other.error_) : nullptr) {}
    Status(Status&&) noexcept = default;
    Status& operator=(const Status& other) {
        if (this != &other) error_ = other.error_ ? std::make_unique<Error>(*other.error_) : nullptr;
        return *this;
    }
    Status& operator=(Status&&) noexcept = default;
    static Status success() { return {}; }

    bool ok() const { return !error_; }
    explicit operator bool() const { return ok(); }
    // The failure (an empty generic error for a success).
    const Error& error() const { return error_ ? *error_ : noError(); }
    Error takeError() { return error_ ? std::move(*error_) : Error{}; }

private:
    static const Error& noError() {
        static const Error none;
        return none;
    }

    // Null for a success, so that passing one on costs a pointer: statuses
    // are returned on every value of every row.
    std::unique_ptr<Error> error_;
};

}  // namespace dw
