/*
 * Turns an incoming URL into a JYApiMessage, and holds the query encoders and the online-status
 * text helpers beside it. Both entry points first ask JYShareWebPage whether the URL is a
 * share-page result. Otherwise JYApiURLDecoder splits it, and either its host and path choose how
 * the message is built or the message comes from JYApiDatastore. Short texts travel in the query
 * as Base64, while larger content lies on a named pasteboard, which must still hold the share's
 * data when the URL is handled.
 */
#include "JYApi/jy_api_incoming.h"

#include "JYApi/jy_api_datastore.h"
#include "JYApi/jy_open_api_utility.h"
#include "JYApi/url_query.h"

#include "sdk_common/json_codec.h"

#include "platform/core/format.h"
#include "platform/core/text.h"
#include "platform/foundation/endpoints.h"
#include "platform/plist/keyed_archive.h"
#include "platform/system/pasteboard.h"
#include "platform/web/web_url.h"

namespace {

// A missing key and a value that does not decode both come back as an empty string, so callers
// cannot tell the two apart.
std::string base64Text(const JYApiURLDecoder& decoder, const std::string& key) {
    auto value = decoder.queryItem.find(key);
    if (value == decoder.queryItem.end()) return {};
    return JYOpenApiUtility::UTF8StringWithBase64String(value->second).value_or("");
}

// Nothing for a missing key or a value of another type, so a caller can still tell absent bytes
// from present but empty ones.
std::optional<platform::Bytes> bytesOf(const platform::Dictionary& dictionary, const char* key) {
    const platform::Value* value = dictionary.find(key);
    if (!value || !value->bytesIf()) return std::nullopt;
    return *value->bytesIf();
}

}  // namespace

std::optional<JYApiURLDecoder> JYApiURLDecoder::decoderWithUrl(const std::string& url) {
    auto parts = parseAppURL(url);
    if (!parts) return std::nullopt;
    JYApiURLDecoder decoder{parts->scheme, parts->host, parts->path, {}};
    // The values are moved out, so parts->query must not be read after this loop.
    for (auto& [key, value] : parts->query) decoder.queryItem[key] = std::move(value);
    return decoder;
}

// Each failure on the way (no pasteboard, no data, an archive that does not open, a value that is
// no dictionary) gives the same empty dictionary. Callers can look up keys without a check and
// simply find them missing.
platform::Dictionary JYApiMessageAndUrlConverter::largeData() {
    auto pasteboard = platform::Pasteboard::withName(kJYApiLargeDataPasteboard, false);
    if (!pasteboard) return {};
    auto data = pasteboard->dataForPasteboardType(kJYApiLargeDataPasteboard);
    if (!data) return {};
    auto value = platform::unarchiveValue(data->view());
    if (!value || !value->dictionaryIf()) return {};
    return *value->dictionaryIf();
}

std::shared_ptr<JYApiObject> JYApiMessageAndUrlConverter::getObjectByUrl(const JYApiURLDecoder& decoder) {
    auto type = decoder.queryItem.find("file_type");
    if (type == decoder.queryItem.end()) return nullptr;
    const std::string& kind = type->second;
    std::string title = base64Text(decoder, "title");
    std::string description = base64Text(decoder, "description");
    std::string url = base64Text(decoder, "url");
    // A text carries its content in the query, so it returns before the pasteboard is read.
    if (kind == "text") {
        auto text = JYApiTextObject::objectWithText(base64Text(decoder, "file_data"));
        text->setTitle(std::move(title));
        text->setDescription(std::move(description));
        return text;
    }
    // This kind takes the whole pasteboard dictionary as its content; the title, description and
    // url decoded above are not used for it.
    if (kind == "common") return JYApiCommonContentObject::objectWithDictionary(platform::Value(largeData()));
    const platform::Dictionary data = largeData();
    const auto preview = bytesOf(data, "previewimagedata");
    if (kind == "img" || kind == "image" || kind == "file") {
        // Here "file_data" is raw bytes from the pasteboard dictionary, unlike the Base64 query
        // item of the same name that a text uses.
        const auto file = bytesOf(data, "file_data");
        if (kind == "file") {
            // Missing file bytes become empty bytes, so an object is still made, while a missing
            // preview stays nothing.
            return JYApiExtendObject::objectWithData(file.value_or(platform::Bytes()), preview, std::move(title),
                                                     std::move(description));
        }
        return JYApiImageObject::objectWithData(file.value_or(platform::Bytes()), preview, std::move(title),
                                                std::move(description));
    }
    if (kind == "audio") return JYApiAudioObject::objectWithURL(url, title, description, preview);
    if (kind == "video") return JYApiVideoObject::objectWithURL(url, title, description, preview);
    if (kind == "news") return JYApiNewsObject::objectWithURL(url, title, description, preview);
    if (kind == "url") return JYApiURLObject::objectWithURL(url, title, description, preview, std::nullopt, 0);
    return nullptr;
}

std::shared_ptr<JYApiMessage> JYApiMessageAndUrlConverter::messageWithRequestFromJY(const JYApiURLDecoder& decoder) {
    if (decoder.path == "/pick") return JYApiMessage::messageWithObject(nullptr, 3);
    // The result of getObjectByUrl is passed on unchecked, so a missing or unknown "file_type"
    // reaches messageWithObject as a null object, just as "/pick" passes one on purpose.
    if (decoder.path == "/view") return JYApiMessage::messageWithObject(getObjectByUrl(decoder), 1);
    return nullptr;
}

std::shared_ptr<JYApiMessage> JYApiMessageAndUrlConverter::messageWithResponseFromJY(const JYApiURLDecoder& decoder) {
    auto result = std::make_shared<JYApiResultObject>();
    // The code is taken as it stands in the query, and without the item setError is not called.
    // The two texts below are set in either case, to an empty string when their items are missing.
    if (auto error = decoder.queryItem.find("error"); error != decoder.queryItem.end()) result->setError(error->second);
    result->setErrorDescription(base64Text(decoder, "error_description"));
    result->setExtendInfo(base64Text(decoder, "error_extend_info"));
    return JYApiMessage::messageWithObject(result, 6);
}

std::shared_ptr<JYApiMessage> JYApiMessageAndUrlConverter::messageWithUrlNoClipboard(const std::string& url) {
    // The share page's check comes first because its URLs are recognised by their text, not by the
    // hosts compared below.
    if (JYShareWebPage::canHanleOpenUrlFromSafari(url)) return JYShareWebPage::messageWithSafariUrl(url);
    auto decoder = JYApiURLDecoder::decoderWithUrl(url);
    if (!decoder || decoder->host.empty() || decoder->queryItem.empty()) return nullptr;
    // Whatever the method's name says, a "/view" request of a kind other than text reads the
    // large-data pasteboard through getObjectByUrl.
    if (decoder->host == "request_from_jy") return messageWithRequestFromJY(*decoder);
    if (decoder->host == "response_from_jy") return messageWithResponseFromJY(*decoder);
    return nullptr;
}

std::shared_ptr<JYApiMessage> JYApiMessageAndUrlConverter::messageWithUrlUsedClipboard(const std::string& url) {
    if (JYShareWebPage::canHanleOpenUrlFromSafari(url)) return JYShareWebPage::messageWithSafariUrl(url);
    auto decoder = JYApiURLDecoder::decoderWithUrl(url);
    if (!decoder) return nullptr;
    auto need = decoder->queryItem.find("NeedToGetData");
    // The comparison is exact, so "True" or "1" gives nullptr. Host and path play no part here.
    if (need == decoder->queryItem.end() || need->second != "true") return nullptr;
    return JYApiDatastore::instance().getApiMessage();
}

std::optional<std::string> JYApiMessageAndUrlConverter::smartURLString(const std::optional<std::string>& url) {
    // Only the presence of a scheme is checked; the text is handed back unchanged, not in a
    // normalised form.
    if (!url || platform::web::parseURL(*url).scheme.empty()) return std::nullopt;
    return *url;
}

void JYApiMessageAndUrlConverter::setString(const std::optional<std::string>& text,
                                            const std::optional<std::string>& key, JYApiQueryItem& queryItem) {
    if (!text || !key) return;
    queryItem[*key] = JYOpenApiUtility::base64EncodedStringWithUTF8String(*text);
}

void JYApiMessageAndUrlConverter::setURL(const std::optional<std::string>& url, const std::optional<std::string>& key,
                                         JYApiQueryItem& queryItem) {
    // A URL without a scheme becomes nothing here, which setString skips, so an earlier value
    // under the key stays.
    setString(smartURLString(url), key, queryItem);
}

void JYApiMessageAndUrlConverter::setTitle(const std::optional<std::string>& title,
                                           const std::optional<std::string>& description,
                                           const std::optional<std::string>& appName, JYApiQueryItem& queryItem) {
    setTitle(title, description, queryItem);
    setString(appName, "thirdAppDisplayName", queryItem);
}

void JYApiMessageAndUrlConverter::setTitle(const std::optional<std::string>& title,
                                           const std::optional<std::string>& description, JYApiQueryItem& queryItem) {
    setString(title, "title", queryItem);
    setString(description, "description", queryItem);
}

void JYApiMessageAndUrlConverter::setPreviewImageData(const std::optional<platform::Bytes>& data,
                                                      JYApiQueryItem& queryItem) {
    if (data) queryItem["previewimageData"] = JYOpenApiUtility::base64EncodedStringWithData(*data);
}

std::optional<std::string> JYApiURLEncoder::urlWithScheme(const std::optional<std::string>& scheme,
                                                          const std::string& host, const std::string& path,
                                                          const JYApiQueryItem& queryItem) {
    if (!scheme) return std::nullopt;
    std::string url = *scheme + "://" + host + path;
    if (!queryItem.empty()) {
        url += "?";
        // The map is ordered by key, so the pairs come out sorted, whatever order they were set
        // in: b=2 and a=1 give "?a=1&b=2&" before the last "&" is dropped.
        for (const auto& [key, value] : queryItem) url += key + "=" + value + "&";
        // This must stay inside the branch: without query items it would cut the last character of
        // the path or host.
        url.pop_back();
    }
    return url;
}

// ---- the share page's result ----

std::string JYShareWebPage::signInPageHost() {
    return platform::web::urlHost(
        platform::endpointAddress("openApiBase"));
}

bool JYShareWebPage::canHanleOpenUrlFromSafari(const std::optional<std::string>& url) {
    if (!url) return false;
    const std::string& appId = JYApiDatastore::instance().appId();
    // An empty app id has to be refused first, since the search would otherwise be for "kestrel"
    // alone.
    if (appId.empty() || url->find("kestrel" + appId) == std::string::npos) return false;
    const std::string host = signInPageHost();
    // The empty test is needed because find with an empty string succeeds at position 0, so an
    // address without a host would match any URL.
    return !host.empty() && url->find(host) != std::string::npos;
}

std::optional<platform::Value> JYShareWebPage::JSONValue(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    sdk::JsonParser parser("org.tollenvik.JSON.ErrorDomain");
    return parser.objectWithString(*text);
}

platform::Dictionary JYShareWebPage::dictionaryByParseUrlFromSeparator(const std::string& text,
                                                                        const std::string& separator) {
    return parametersAfterSeparator(text, separator);
}

std::shared_ptr<JYApiMessage> JYShareWebPage::messageWithSafariUrl(const std::optional<std::string>& url) {
    // This check also covers a missing url, which makes the dereference on the next line valid.
    if (!canHanleOpenUrlFromSafari(url)) return nullptr;
    const platform::Dictionary parameters = dictionaryByParseUrlFromSeparator(*url, "?#");
    const platform::Value& action = parameters.get("action");
    if (action != platform::Value("shareToJY") && action != platform::Value("share")) return nullptr;
    auto result = std::make_shared<JYApiResultObject>();
    const platform::Value& outcome = parameters.get("result");
    if (outcome == platform::Value("cancel")) {
        result->setError("-4");
        result->setErrorDescription("the user give up the current operation");
    } else if (outcome == platform::Value("complete")) {
        const auto* text = parameters.get("response").stringIf();
        // A "response" that is missing or not a string goes on as nothing, which leaves fields
        // null and the error "(null)".
        const auto response = JSONValue(text ? std::optional<std::string>(*text) : std::nullopt);
        // fields points into response, so response must outlive it. A JSON array also gives null
        // here.
        const platform::Dictionary* fields = response ? response->dictionaryIf() : nullptr;
        // The code as "%@" writes it: a missing one reads "(null)".
        result->setError(fields ? platform::describe(fields->get("ret")) : std::string("(null)"));
        // A missing or null "msg" leaves the description unset; a string is used as it is, and
        // another type is written out by describe.
        if (fields && !fields->get("msg").isNull()) {
            const auto* message = fields->get("msg").stringIf();
            result->setErrorDescription(message ? *message : platform::describe(fields->get("msg")));
        }
    } else {
        // A missing "result" lands here too, along with values other than the two above.
        result->setError("-5");
        result->setErrorDescription("unknown error");
    }
    return JYApiMessage::messageWithObject(result, 6);
}

std::string JYPresence::urlStringWithJYUinsArray(const std::string& server, const std::vector<std::string>& uins) {
    std::string url = server + "/getonline?Type=1&";
    // The last number keeps its ":" as well: "12" and "34" give "...Type=1&12:34:".
    for (const auto& uin : uins) url += uin + ":";
    return url;
}

platform::Dictionary JYPresence::dictionaryWithReturnString(const std::string& reply,
                                                            const std::vector<std::string>& uins) {
    platform::Dictionary result;
    const std::vector<std::string> pieces = platform::split(reply, ";");
    if (pieces.size() <= 1) return result;
    // The last piece is not read, so a state counts only when a ";" follows it. With the numbers
    // "12" and "34", "aaaaaaaaaa1;bbbbbbbbbb0;" gives "12" YES and "34" NO; without the final ";"
    // only "12" is set.
    for (std::size_t i = 0; i + 1 < pieces.size() && i < uins.size(); ++i) {
        // A skipped piece still advances i, which keeps later pieces paired with their own
        // numbers. The length test also keeps substr(10) from yielding an empty state or throwing
        // on a shorter piece.
        if (pieces[i].size() <= 10) continue;
        const std::string state = pieces[i].substr(10);
        if (state == "1") result.set(uins[i], "YES");
        if (state == "0") result.set(uins[i], "NO");
    }
    return result;
}
