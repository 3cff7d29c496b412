// Feeds arbitrary bytes to the JY-connect reply parsing (UTF-8, else GB18030, then the Open API reply rules) and to
// the session's URL query splitters. A parsed reply must be a dictionary or an array; every text that comes out must
// be valid UTF-8.
#include "jyconnect/Common/kestrel_request.h"
#include "jyconnect/kestrel_oauth.h"

#include "platform/core/text.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void checkUtf8(const platform::Dictionary& d) {
    for (const auto& [k, v] : d) {
        if (!platform::isValidUtf8(k)) __builtin_trap();
        if (const auto* s = v.stringIf(); s && !platform::isValidUtf8(*s)) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const platform::Bytes bytes(data, size);
    if (auto text = KestrelRequest::replyText(bytes); text && !platform::isValidUtf8(*text)) __builtin_trap();
    KestrelError error;
    auto result = KestrelRequest::parseJsonResponse(bytes, &error);
    if (result && !result->isDictionary() && !result->isArray()) __builtin_trap();
    (void)KestrelRequest::parseJsonResponse(bytes, nullptr);

    const std::string text(reinterpret_cast<const char*>(data), size);
    checkUtf8(KestrelOAuth::parseURLParams(text));
    checkUtf8(KestrelOAuth::queryDictionaryFromURL(text));
    checkUtf8(KestrelOAuth::queryDictionaryFromURL("kestrel1://h/p?" + text));
    return 0;
}
