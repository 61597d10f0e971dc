// Wallets: byte 0 picks either a PKCS #12 store (the rest, with a fixed
// password) or stored credentials whose connect strings (descriptors or
// host:port/service) come from the input; either way the stored logins are
// then looked up as a connection would.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "database/connstr/wallet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    dw::Wallet wallet;
    if (in.ConsumeBool()) {
        auto read = dw::readPkcs12Wallet(in.ConsumeRemainingBytesAsString(), "WalletPass1");
        if (!read) return 0;
        wallet = std::move(read.value());
    } else {
        while (in.remaining_bytes() > 0 && wallet.credentials.size() < 8) {
            dw::WalletCredential credential;
            credential.connectString = in.ConsumeRandomLengthString(512);
            credential.userName = in.ConsumeRandomLengthString(16);
            credential.password = in.ConsumeRandomLengthString(16);
            wallet.credentials.push_back(std::move(credential));
        }
    }
    (void)dw::findWalletCredential(wallet, "scott", "db.example.com", 1521, "orcl");
    (void)dw::findWalletCredential(wallet, "SCOTT", "127.0.0.1", 1522, "ORCL");
    return 0;
}
