/*
 * Implements the non-template factories and the dictionary form of the common content object. Each
 * factory makes a new shared object, moves its arguments in and returns it unchecked, so null
 * messages and empty texts pass through. Only objectWithDictionary looks at its input and can
 * return null; it hands what it has read to objectWithLayoutType, while toDictionary writes the
 * same four keys back.
 */
#include "JYApi/jy_api_object.h"

std::shared_ptr<JYApiCommonContentObject> JYApiCommonContentObject::objectWithLayoutType(
    std::uint32_t layoutType, std::optional<platform::Array> textArray, std::optional<platform::Array> pictureArray,
    std::optional<platform::Bytes> preview) {
    auto object = std::make_shared<JYApiCommonContentObject>();
    object->layoutType_ = layoutType;
    object->previewImageData_ = std::move(preview);
    object->textArray_ = std::move(textArray);
    object->pictureDataArray_ = std::move(pictureArray);
    return object;
}

std::shared_ptr<JYApiCommonContentObject> JYApiCommonContentObject::objectWithDictionary(
    const platform::Value& dictionary) {
    const platform::Dictionary* fields = dictionary.dictionaryIf();
    if (!fields) return nullptr;
    // A missing key and a value of another type both come back as unset, so the caller can't tell
    // them apart. The result is a separate optional, not a pointer into the dictionary.
    auto array = [&](const char* key) -> std::optional<platform::Array> {
        const platform::Value* value = fields->find(key);
        if (!value || !value->arrayIf()) return std::nullopt;
        return *value->arrayIf();
    };
    auto textArray = array("textArray");
    auto pictureArray = array("pictureArray");
    // One array is enough, and an empty array counts as present: an empty "textArray" alone still
    // gives an object.
    if (!textArray && !pictureArray) return nullptr;
    std::uint32_t layoutType = 0;
    if (const platform::Value* layout = fields->find("layoutType")) {
        // The signed reading is tried first, then the unsigned one, and both are cut to 32 bits:
        // -1 becomes 4294967295. A missing or non-integer value leaves 0.
        if (auto number = layout->intIf()) layoutType = static_cast<std::uint32_t>(*number);
        else if (auto unsignedNumber = layout->uintIf()) layoutType = static_cast<std::uint32_t>(*unsignedNumber);
    }
    std::optional<platform::Bytes> preview;
    // A preview of the wrong type is dropped without failing the whole object.
    if (const platform::Value* data = fields->find("previewimageData"); data && data->bytesIf()) {
        preview = *data->bytesIf();
    }
    return objectWithLayoutType(layoutType, std::move(textArray), std::move(pictureArray), std::move(preview));
}

platform::Dictionary JYApiCommonContentObject::toDictionary() const {
    platform::Dictionary dictionary;
    // With both arrays unset, neither array key is written, and objectWithDictionary returns null
    // for such a dictionary. Title, description and cflag are not written at all.
    if (textArray_) dictionary.set("textArray", *textArray_);
    if (pictureDataArray_) dictionary.set("pictureArray", *pictureDataArray_);
    // Written even when it is 0. Widening to signed 64 bits keeps the largest value, 4294967295,
    // positive.
    dictionary.set("layoutType", static_cast<std::int64_t>(layoutType_));
    if (previewImageData_) dictionary.set("previewimageData", *previewImageData_);
    return dictionary;
}

std::shared_ptr<JYApiMessage> JYApiMessage::messageWithObject(std::shared_ptr<JYApiObject> object,
                                                              std::uint32_t type) {
    auto message = std::make_shared<JYApiMessage>();
    message->object_ = std::move(object);
    message->type_ = type;
    return message;
}

std::shared_ptr<SendMessageToJYReq> SendMessageToJYReq::reqWithContent(std::shared_ptr<JYApiObject> message) {
    auto request = std::make_shared<SendMessageToJYReq>();
    request->message_ = std::move(message);
    return request;
}

std::shared_ptr<ShowMessageFromJYReq> ShowMessageFromJYReq::reqWithContent(std::shared_ptr<JYApiObject> message) {
    auto request = std::make_shared<ShowMessageFromJYReq>();
    request->message_ = std::move(message);
    return request;
}

std::shared_ptr<GetMessageFromJYResp> GetMessageFromJYResp::respWithContent(std::shared_ptr<JYApiObject> message) {
    // Only the content is filled in; result, error description and extend info stay empty until
    // their setters are called.
    auto response = std::make_shared<GetMessageFromJYResp>();
    response->message_ = std::move(message);
    return response;
}

std::shared_ptr<SendMessageToJYResp> SendMessageToJYResp::respWithResult(std::string result,
                                                                         std::string errorDescription,
                                                                         std::string extendInfo) {
    auto response = std::make_shared<SendMessageToJYResp>();
    response->setResult(std::move(result));
    response->setErrorDescription(std::move(errorDescription));
    response->setExtendInfo(std::move(extendInfo));
    return response;
}

std::shared_ptr<ShowMessageFromJYResp> ShowMessageFromJYResp::respWithResult(std::string result,
                                                                             std::string errorDescription) {
    // extendInfo is not a parameter here and stays empty, unlike in SendMessageToJYResp.
    auto response = std::make_shared<ShowMessageFromJYResp>();
    response->setResult(std::move(result));
    response->setErrorDescription(std::move(errorDescription));
    return response;
}
