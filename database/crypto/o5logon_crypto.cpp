/*
 * Derives the keys of a password login and encrypts and decrypts the values exchanged in it. A
 * password and salt become a hash sized as an AES key, comboKey merges two session key parts into
 * a shared key, and that key then protects the password, the speedy key and the server's proof.
 * The AES work runs through aesCbc, which adds no padding, so callers bring whole blocks. The
 * functions share no state, and bad sizes come back as errors, or as false from
 * checkServerResponse.
 */
#include "database/crypto/o5logon_crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace dw::crypto {

namespace {

constexpr size_t kBlock = 16;
constexpr std::string_view kSpeedySuffix = "AUTH_PBKDF2_SPEEDY_KEY";
constexpr std::string_view kServerProof = "SERVER_TO_CLIENT";

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// The key's length alone picks the AES variant, so the derivations below have to produce 16, 24 or
// 32 bytes.
const EVP_CIPHER* cipherForKey(size_t keySize) {
    if (keySize == 32) return EVP_aes_256_cbc();
    if (keySize == 24) return EVP_aes_192_cbc();
    if (keySize == 16) return EVP_aes_128_cbc();
    return nullptr;
}

Result<std::string> aesCbc(std::string_view key, std::string_view data, bool encrypt) {
    const EVP_CIPHER* cipher = cipherForKey(key.size());
    if (!cipher) return Error::generic("unsupported AES key size " + std::to_string(key.size()));
    if (data.size() % kBlock != 0) return Error::generic("AES data is not a whole number of blocks");
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return Error::generic("cannot create cipher context");
    // The starting vector is all zeros, so variation has to come from the first plaintext block,
    // where encryptPassword, encryptSpeedyKey and serverResponse put their 16 bytes of salt or
    // random data.
    const unsigned char iv[kBlock] = {};
    auto k = reinterpret_cast<const unsigned char*>(key.data());
    if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, k, iv, encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) {
        return Error::generic("cannot initialise AES");
    }
    // EVP_CipherUpdate may need room for one block beyond its input; the resize below cuts the
    // result to what was written, which without padding equals the input size.
    std::string out(data.size() + kBlock, '\0');
    int written = 0;
    int last = 0;
    auto o = reinterpret_cast<unsigned char*>(out.data());
    if (EVP_CipherUpdate(ctx.get(), o, &written, reinterpret_cast<const unsigned char*>(data.data()),
                         static_cast<int>(data.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), o + written, &last) != 1) {
        return Error::generic("AES failed");
    }
    out.resize(static_cast<size_t>(written + last));
    return out;
}

Result<std::string> pbkdf2Sha512(std::string_view secret, std::string_view salt,
                                 uint32_t iterations, size_t size) {
    // The upper bound keeps a huge count from tying up the caller, and also keeps the cast to int
    // below in range.
    if (iterations == 0 || iterations > 10'000'000) {
        return Error::generic("unreasonable PBKDF2 iteration count");
    }
    std::string out(size, '\0');
    if (PKCS5_PBKDF2_HMAC(secret.data(), static_cast<int>(secret.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()),
                          static_cast<int>(salt.size()), static_cast<int>(iterations),
                          EVP_sha512(), static_cast<int>(size),
                          reinterpret_cast<unsigned char*>(out.data())) != 1) {
        return Error::generic("PBKDF2 failed");
    }
    return out;
}

std::string digest(const EVP_MD* md, std::string_view a, std::string_view b = {}) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, md, nullptr);
    EVP_DigestUpdate(ctx, a.data(), a.size());
    if (!b.empty()) EVP_DigestUpdate(ctx, b.data(), b.size());
    EVP_DigestFinal_ex(ctx, out, &size);
    EVP_MD_CTX_free(ctx);
    return std::string(reinterpret_cast<char*>(out), size);
}

// Appends n bytes of value n so that the length becomes a multiple of 16 (n in 1..16).
std::string padded(std::string data) {
    // Data that already fills its blocks gets 16 more bytes, so the last byte is always a pad
    // count: 24 bytes gain 8, and 32 bytes gain 16.
    size_t n = kBlock - data.size() % kBlock;
    data.append(n, static_cast<char>(n));
    return data;
}

}  // namespace

std::optional<VerifierKind> verifierKindFromFlag(uint32_t flag) {
    if (flag == kVerifier12c) return VerifierKind::V12c;
    if (flag == kVerifier11g1 || flag == kVerifier11g2) return VerifierKind::V11g;
    return std::nullopt;
}

// The upper-case digits matter: comboKey derives its key from this text, and lower case would give
// a different key.
std::string toHex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 0x0F]);
    }
    return out;
}

// An odd length or a non-hex character fails the whole text; either letter case is accepted, and
// empty text gives an empty string.
std::optional<std::string> fromHex(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        int high = nibble(hex[i]);
        int low = nibble(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>((high << 4) | low));
    }
    return out;
}

Result<std::string> randomBytes(size_t count) {
    std::string out(count, '\0');
    if (count > 0 &&
        RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1) {
        return Error::generic("no random bytes available");
    }
    return out;
}

Result<std::string> aesCbcEncrypt(std::string_view key, std::string_view data) {
    return aesCbc(key, data, true);
}

Result<std::string> aesCbcDecrypt(std::string_view key, std::string_view data) {
    return aesCbc(key, data, false);
}

Result<std::string> passwordKey12c(std::string_view password, std::string_view salt,
                                   uint32_t iterations) {
    std::string fullSalt(salt);
    fullSalt.append(kSpeedySuffix);
    return pbkdf2Sha512(password, fullSalt, iterations, 64);
}

std::string passwordHash12c(std::string_view passwordKey, std::string_view salt) {
    // Keeps the first 32 of SHA-512's 64 bytes, the length of an AES-256 key.
    return digest(EVP_sha512(), passwordKey, salt).substr(0, 32);
}

std::string passwordHash11g(std::string_view password, std::string_view salt) {
    std::string hash = digest(EVP_sha1(), password, salt);
    // SHA-1 gives 20 bytes; four zero bytes bring it to the 24 that cipherForKey maps to AES-192.
    hash.append(4, '\0');
    return hash;
}

Result<std::string> comboKey(std::string_view partA, std::string_view partB,
                             std::string_view cskSalt, uint32_t sderIterations,
                             size_t keySize) {
    if (partA.size() != partB.size()) return Error::generic("session key parts differ in size");
    // Parts of 48 bytes take the MD5 route, where the salt and iteration count are unused. Bytes
    // 16 to 39 of both are XORed into 24; the MD5 of the first 16 and of the last 8 join to 32
    // bytes, cut to keySize.
    if (partA.size() == 48) {
        std::string mixed(24, '\0');
        for (size_t i = 0; i < 24; ++i) mixed[i] = static_cast<char>(partA[16 + i] ^ partB[16 + i]);
        std::string key = digest(EVP_md5(), std::string_view(mixed).substr(0, 16)) +
                          digest(EVP_md5(), std::string_view(mixed).substr(16));
        if (keySize > key.size()) return Error::generic("combo key size too large");
        key.resize(keySize);
        return key;
    }
    if (partA.size() < keySize) return Error::generic("session key part too short");
    // Part B comes before part A, and swapping them would change the key. For a keySize of 32 the
    // joined 64 bytes become 128 hex characters, and that text, not the raw bytes, is the PBKDF2
    // secret.
    std::string joined(partB.substr(0, keySize));
    joined.append(partA.substr(0, keySize));
    return pbkdf2Sha512(toHex(joined), cskSalt, sderIterations, keySize);
}

Result<std::string> encryptPassword(std::string_view comboKey, std::string_view salt,
                                    std::string_view password) {
    if (salt.size() != kBlock) return Error::generic("password salt must be 16 bytes");
    // The salt fills the first block and the password starts at the second. With 8 password
    // characters the text is 24 bytes, padded to 32.
    std::string plain(salt);
    plain.append(password);
    return aesCbcEncrypt(comboKey, padded(std::move(plain)));
}

Result<std::string> decryptPassword(std::string_view comboKey, std::string_view encrypted) {
    // The shortest valid message is the salt block plus one padded block, which stands for an
    // empty password.
    if (encrypted.size() < 2 * kBlock) return Error::generic("encrypted password is too short");
    Result<std::string> plain = aesCbcDecrypt(comboKey, encrypted);
    if (!plain) return plain;
    std::string& text = plain.value();
    auto pad = static_cast<unsigned char>(text.back());
    // The count must be 1 to 16 and may not reach into the salt block. In 32 bytes ending in 8,
    // the last eight must all be 8, and bytes 16 to 23 are the password.
    if (pad == 0 || pad > kBlock || text.size() < kBlock + pad) {
        return Error::generic("encrypted password has bad padding");
    }
    for (size_t i = text.size() - pad; i < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) != pad) {
            return Error::generic("encrypted password has bad padding");
        }
    }
    return text.substr(kBlock, text.size() - kBlock - pad);
}

Result<std::string> encryptSpeedyKey(std::string_view comboKey, std::string_view salt,
                                     std::string_view passwordKey) {
    if (salt.size() != kBlock) return Error::generic("speedy key salt must be 16 bytes");
    std::string plain(salt);
    plain.append(passwordKey);
    Result<std::string> encrypted = aesCbcEncrypt(comboKey, padded(std::move(plain)));
    if (!encrypted) return encrypted;
    // The 16-byte salt and a 64-byte key from passwordKey12c make 80 bytes, which padding extends
    // to 96. Cutting back to 80 drops just the padding block, and the rest still decrypts because
    // a CBC block does not depend on later ones.
    encrypted.value().resize(std::min<size_t>(encrypted.value().size(), 80));
    return encrypted;
}

Result<std::string> serverResponse(std::string_view comboKey, std::string_view random16) {
    if (random16.size() != kBlock) return Error::generic("server proof needs 16 random bytes");
    std::string plain(random16);
    // The proof text is exactly 16 bytes, so the plaintext is two whole blocks and needs no
    // padding.
    plain.append(kServerProof);
    return aesCbcEncrypt(comboKey, plain);
}

bool checkServerResponse(std::string_view comboKey, std::string_view response) {
    if (response.size() < 2 * kBlock) return false;
    Result<std::string> plain = aesCbcDecrypt(comboKey, response);
    // Only the second block is compared, since the first holds the other side's random bytes. The
    // length check above keeps compare's start position in range, and a failed decryption counts
    // as a mismatch.
    return plain && plain.value().compare(kBlock, kBlock, kServerProof) == 0;
}

}  // namespace dw::crypto
