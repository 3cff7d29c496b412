/*
 * Enciphers and deciphers texts with a key cut once from the MD5 of the application key. Both
 * directions use the same key and vector, and either returns nothing when a step fails. One shared
 * cryptor is created on demand under a mutex.
 */
#include "share/client/ravazivu_cryptor.h"

#include "platform/core/text.h"
#include "platform/crypto/crypto.h"
#include "share/client/ravazivu_data.h"
#include "share/client/rz_base64.h"
#include "share/client/rz_utils.h"

#include <mutex>

namespace {

std::mutex gSharedMutex;
std::shared_ptr<RAVazivuCryptor> gShared;

const platform::Bytes& iv() {
    static const platform::Bytes bytes{std::string(RAVazivuCryptor::kIv)};
    return bytes;
}

}  // namespace

std::shared_ptr<RAVazivuCryptor> RAVazivuCryptor::sharedInstance() {
    std::lock_guard lock(gSharedMutex);
    if (!gShared) gShared = std::make_shared<RAVazivuCryptor>(RAVazivuData::appKey());
    return gShared;
}

// Callers that already hold the pointer keep the old cryptor and its key; this drops just the
// shared reference.
void RAVazivuCryptor::resetSharedInstanceForTesting() {
    std::lock_guard lock(gSharedMutex);
    gShared.reset();
}

RAVazivuCryptor::RAVazivuCryptor(std::string_view appKey) : aesKey_(RZUtils::md5Value(appKey).substr(0, 16)) {}

std::optional<std::string> RAVazivuCryptor::AES128Encrypt(std::string_view text) const {
    std::string padded(text);
    // A text of 5 bytes gets 11 zeros, and one of 16 bytes gets 16 more. AES128Decrypt() does not
    // strip them.
    padded.append(16 - padded.size() % 16, '\0');
    auto cipher = platform::aes128CbcEncrypt(platform::Bytes(aesKey_), iv(), platform::Bytes(std::move(padded)));
    if (!cipher) return std::nullopt;
    return RZUtils::base64EncodeData(*cipher);
}

std::optional<std::string> RAVazivuCryptor::AES128Decrypt(std::string_view base64Text) const {
    auto cipher = RAVazivuBase64::decodeBytes(base64Text.data(), base64Text.size());
    if (!cipher) return std::nullopt;
    auto plain = platform::aes128CbcDecrypt(platform::Bytes(aesKey_), iv(), *cipher);
    // CBC deciphering without a padding check yields bytes even for a wrong key, so the UTF-8 test
    // is what rejects most such results.
    if (!plain || !platform::isValidUtf8(plain->view())) return std::nullopt;
    return std::move(plain->str());
}
