#pragma once
// The share-service cipher: AES-128 in CBC mode, carried as Base64 text.
//
// Key: the first 16 characters of the upper-case MD5 hex of the application key, taken as ASCII bytes, fixed when the
// cryptor is made (a later change of the application key does not change it). Initialisation vector: the ASCII text
// "hZ3.rp7/Ke+W519a" in both directions.
//
// Encipher: the UTF-8 bytes of the text, then 16 - (n mod 16) zero bytes (1 to 16: a whole block of zeros when the
// length is already a multiple of 16, so the empty text becomes one block), AES-CBC without further padding, RFC 4648
// Base64 with "=" padding. Decipher: strict Base64 decoding (RAVazivuBase64), AES-CBC, and the bytes read as UTF-8
// with the zero fill kept as NUL characters (the JSON parser stops at the first); nothing when the text is not valid
// Base64, not a whole number of blocks, or does not decipher to UTF-8.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

class RAVazivuCryptor {
public:
    static constexpr std::string_view kIv = "hZ3.rp7/Ke+W519a";

    // The process's cryptor, made on the first call (under a lock) with the application key
    // RAVazivuData::appKey() holds at that moment.
    static std::shared_ptr<RAVazivuCryptor> sharedInstance();
    // Drops the shared cryptor; the next sharedInstance() reads the key again (tests use it).
    static void resetSharedInstanceForTesting();

    // A cryptor for the application key (the share-decipher tool uses one of its own).
    explicit RAVazivuCryptor(std::string_view appKey);

    std::optional<std::string> AES128Encrypt(std::string_view text) const;
    std::optional<std::string> AES128Decrypt(std::string_view base64Text) const;

    // The 16 key bytes.
    const std::string& aesKey() const { return aesKey_; }

private:
    std::string aesKey_;
};
