// A wallet read from a directory: TLS certificates and keys, and stored credentials.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace dw {

// One stored login: the connect string it is for, and its user name and password.
struct WalletCredential {
    std::string connectString;
    std::string userName;
    std::string password;  // never printed
};

struct Wallet {
    std::vector<std::string> certificatesDer;  // X.509 certificates, DER
    std::vector<std::string> privateKeysDer;   // PKCS #8 private keys, DER; never printed
    std::vector<WalletCredential> credentials;
};

// Reads "ewallet.p12" of `directory` with `walletPassword` when that file exists and a
// password is given, else the auto-login wallet "cwallet.sso".
Result<Wallet> readWallet(const std::string& directory, std::string_view walletPassword);

// Reads a PKCS #12 store held in memory.
Result<Wallet> readPkcs12Wallet(std::string_view der, std::string_view password);

// The first stored credential for `userName` (letter case ignored) whose connect string names
// `host` (letter case ignored), `port` (1521 when it names none) and `serviceName` (letter
// case ignored).
std::optional<WalletCredential> findWalletCredential(const Wallet& wallet, std::string_view userName,
                                                     std::string_view host, std::int64_t port,
                                                     std::string_view serviceName);

}  // namespace dw
