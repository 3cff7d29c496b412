// Feeds arbitrary text, as the JY app or the Plaza app could open it in the application, to the URL decoders: JY's
// requests and answers (with their Base64 values), the JY share page's results (an app id registered, the page
// server at its built-in address), the Plaza exchange's URL decoder, and the presence reply reader.
#include "JYApi/jy_api_datastore.h"
#include "JYApi/jy_api_incoming.h"
#include "JYApi/kestrel_api.h"

#include "platform/foundation/endpoints.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool registered = [] {
        JYApiDatastore::instance().setAppId("101947263");
        platform::setEndpointOverride("openApiBase", platform::findEndpoint("openApiBase")->builtIn);
        return true;
    }();
    (void)registered;
    const std::string text(reinterpret_cast<const char*>(data), size);
    (void)JYApiMessageAndUrlConverter::messageWithUrlNoClipboard(text);
    (void)KestrelUrlDecoder::decoderWithUrl(text);
    (void)JYPresence::dictionaryWithReturnString(text, {"1", "2", "3"});
    return 0;
}
