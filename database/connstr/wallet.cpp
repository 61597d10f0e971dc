/*
 * Reads certificates, private keys and stored logins out of a password-protected PKCS #12 store,
 * and finds the login that fits a user, host, port and service. readWallet loads the file and
 * hands its bytes to readPkcs12Wallet, which checks the MAC, unpacks the safes and passes their
 * bags to readBag. Certificates and keys go straight into the Wallet, while secrets gather in a
 * map by entry number until the last safe has been read, because one login is spread over several
 * bags. findWalletCredential works on the finished Wallet alone and parses stored connect strings
 * anew at each lookup.
 */
#include "database/connstr/wallet.h"

#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "common/platform/files.h"
#include "database/connstr/connect_descriptor.h"
#include "database/connstr/host_port.h"

namespace dw {

namespace {

// Compared with the file's size before a buffer is allocated, so an oversized file costs no
// memory; exactly 64 MiB still passes.
constexpr std::uintmax_t kMaxWalletFileSize = 64 * 1024 * 1024;
constexpr std::string_view kCredentialPrefix = "oracle.security.client.";

// The free function is a template argument, so the deleter carries no state and a unique_ptr using
// it can be built from the raw pointer alone.
template <class T, void (*Free)(T*)>
struct OpenSslDeleter {
    void operator()(T* pointer) const { Free(pointer); }
};
using Pkcs12Ptr = std::unique_ptr<PKCS12, OpenSslDeleter<PKCS12, PKCS12_free>>;
using X509Ptr = std::unique_ptr<X509, OpenSslDeleter<X509, X509_free>>;
using Pkcs8Ptr = std::unique_ptr<PKCS8_PRIV_KEY_INFO, OpenSslDeleter<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>>;

// OpenSslDeleter needs a function that takes just the pointer, hence these wrappers. They free the
// elements together with the stack, so a pointer borrowed from a stack dies with its owner.
void freeAuthSafes(STACK_OF(PKCS7)* safes) { sk_PKCS7_pop_free(safes, PKCS7_free); }
void freeBags(STACK_OF(PKCS12_SAFEBAG)* bags) { sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free); }
using AuthSafesPtr = std::unique_ptr<STACK_OF(PKCS7), OpenSslDeleter<STACK_OF(PKCS7), freeAuthSafes>>;
using BagsPtr = std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), OpenSslDeleter<STACK_OF(PKCS12_SAFEBAG), freeBags>>;

struct OpenSslText {
    void operator()(char* text) const { OPENSSL_free(text); }
};
struct CleansedBytes {
    void operator()(unsigned char* bytes) const { OPENSSL_free(bytes); }
};

// Wallets encrypt certificates with legacy ciphers (RC2, 3DES), which OpenSSL 3 keeps in its
// "legacy" provider. Loading a provider by hand stops the default one loading by itself, so
// both are loaded, once, and unloaded at exit (before OpenSSL's own clean-up, which was
// registered earlier).
void loadWalletCiphers() {
    // A function-local static is initialised once even when several threads arrive together.
    // Members initialise in declaration order, so the default provider loads first, and the
    // destructor unloads it last.
    struct Providers {
        OSSL_PROVIDER* standard = OSSL_PROVIDER_load(nullptr, "default");
        OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
        ~Providers() {
            if (legacy != nullptr) OSSL_PROVIDER_unload(legacy);
            if (standard != nullptr) OSSL_PROVIDER_unload(standard);
        }
    };
    static Providers providers;
    ERR_clear_error();  // a missing legacy module shows later as the cipher's own error
}

// Takes the oldest entry of the thread's error queue and drops the rest, so that one failure is
// not reported again for a later one. Call it right after the OpenSSL call that failed.
std::string openSslReason() {
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "unknown error";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

Error walletError(const std::string& what) { return Error::connectionString("wallet: " + what); }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // std::tolower is undefined for negative values other than EOF, so bytes above 0x7F need
        // the cast where char is signed.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

std::string utf8Of(const ASN1_STRING* text) {
    unsigned char* out = nullptr;
    int length = ASN1_STRING_to_UTF8(&out, text);
    // A failed conversion gives an empty string, which callers cannot tell from empty text; for a
    // connect string or user name it leads to the login being dropped.
    if (length < 0) return {};
    std::unique_ptr<unsigned char, CleansedBytes> owner(out);
    return std::string(reinterpret_cast<char*>(out), static_cast<size_t>(length));
}

bool isTextType(int type) {
    return type == V_ASN1_UTF8STRING || type == V_ASN1_BMPSTRING || type == V_ASN1_PRINTABLESTRING ||
           type == V_ASN1_IA5STRING || type == V_ASN1_T61STRING || type == V_ASN1_UNIVERSALSTRING ||
           type == V_ASN1_VISIBLESTRING;
}

// The value of a secret bag as text: a string type directly, or an octet string that holds
// either an encoded string type or the raw bytes.
std::string secretValue(const ASN1_TYPE* value) {
    if (value == nullptr) return {};
    if (isTextType(value->type)) return utf8Of(value->value.asn1_string);
    if (value->type != V_ASN1_OCTET_STRING) return {};
    const ASN1_OCTET_STRING* octets = value->value.octet_string;
    const unsigned char* bytes = ASN1_STRING_get0_data(octets);
    long length = ASN1_STRING_length(octets);
    const unsigned char* cursor = bytes;
    ASN1_TYPE* inner = d2i_ASN1_TYPE(nullptr, &cursor, length);
    if (inner != nullptr) {
        std::unique_ptr<ASN1_TYPE, OpenSslDeleter<ASN1_TYPE, ASN1_TYPE_free>> owner(inner);
        // d2i_ASN1_TYPE moves cursor past what it parsed, and the inner string counts only if it
        // fills the octets exactly. The bytes 0C 03 61 62 63 are a UTF8String of length 3 and give
        // "abc"; with one more byte behind them, all six would be returned raw.
        if (cursor == bytes + length && isTextType(inner->type)) return utf8Of(inner->value.asn1_string);
    }
    return std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
}

// Stored credentials come as numbered entries: connect_string<N>, username<N>, password<N>.
void collectSecret(std::string_view name, std::string value, std::map<long, WalletCredential>& entries) {
    if (!name.starts_with(kCredentialPrefix)) return;
    name.remove_prefix(kCredentialPrefix.size());
    static constexpr std::pair<std::string_view, int> kFields[] = {
        {"connect_string", 0}, {"username", 1}, {"password", 2}};
    for (auto [field, index] : kFields) {
        if (!name.starts_with(field)) continue;
        std::int64_t number = 0;
        std::string_view digits = name.substr(field.size());
        // A number has to follow the field name: "username12" goes to entry 12, while "username"
        // and "username-1" are ignored because no digit comes next.
        if (digits.empty() || digits[0] < '0' || digits[0] > '9' || !parseDecimalInteger(digits, number)) return;
        // The entry is created by whichever of its fields comes first, so the bags may come in any
        // order; a repeated field overwrites the earlier value.
        WalletCredential& entry = entries[static_cast<long>(number)];
        (index == 0 ? entry.connectString : index == 1 ? entry.userName : entry.password) = std::move(value);
        return;
    }
}

// Files one bag into the wallet, the secrets or the list of nested bags still to be walked. It
// fails only for a key or X.509 certificate that cannot be decrypted, read or encoded; other
// certificate types, secrets without a friendly name and unknown bag kinds are passed over.
Status readBag(const PKCS12_SAFEBAG* bag, std::string_view password, Wallet& wallet,
               std::map<long, WalletCredential>& secrets, std::vector<const STACK_OF(PKCS12_SAFEBAG)*>& nested) {
    switch (PKCS12_SAFEBAG_get_nid(bag)) {
        case NID_keyBag:
        case NID_pkcs8ShroudedKeyBag: {
            // A plain key is borrowed from the bag and must not be freed here, whereas a decrypted
            // one is new and belongs to `owned`; `key` points at either.
            Pkcs8Ptr owned;
            const PKCS8_PRIV_KEY_INFO* key = nullptr;
            if (PKCS12_SAFEBAG_get_nid(bag) == NID_keyBag) {
                key = PKCS12_SAFEBAG_get0_p8inf(bag);
            } else {
                owned.reset(PKCS12_decrypt_skey(bag, password.data(), static_cast<int>(password.size())));
                key = owned.get();
            }
            if (key == nullptr) return walletError("cannot decrypt a private key: " + openSslReason());
            // Starting from null makes i2d allocate the buffer itself, which then has to be freed
            // here once its bytes are copied.
            unsigned char* der = nullptr;
            int length = i2d_PKCS8_PRIV_KEY_INFO(key, &der);
            if (length < 0) return walletError("cannot encode a private key: " + openSslReason());
            wallet.privateKeysDer.emplace_back(reinterpret_cast<char*>(der), static_cast<size_t>(length));
            // Overwrites the unencrypted key before the memory is released; the certificate below
            // is public and gets a plain free.
            OPENSSL_clear_free(der, static_cast<size_t>(length));
            return Status::success();
        }
        case NID_certBag: {
            if (PKCS12_SAFEBAG_get_bag_nid(bag) != NID_x509Certificate) return Status::success();
            X509Ptr certificate(PKCS12_SAFEBAG_get1_cert(bag));
            if (!certificate) return walletError("cannot read a certificate: " + openSslReason());
            unsigned char* der = nullptr;
            int length = i2d_X509(certificate.get(), &der);
            if (length < 0) return walletError("cannot encode a certificate: " + openSslReason());
            wallet.certificatesDer.emplace_back(reinterpret_cast<char*>(der), static_cast<size_t>(length));
            OPENSSL_free(der);
            return Status::success();
        }
        case NID_secretBag: {
            std::unique_ptr<char, OpenSslText> name(PKCS12_get_friendlyname(const_cast<PKCS12_SAFEBAG*>(bag)));
            if (name) collectSecret(name.get(), secretValue(PKCS12_SAFEBAG_get0_bag_obj(bag)), secrets);
            return Status::success();
        }
        case NID_safeContentsBag:
            // The nested list stays the property of its bag, so it must be walked before the
            // outermost stack is freed.
            nested.push_back(PKCS12_SAFEBAG_get0_safes(bag));
            return Status::success();
        default:
            return Status::success();
    }
}

// Paths of the wallet directory: UTF-8 text in and out, with "/" between
// elements on every system.
std::filesystem::path pathOf(const std::string& utf8) {
    // Going through u8string makes the path read the bytes as UTF-8; a plain std::string would be
    // taken in the system's own encoding, which on Windows is a code page.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string textOf(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    std::string utf8(text.begin(), text.end());
    for (char& c : utf8) {
        if (platform::isPathSeparator(c)) c = '/';
    }
    return utf8;
}

Result<std::string> readWholeFile(const std::filesystem::path& path) {
    std::error_code error;
    // The error_code overload reports a missing file through `error` instead of throwing.
    std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) return walletError("cannot read " + textOf(path) + ": " + error.message());
    if (size > kMaxWalletFileSize) return walletError(textOf(path) + " is too large to be a wallet");
    std::ifstream file(path, std::ios::binary);
    std::string content(static_cast<size_t>(size), '\0');
    // Exactly `size` bytes are wanted: a file that shrank since it was measured fails here, and
    // anything appended meanwhile is left out.
    if (!file || !file.read(content.data(), static_cast<std::streamsize>(size))) {
        return walletError("cannot read " + textOf(path) + ": " + std::strerror(errno));
    }
    return content;
}

// An empty `servers` marks a connect string that gave no usable address, which
// findWalletCredential can therefore never match.
struct StoredAddress {
    std::vector<ServerEntry> servers;
    std::string serviceName;
};

// A stored connect string is a descriptor or the short form [//]host[:port][/service].
StoredAddress readStoredConnectString(std::string_view text) {
    StoredAddress stored;
    // The short form has no parentheses, so a single "(" is enough to choose the descriptor
    // reader.
    if (text.find('(') != std::string_view::npos) {
        std::string cleaned = removeLineBreaks(text);
        auto servers = readDescriptorAddresses(cleaned);
        if (servers) stored.servers = std::move(servers.value());
        stored.serviceName = readDescriptorConnectData(cleaned).serviceName.value_or("");
        return stored;
    }
    if (text.starts_with("//")) text.remove_prefix(2);
    size_t slash = text.find('/');
    // "//db1:1522/sales" becomes host "db1", port 1522 and service "sales". Without a slash,
    // substr takes the whole text and the service stays empty.
    std::string_view hostPort = text.substr(0, slash);
    if (slash != std::string_view::npos) stored.serviceName = std::string(text.substr(slash + 1));
    ServerEntry entry;
    // With no colon the entry keeps ServerEntry's default port. A port that is not a number
    // returns before the entry is added, so it is not mistaken for the default.
    if (hostPort.find(':') == std::string_view::npos) {
        entry.host = std::string(hostPort);
    } else if (auto parts = splitHostPort(hostPort)) {
        entry.host = parts->host;
        if (!parts->port.empty() && !parseDecimalInteger(parts->port, entry.port)) return stored;
    } else {
        return stored;
    }
    stored.servers.push_back(std::move(entry));
    return stored;
}

}  // namespace

Result<Wallet> readPkcs12Wallet(std::string_view der, std::string_view password) {
    loadWalletCiphers();
    // openSslReason reports the oldest error, so leftovers from earlier OpenSSL work on this
    // thread have to go first.
    ERR_clear_error();
    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(der.data());
    Pkcs12Ptr store(d2i_PKCS12(nullptr, &cursor, static_cast<long>(der.size())));
    if (!store) return walletError("not a PKCS #12 wallet: " + openSslReason());
    int passwordLength = static_cast<int>(password.size());
    // The MAC is checked before anything is unpacked, so a wrong password gets its own message
    // rather than a decryption error. A store without a MAC goes straight on to unpacking.
    if (PKCS12_mac_present(store.get()) &&
        !PKCS12_verify_mac(store.get(), password.data(), passwordLength)) {
        ERR_clear_error();
        return walletError("the wallet password is wrong or the wallet is damaged");
    }
    AuthSafesPtr safes(PKCS12_unpack_authsafes(store.get()));
    if (!safes) return walletError("cannot read the wallet's contents: " + openSslReason());

    Wallet wallet;
    std::map<long, WalletCredential> secrets;
    for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
        PKCS7* safe = sk_PKCS7_value(safes.get(), i);
        BagsPtr bags;
        switch (OBJ_obj2nid(safe->type)) {
            case NID_pkcs7_data:
                bags.reset(PKCS12_unpack_p7data(safe));
                break;
            case NID_pkcs7_encrypted:
                bags.reset(PKCS12_unpack_p7encdata(safe, password.data(), passwordLength));
                break;
            default:
                // Continues the loop over the safes, not the switch: a safe of another content
                // type, such as one encrypted to a public key, is skipped.
                continue;
        }
        if (!bags) return walletError("cannot decrypt the wallet's contents: " + openSslReason());
        // Bags may nest; a work list keeps the walk flat whatever the depth.
        std::vector<const STACK_OF(PKCS12_SAFEBAG)*> pending{bags.get()};
        while (!pending.empty()) {
            // The list is popped before its bags are read, because readBag may append to `pending`
            // and move its storage. `bags` owns all the lists and outlives this loop.
            const STACK_OF(PKCS12_SAFEBAG)* list = pending.back();
            pending.pop_back();
            for (int k = 0; k < sk_PKCS12_SAFEBAG_num(list); ++k) {
                Status status = readBag(sk_PKCS12_SAFEBAG_value(list, k), password, wallet, secrets, pending);
                if (!status) return status.takeError();
            }
        }
    }
    // Runs after all safes, since the fields of one number may lie in different ones. Logins come
    // out in ascending number, and one without a connect string or user name is dropped, while an
    // empty password is kept.
    for (auto& [number, credential] : secrets) {
        if (!credential.connectString.empty() && !credential.userName.empty()) {
            wallet.credentials.push_back(std::move(credential));
        }
    }
    return wallet;
}

Result<Wallet> readWallet(const std::string& directory, std::string_view walletPassword) {
    std::filesystem::path base = pathOf(directory);
    std::filesystem::path pkcs12 = base / "ewallet.p12";
    std::error_code error;
    // Both a password and the file are needed to get a wallet; otherwise control falls through to
    // the two error returns below, which differ by whether cwallet.sso exists.
    if (!walletPassword.empty() && std::filesystem::is_regular_file(pkcs12, error)) {
        auto content = readWholeFile(pkcs12);
        if (!content) return content.takeError();
        return readPkcs12Wallet(content.value(), walletPassword);
    }
    std::filesystem::path autoLogin = base / "cwallet.sso";
    if (!std::filesystem::exists(autoLogin, error)) {
        return walletError("no wallet in " + directory +
                           ": cwallet.sso is missing (ewallet.p12 needs WALLET PASSWORD)");
    }
    // The auto-login wallet hides its store behind an undocumented obfuscation; rather than
    // guess at it, ask for the password-protected copy that every wallet directory holds.
    return walletError("cannot read the auto-login wallet " + textOf(autoLogin) +
                       ": this format is not supported; give WALLET PASSWORD to open ewallet.p12");
}

std::optional<WalletCredential> findWalletCredential(const Wallet& wallet, std::string_view userName,
                                                     std::string_view host, std::int64_t port,
                                                     std::string_view serviceName) {
    for (const WalletCredential& credential : wallet.credentials) {
        // The user name is compared first because it spares parsing connect strings of other
        // users.
        if (!equalsIgnoringCase(credential.userName, userName)) continue;
        StoredAddress stored = readStoredConnectString(credential.connectString);
        if (!equalsIgnoringCase(stored.serviceName, serviceName)) continue;
        for (const ServerEntry& entry : stored.servers) {
            // Host and port must match within the same address, so the host of one server and the
            // port of another do not combine. The lowest-numbered matching login wins.
            if (equalsIgnoringCase(entry.host, host) && entry.port == port) return credential;
        }
    }
    return std::nullopt;
}

}  // namespace dw
