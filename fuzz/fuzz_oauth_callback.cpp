// Feeds arbitrary query text to the sign-in callback (deciphered with the cryptor of the empty application key): deciphering (for "ud_get=" queries) and parsing must never
// crash, and every parsed key and value is a piece of the text between the separators.
#include "share/platforms/oauth_callback.h"


#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)ZAZOauthViewController::callbackPairs(text);
    for (const auto& [key, value] : ZAZOauthViewController::parseUrl(text)) {
        if (key.find('&') != std::string::npos || key.find('=') != std::string::npos) __builtin_trap();
        const std::string* v = value.stringIf();
        if (!v || v->find('&') != std::string::npos) __builtin_trap();
    }
    return 0;
}
