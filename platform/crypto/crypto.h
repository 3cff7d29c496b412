#pragma once
// Digests, the AES cipher, RSA signature checks, random bytes and UUIDs, over OpenSSL's libcrypto.

#include "platform/core/result.h"
#include "platform/core/text.h"
#include "platform/core/value.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Error domain of the calls below that can fail.
inline constexpr const char* kCryptoErrorDomain = "Crypto";
enum class CryptoError : std::int64_t {
    BadKey = 1,         // the key is not 16 bytes
    BadIv = 2,          // the initialisation vector is not 16 bytes
    BadLength = 3,      // the input is not a whole number of 16-byte blocks
    CipherFailed = 4,   // libcrypto refused the operation
    NoPublicKey = 5,    // the certificate does not parse, or holds no RSA key
};

// ---- Digests ----

Bytes md5(std::string_view data);  // 16 bytes
inline Bytes md5(const Bytes& data) { return md5(data.view()); }
Bytes sha1(std::string_view data);  // 20 bytes
inline Bytes sha1(const Bytes& data) { return sha1(data.view()); }

// The digest as hexadecimal text, two digits per byte.
std::string md5Hex(std::string_view data, HexCase letterCase = HexCase::Lower);
std::string sha1Hex(std::string_view data, HexCase letterCase = HexCase::Lower);

// ---- AES-128 in CBC mode, without padding ----

// The key and the initialisation vector are 16 bytes each. The input must be a whole number of 16-byte blocks (the
// empty input included): the cipher adds and removes no padding, callers pad themselves.
Result<Bytes> aes128CbcEncrypt(const Bytes& key, const Bytes& iv, const Bytes& plain);
Result<Bytes> aes128CbcDecrypt(const Bytes& key, const Bytes& iv, const Bytes& cipher);

// ---- RSA signatures ----

// Checks an RSASSA-PKCS1-v1_5 signature with SHA-1 over `data`, using the public key of a DER-encoded X.509
// certificate: true when it matches, false when it was checked and does not match (a wrong or malformed signature,
// an empty one included). An error when no check could be made, which says nothing about the signature: a
// certificate that does not parse or holds no RSA key (CryptoError::NoPublicKey), or libcrypto failing on its own
// (out of memory: domain "Process", ENOMEM; CryptoError::CipherFailed).
Result<bool> checkRsaSha1Signature(const Bytes& certificateDer, std::string_view data, const Bytes& signature);
// The same check answering only whether the signature matches: false on any failure.
bool verifyRsaSha1Signature(const Bytes& certificateDer, std::string_view data, const Bytes& signature);
// The same check with an RSA public key given as PKCS#1 RSAPublicKey DER bytes.
bool verifyRsaSha1SignatureWithKey(const Bytes& rsaPublicKey, std::string_view data, const Bytes& signature);
// The RSA public key of a DER-encoded X.509 certificate, as PKCS#1 RSAPublicKey DER bytes. Nothing when the
// certificate does not parse (or has bytes after it) or its key is not RSA. The certificate's validity is not checked.
std::optional<Bytes> rsaPublicKeyOfCertificate(const Bytes& certificateDer);
// True when the bytes are exactly one PKCS#1 RSAPublicKey (DER).
bool isRsaPublicKey(const Bytes& rsaPublicKey);

// ---- Randomness ----

// Bytes from the system's cryptographically secure generator.
Bytes randomBytes(std::size_t count);
// A new random (version 4) UUID as text: 36 characters, upper-case hexadecimal digits in groups 8-4-4-4-12 joined by
// hyphens.
std::string uuidString();

// ---- Process set-up ----

// Sets libcrypto up for this process without its clean-up at exit: that clean-up frees state that threads still
// running at exit may use, and it costs every run its time though the process is ending. Called before any other use
// of libcrypto (this file's own calls and libcurl's set-up do); later calls do nothing.
void prepareOpenSsl();

}  // namespace platform
