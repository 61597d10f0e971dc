// The passwords users changed while the server runs (a login that changes
// an expired password, or a change on an open session): every later login
// of the user, on any connection, checks against the new one, and the
// password no longer counts as expired.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace dw::testserver {

class PasswordStore {
public:
    // The password set last for `user` (upper case); nullopt when unchanged.
    std::optional<std::string> changed(const std::string& user) const {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = passwords_.find(user);
        return it == passwords_.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    void change(const std::string& user, std::string password) {
        std::lock_guard<std::mutex> lock(mutex_);
        passwords_[user] = std::move(password);
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> passwords_;
};

}  // namespace dw::testserver
