#pragma once
// Messages that the JY app (or the JY share web page) opens in the application:
//
//   <scheme>://request_from_jy/pick?...                 a get request (type 3, no content; needs a query)
//   <scheme>://request_from_jy/view?file_type=...&...   a show request (type 1); "title", "description", "url" and
//                                                       a text's "file_data" are Base64 of UTF-8 text; the bytes of
//                                                       other kinds lie on "com.kestrel.mjy.api.apiLargeData"
//   <scheme>://response_from_jy?error=...&error_description=...&error_extend_info=...   JY's answer (type 6)
//   ...kestrel<app id>...<sign-in page host>...?#action=share&result=cancel|complete|...&response=<JSON>
//                                                       the share page's result (type 6); see JYShareWebPage
//   <any decodable URL>?NeedToGetData=true              the message archived on "com.kestrel.mjy.api.apiMessage"
//                                                       (read only by messageWithUrlUsedClipboard)
//
// and the presence helpers of the online-status query. The URL builders of the converter answer nothing: nothing
// in this system builds a URL from a message.

#include "JYApi/jy_api_object.h"

#include "platform/core/value.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using JYApiQueryItem = std::map<std::string, std::string>;

struct JYApiURLDecoder {
    std::string scheme;
    std::string host;
    std::string path;
    // Raw key to raw value; a later duplicate replaces an earlier one.
    JYApiQueryItem queryItem;

    // Nothing for text that is not an absolute URL.
    static std::optional<JYApiURLDecoder> decoderWithUrl(const std::string& url);
};

struct JYApiURLEncoder {
    // Nothing without a scheme; otherwise "<scheme>://<host><path>" and, with query items, "?" and "key=value"
    // pairs joined by "&" (values as they are, not escaped).
    static std::optional<std::string> urlWithScheme(const std::optional<std::string>& scheme, const std::string& host,
                                                    const std::string& path, const JYApiQueryItem& queryItem);
};

// The name (and pasteboard type) of the named pasteboard holding a share's large data.
inline constexpr const char* kJYApiLargeDataPasteboard = "com.kestrel.mjy.api.apiLargeData";

// The result of a share made on the JY share web page, which comes back as a URL of the application's JY-connect
// callback scheme ("kestrel" + the datastore's app id) naming the sign-in page server's host; its parameters follow
// the first "?#". Without a registered app id, or without a host, no URL is taken.
struct JYShareWebPage {
    // The host name of the sign-in page server (endpoint "openApiBase"); empty when the address has none.
    static std::string signInPageHost();
    static bool canHanleOpenUrlFromSafari(const std::optional<std::string>& url);
    // Type 6 with a JYApiResultObject for "action" "shareToJY" or "share": "result" "cancel" gives error "-4",
    // "complete" the "ret" and "msg" of the JSON "response", anything else "-5". Nothing otherwise.
    static std::shared_ptr<JYApiMessage> messageWithSafariUrl(const std::optional<std::string>& url);
    // A JSON object or array; nothing for no text or bad JSON.
    static std::optional<platform::Value> JSONValue(const std::optional<std::string>& text);
    static platform::Dictionary dictionaryByParseUrlFromSeparator(const std::string& text,
                                                                  const std::string& separator);
};

struct JYApiMessageAndUrlConverter {
    // The message of an incoming URL, or nullptr: a share-page result when the share page's check takes the URL;
    // else nothing for no host, no query, an unknown host or path.
    static std::shared_ptr<JYApiMessage> messageWithUrl(const std::string& url) { return messageWithUrlNoClipboard(url); }
    static std::shared_ptr<JYApiMessage> messageWithUrlNoClipboard(const std::string& url);
    // The share page's result as above; else, for a decodable URL whose "NeedToGetData" is exactly "true", the
    // message archived on "com.kestrel.mjy.api.apiMessage"; else nullptr.
    static std::shared_ptr<JYApiMessage> messageWithUrlUsedClipboard(const std::string& url);
    // Host "request_from_jy": path "/pick" type 3, "/view" type 1 with getObjectByUrl; else nullptr.
    static std::shared_ptr<JYApiMessage> messageWithRequestFromJY(const JYApiURLDecoder& decoder);
    // Host "response_from_jy": type 6 with the raw "error" and the Base64 texts of "error_description" and
    // "error_extend_info".
    static std::shared_ptr<JYApiMessage> messageWithResponseFromJY(const JYApiURLDecoder& decoder);
    // The content of a "/view" request; nullptr for a missing or unknown "file_type".
    static std::shared_ptr<JYApiObject> getObjectByUrl(const JYApiURLDecoder& decoder);
    // The large-data dictionary on its named pasteboard (empty when there is none).
    static platform::Dictionary largeData();
    // The text of an absolute URL; nothing for none.
    static std::optional<std::string> smartURLString(const std::optional<std::string>& url);

    // Query values for URLs to JY: Base64 of the UTF-8 text (of the URL's text, of the bytes) under the key; a
    // missing value or key writes nothing.
    static void setTitle(const std::optional<std::string>& title, const std::optional<std::string>& description,
                         const std::optional<std::string>& appName, JYApiQueryItem& queryItem);
    static void setTitle(const std::optional<std::string>& title, const std::optional<std::string>& description,
                         JYApiQueryItem& queryItem);
    static void setPreviewImageData(const std::optional<platform::Bytes>& data, JYApiQueryItem& queryItem);
    static void setString(const std::optional<std::string>& text, const std::optional<std::string>& key,
                          JYApiQueryItem& queryItem);
    static void setURL(const std::optional<std::string>& url, const std::optional<std::string>& key,
                       JYApiQueryItem& queryItem);

    // The URL builders: this system hands nothing to JY by URL (the script package does), so each answers nothing.
    static std::optional<std::string> urlWithMessage(const std::shared_ptr<JYApiMessage>&) { return std::nullopt; }
    static std::optional<std::string> urlWithTextObject(const std::shared_ptr<JYApiTextObject>&, std::uint32_t) {
        return std::nullopt;
    }
    static std::optional<std::string> urlWithExtendObject(const std::shared_ptr<JYApiExtendObject>&, std::uint32_t) {
        return std::nullopt;
    }
    static std::optional<std::string> urlWithImageObject(const std::shared_ptr<JYApiImageObject>&, std::uint32_t) {
        return std::nullopt;
    }
    static std::optional<std::string> urlWithURLObject(const std::shared_ptr<JYApiURLObject>&, std::uint32_t) {
        return std::nullopt;
    }
    static std::optional<std::string> urlWithCommonContentObject(const std::shared_ptr<JYApiCommonContentObject>&,
                                                                 std::uint32_t) {
        return std::nullopt;
    }
    static std::optional<std::string> urlWithPayObject(const std::shared_ptr<JYApiPayObject>&, std::uint32_t) {
        return std::nullopt;
    }
    static std::optional<std::string> urlWithWPAObject(const std::shared_ptr<JYApiWPAObject>&, std::uint32_t) {
        return std::nullopt;
    }
    static std::optional<std::string> urlWithQueryItem(const JYApiQueryItem&, std::uint32_t) { return std::nullopt; }
    static std::optional<std::string> urlWithQueryItemForPay(const JYApiQueryItem&, std::uint32_t) {
        return std::nullopt;
    }
    static std::optional<std::string> urlWithQueryItemForWPA(const JYApiQueryItem&, std::uint32_t) {
        return std::nullopt;
    }
};

// The message utility over the converter.
struct JYApiMessageUtil {
    static std::shared_ptr<JYApiMessage> messageWithURL(const std::string& url) {
        return JYApiMessageAndUrlConverter::messageWithUrl(url);
    }
    static std::optional<std::string> URLWithMessage(const std::shared_ptr<JYApiMessage>& message) {
        return JYApiMessageAndUrlConverter::urlWithMessage(message);
    }
};

struct JYPresence {
    // The server address, "/getonline?Type=1&" and every JY number followed by ":".
    static std::string urlStringWithJYUinsArray(const std::string& server, const std::vector<std::string>& uins);
    // Pieces split at ";" (one piece: nothing); each piece but the last from its eleventh character on: "1" maps the
    // number at that position to "YES", "0" to "NO"; anything else, and pieces of ten characters or fewer, add nothing.
    static platform::Dictionary dictionaryWithReturnString(const std::string& reply, const std::vector<std::string>& uins);
};
