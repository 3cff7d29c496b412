#include "JYApi/jy_api_incoming.h"

#include "JYApi/jy_open_api_utility.h"
#include "JYApi/url_query.h"

#include "platform/core/text.h"
#include "platform/plist/keyed_archive.h"
#include "platform/system/pasteboard.h"

namespace {

std::string base64Text(const JYApiURLDecoder& decoder, const std::string& key) {
    auto value = decoder.queryItem.find(key);
    if (value == decoder.queryItem.end()) return {};
    return JYOpenApiUtility::UTF8StringWithBase64String(value->second).value_or("");
}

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
    for (auto& [key, value] : parts->query) decoder.queryItem[key] = std::move(value);
    return decoder;
}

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
    if (kind == "text") {
        auto text = JYApiTextObject::objectWithText(base64Text(decoder, "file_data"));
        text->setTitle(std::move(title));
        text->setDescription(std::move(description));
        return text;
    }
    if (kind == "common") return JYApiCommonContentObject::objectWithDictionary(platform::Value(largeData()));
    const platform::Dictionary data = largeData();
    const auto preview = bytesOf(data, "previewimagedata");
    if (kind == "img" || kind == "image" || kind == "file") {
        const auto file = bytesOf(data, "file_data");
        if (kind == "file") {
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

std::shared_ptr<JYApiMessage> JYApiMessageAndUrlConverter::messageWithUrlNoClipboard(const std::string& url) {
    auto decoder = JYApiURLDecoder::decoderWithUrl(url);
    if (!decoder || decoder->host.empty() || decoder->queryItem.empty()) return nullptr;
    if (decoder->host == "request_from_jy") {
        if (decoder->path == "/pick") return JYApiMessage::messageWithObject(nullptr, 3);
        if (decoder->path == "/view") return JYApiMessage::messageWithObject(getObjectByUrl(*decoder), 1);
        return nullptr;
    }
    if (decoder->host == "response_from_jy") {
        auto result = std::make_shared<JYApiResultObject>();
        if (auto error = decoder->queryItem.find("error"); error != decoder->queryItem.end()) {
            result->setError(error->second);
        }
        result->setErrorDescription(base64Text(*decoder, "error_description"));
        result->setExtendInfo(base64Text(*decoder, "error_extend_info"));
        return JYApiMessage::messageWithObject(result, 6);
    }
    return nullptr;
}

std::string JYPresence::urlStringWithJYUinsArray(const std::string& server, const std::vector<std::string>& uins) {
    std::string url = server + "/getonline?Type=1&";
    for (const auto& uin : uins) url += uin + ":";
    return url;
}

platform::Dictionary JYPresence::dictionaryWithReturnString(const std::string& reply,
                                                            const std::vector<std::string>& uins) {
    platform::Dictionary result;
    const std::vector<std::string> pieces = platform::split(reply, ";");
    if (pieces.size() <= 1) return result;
    for (std::size_t i = 0; i + 1 < pieces.size() && i < uins.size(); ++i) {
        if (pieces[i].size() <= 10) continue;
        const std::string state = pieces[i].substr(10);
        if (state == "1") result.set(uins[i], "YES");
        if (state == "0") result.set(uins[i], "NO");
    }
    return result;
}
