#pragma once
// Messages that the JY app opens in the application:
//
//   <scheme>://request_from_jy/pick?...                 a get request (type 3, no content; needs a query)
//   <scheme>://request_from_jy/view?file_type=...&...   a show request (type 1); "title", "description", "url" and
//                                                       a text's "file_data" are Base64 of UTF-8 text; the bytes of
//                                                       other kinds lie on "com.kestrel.mjy.api.apiLargeData"
//   <scheme>://response_from_jy?error=...&error_description=...&error_extend_info=...   JY's answer (type 6)
//
// and the presence helpers of the online-status query.

#include "JYApi/jy_api_object.h"

#include "platform/core/value.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct JYApiURLDecoder {
    std::string scheme;
    std::string host;
    std::string path;
    // Raw key to raw value; a later duplicate replaces an earlier one.
    std::map<std::string, std::string> queryItem;

    // Nothing for text that is not an absolute URL.
    static std::optional<JYApiURLDecoder> decoderWithUrl(const std::string& url);
};

// The name (and pasteboard type) of the named pasteboard holding a share's large data.
inline constexpr const char* kJYApiLargeDataPasteboard = "com.kestrel.mjy.api.apiLargeData";

struct JYApiMessageAndUrlConverter {
    // The message of an incoming URL, or nullptr (no host, no query, unknown host or path).
    static std::shared_ptr<JYApiMessage> messageWithUrlNoClipboard(const std::string& url);
    // The content of a "/view" request; nullptr for a missing or unknown "file_type".
    static std::shared_ptr<JYApiObject> getObjectByUrl(const JYApiURLDecoder& decoder);
    // The large-data dictionary on its named pasteboard (empty when there is none).
    static platform::Dictionary largeData();
};

struct JYPresence {
    // The server address, "/getonline?Type=1&" and every JY number followed by ":".
    static std::string urlStringWithJYUinsArray(const std::string& server, const std::vector<std::string>& uins);
    // Pieces split at ";" (one piece: nothing); each piece but the last from its eleventh character on: "1" maps the
    // number at that position to "YES", "0" to "NO"; anything else, and pieces of ten characters or fewer, add nothing.
    static platform::Dictionary dictionaryWithReturnString(const std::string& reply, const std::vector<std::string>& uins);
};
