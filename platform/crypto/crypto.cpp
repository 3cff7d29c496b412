// MD5, SHA-1 and short AES inputs use libcrypto's direct functions, which OpenSSL 3 marks deprecated but keeps: they
// need none of the provider set-up that the EVP interface does on its first use (about 3 ms and 100 fresh pages,
// which a launch would pay for one digest of the app key and two short cipher texts).
#define OPENSSL_SUPPRESS_DEPRECATED

#include "platform/crypto/crypto.h"

#include "platform/core/log.h"
#include "platform/core/lost_work.h"

#include <openssl/aes.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/md5.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sys/random.h>

namespace platform {

void prepareOpenSsl() {
    static std::once_flag once;
    std::call_once(once, [] { OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr); });
}

namespace {

// Before anything in the program can use libcrypto.
[[maybe_unused]] const bool kOpenSslPrepared = (prepareOpenSsl(), true);

template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, Deleter<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using PublicKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;

const unsigned char* bytesOf(std::string_view data) { return reinterpret_cast<const unsigned char*>(data.data()); }

// AES-128-CBC fetched from the providers once and kept for the process (EVP_aes_128_cbc() would look it up again in
// the provider's method store, under its lock, at every call), or the built-in one when the fetch fails.
const EVP_CIPHER* aes128CbcAlgorithm() {
    static const EVP_CIPHER* const cipher = [] {
        const EVP_CIPHER* fetched = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
        return fetched ? fetched : EVP_aes_128_cbc();
    }();
    return cipher;
}

Error cryptoError(CryptoError code, std::string message) {
    return Error{kCryptoErrorDomain, static_cast<std::int64_t>(code), std::move(message)};
}

// Inputs up to this many bytes use the direct cipher (about 1 us at this size, against 0.4 us through EVP once it is
// set up).
constexpr std::size_t kDirectAesLimit = 256;

Result<Bytes> aes128Cbc(bool encrypt, const Bytes& key, const Bytes& iv, const Bytes& input) {
    if (key.size() != 16) return cryptoError(CryptoError::BadKey, "AES-128 needs a 16-byte key");
    if (iv.size() != 16) return cryptoError(CryptoError::BadIv, "AES-CBC needs a 16-byte initialisation vector");
    if (input.size() % 16 != 0)
        return cryptoError(CryptoError::BadLength, "AES input must be a multiple of 16 bytes, not padded here");
    if (input.empty()) return Bytes();
    if (input.size() > static_cast<std::size_t>(INT_MAX) - 16)
        return cryptoError(CryptoError::CipherFailed, "AES input too large for one call");

    const Error failed =
        cryptoError(CryptoError::CipherFailed, encrypt ? "AES encryption failed" : "AES decryption failed");
    if (input.size() <= kDirectAesLimit) {
        // The table-based cipher: no provider set-up, but several times slower per byte than EVP's (which uses the
        // processor's AES instructions), so only short inputs such as request paths and parameters take it.
        AES_KEY schedule;
        if ((encrypt ? AES_set_encrypt_key(key.data(), 128, &schedule)
                     : AES_set_decrypt_key(key.data(), 128, &schedule)) != 0)
            return failed;
        unsigned char chain[16];
        std::memcpy(chain, iv.data(), sizeof chain);
        std::string out(input.size(), '\0');
        AES_cbc_encrypt(input.data(), reinterpret_cast<unsigned char*>(out.data()), input.size(), &schedule, chain,
                        encrypt ? AES_ENCRYPT : AES_DECRYPT);
        OPENSSL_cleanse(&schedule, sizeof schedule);
        return Bytes(std::move(out));
    }
    CipherContext ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_CipherInit_ex(ctx.get(), aes128CbcAlgorithm(), nullptr, key.data(), iv.data(), encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) {
        ERR_clear_error();
        return failed;
    }
    std::string out(input.size() + 16, '\0');
    auto* outBytes = reinterpret_cast<unsigned char*>(out.data());
    int written = 0;
    int finalWritten = 0;
    if (EVP_CipherUpdate(ctx.get(), outBytes, &written, input.data(), static_cast<int>(input.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), outBytes + written, &finalWritten) != 1) {
        ERR_clear_error();
        return failed;
    }
    out.resize(static_cast<std::size_t>(written + finalWritten));
    return Bytes(std::move(out));
}

}  // namespace

// ---- Digests ----

Bytes md5(std::string_view data) {
    unsigned char out[MD5_DIGEST_LENGTH];
    MD5(bytesOf(data), data.size(), out);
    return Bytes(out, sizeof out);
}

Bytes sha1(std::string_view data) {
    unsigned char out[SHA_DIGEST_LENGTH];
    SHA1(bytesOf(data), data.size(), out);
    return Bytes(out, sizeof out);
}

std::string md5Hex(std::string_view data, HexCase letterCase) { return hexEncode(md5(data), letterCase); }

std::string sha1Hex(std::string_view data, HexCase letterCase) { return hexEncode(sha1(data), letterCase); }

// ---- AES ----

Result<Bytes> aes128CbcEncrypt(const Bytes& key, const Bytes& iv, const Bytes& plain) {
    return aes128Cbc(true, key, iv, plain);
}

Result<Bytes> aes128CbcDecrypt(const Bytes& key, const Bytes& iv, const Bytes& cipher) {
    return aes128Cbc(false, key, iv, cipher);
}

// ---- RSA signatures ----

namespace {

PublicKey publicKeyOfCertificate(const Bytes& certificateDer) {
    if (certificateDer.empty()) return nullptr;
    const unsigned char* cursor = certificateDer.data();
    Certificate certificate(d2i_X509(nullptr, &cursor, static_cast<long>(certificateDer.size())));
    // The whole input must be one certificate, nothing trailing.
    if (!certificate || cursor != certificateDer.data() + certificateDer.size()) {
        ERR_clear_error();
        return nullptr;
    }
    PublicKey key(X509_get_pubkey(certificate.get()));
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
        ERR_clear_error();
        return nullptr;
    }
    return key;
}

PublicKey publicKeyOfPkcs1(const Bytes& rsaPublicKey) {
    if (rsaPublicKey.empty()) return nullptr;
    const unsigned char* cursor = rsaPublicKey.data();
    PublicKey key(d2i_PublicKey(EVP_PKEY_RSA, nullptr, &cursor, static_cast<long>(rsaPublicKey.size())));
    if (!key || cursor != rsaPublicKey.data() + rsaPublicKey.size()) {
        ERR_clear_error();
        return nullptr;
    }
    return key;
}

// Whether the signature matches, made with the key; an error when libcrypto could not make the check at all (no
// memory for its context, a set-up it refused), which says nothing about the signature. A wrong or malformed signature
// is a check made: libcrypto answers 0 for it.
Result<bool> checkWithKey(EVP_PKEY* key, std::string_view data, const Bytes& signature) {
    if (signature.empty()) return false;
    DigestContext ctx(EVP_MD_CTX_new());
    if (!ctx) return Error{kProcessErrorDomain, ENOMEM, "cannot check the signature: out of memory"};
    // RSA keys verify with PKCS#1 v1.5 padding (the DigestInfo form) unless told otherwise.
    const int made = EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha1(), nullptr, key) == 1
                         ? EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), bytesOf(data), data.size())
                         : -1;
    ERR_clear_error();
    if (made < 0) return cryptoError(CryptoError::CipherFailed, "cannot check the signature: libcrypto refused it");
    return made == 1;
}

bool verifyWithKey(EVP_PKEY* key, std::string_view data, const Bytes& signature) {
    if (!key) return false;
    const Result<bool> matches = checkWithKey(key, data, signature);
    return matches && *matches;
}

}  // namespace

Result<bool> checkRsaSha1Signature(const Bytes& certificateDer, std::string_view data, const Bytes& signature) {
    const PublicKey key = publicKeyOfCertificate(certificateDer);
    if (!key) return cryptoError(CryptoError::NoPublicKey, "the certificate does not parse or holds no RSA key");
    return checkWithKey(key.get(), data, signature);
}

bool verifyRsaSha1Signature(const Bytes& certificateDer, std::string_view data, const Bytes& signature) {
    return verifyWithKey(publicKeyOfCertificate(certificateDer).get(), data, signature);
}

bool verifyRsaSha1SignatureWithKey(const Bytes& rsaPublicKey, std::string_view data, const Bytes& signature) {
    return verifyWithKey(publicKeyOfPkcs1(rsaPublicKey).get(), data, signature);
}

std::optional<Bytes> rsaPublicKeyOfCertificate(const Bytes& certificateDer) {
    PublicKey key = publicKeyOfCertificate(certificateDer);
    if (!key) return std::nullopt;
    unsigned char* out = nullptr;
    const int size = i2d_PublicKey(key.get(), &out);
    if (size <= 0) {
        ERR_clear_error();
        return std::nullopt;
    }
    Bytes bytes(out, static_cast<std::size_t>(size));
    OPENSSL_free(out);
    return bytes;
}

bool isRsaPublicKey(const Bytes& rsaPublicKey) { return publicKeyOfPkcs1(rsaPublicKey) != nullptr; }

// ---- Randomness ----

Bytes randomBytes(std::size_t count) {
    std::string out(count, '\0');
    auto* p = reinterpret_cast<unsigned char*>(out.data());
    for (std::size_t done = 0; done < count;) {
        const int chunk = static_cast<int>(std::min<std::size_t>(count - done, 1 << 20));
        if (RAND_bytes(p + done, chunk) != 1) {
            // The generator could not be seeded from the kernel: carrying on would hand out predictable keys.
            logEvent("console", "libcrypto random generator failed");
            std::abort();
        }
        done += static_cast<std::size_t>(chunk);
    }
    return Bytes(std::move(out));
}

std::string uuidString() {
    // The kernel's random source serves a UUID without starting libcrypto's generator (whose first use costs a
    // launch milliseconds); libcrypto's stays the fallback where the call is missing.
    Bytes raw(std::string(16, '\0'));
    std::string& b = raw.str();
    std::size_t got = 0;
    while (got < b.size()) {
        const ssize_t n = ::getrandom(b.data() + got, b.size() - got, 0);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            raw = randomBytes(16);
            break;
        }
    }
    b[6] = static_cast<char>((static_cast<unsigned char>(b[6]) & 0x0F) | 0x40);  // version 4: random
    b[8] = static_cast<char>((static_cast<unsigned char>(b[8]) & 0x3F) | 0x80);  // variant 1 (RFC 4122)
    const std::string hex = hexEncode(raw, HexCase::Upper);
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20);
}

}  // namespace platform
