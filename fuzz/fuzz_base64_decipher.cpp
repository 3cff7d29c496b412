// Feeds arbitrary bytes to the share client's strict Base64 decoder and decipher. Decoded bytes must encode back to
// text that decodes to the same bytes; deciphering must never crash; enciphering valid UTF-8 must decipher to it
// followed by its zero fill.
#include "share/client/ravazivu_cryptor.h"
#include "share/client/rz_base64.h"
#include "share/client/rz_utils.h"

#include "platform/core/text.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const RAVazivuCryptor cryptor("9c41e07b2d6a58f3e1b0c7d4");
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto decoded = RAVazivuBase64::decodeBytes(data, size)) {
        auto again = RAVazivuBase64::decodeString(RZUtils::base64EncodeData(*decoded));
        if (!again || !(*again == *decoded)) __builtin_trap();
    }
    (void)cryptor.AES128Decrypt(text);
    if (platform::isValidUtf8(text)) {
        auto cipher = cryptor.AES128Encrypt(text);
        if (!cipher) __builtin_trap();
        auto plain = cryptor.AES128Decrypt(*cipher);
        if (!plain || plain->compare(0, text.size(), text) != 0 || plain->size() != (text.size() / 16 + 1) * 16) {
            __builtin_trap();
        }
    }
    return 0;
}
