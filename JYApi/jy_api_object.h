/*
 * Keeps share data in memory as it travels between the app and JY. A caller usually builds a
 * content object with a static factory, then hands it by shared pointer to a message, request or
 * response; the holder doesn't copy it, so a later setter call on the content shows through each
 * holder. The virtual className and the exact-class test tell content classes apart behind a
 * JYApiObject pointer. Messages, requests and responses number their types separately, so equal
 * numbers in two of them mean different things. Nothing here locks, so an object changed on one
 * thread while used on another needs outside synchronization.
 */
#pragma once
// What a share to the JY app is made of: the content objects rooted at JYApiObject, the message record JYApiMessage
// (a message type plus one content object), the requests and responses exchanged with JY, and the advertising item
// JYApiAdItem. All are plain value holders; nothing is checked when a field is set.
//
// Factories that are inherited (text, extend, URL and its subclasses, pay, WPA) make an instance of the class they
// are called on: JYApiImageObject::objectWithData(...) gives a JYApiImageObject.
//
// Conventions: an empty string is an unset string, an empty URL text an unset URL; byte buffers and arrays that may be
// absent are optional.

#include "platform/core/value.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

using JYByteArray = std::vector<platform::Bytes>;

// Whether the object is exactly of class T, not of a subclass (the senders and decoders take exact classes only).
template <typename T, typename U>
bool isExactly(const U& object) {
    // typeid looks at the dynamic type only when U is polymorphic, as JYApiObject is. An image
    // object seen as a JYApiObject& matches JYApiImageObject but not its base JYApiExtendObject,
    // where a dynamic_cast would accept both.
    return typeid(object) == typeid(T);
}

// Root of the content classes. A new subclass has to override className, or it reports the name of
// its nearest base.
class JYApiObject {
public:
    // Being virtual, it also makes the hierarchy polymorphic, which isExactly needs to see the
    // real class through a base reference.
    virtual ~JYApiObject() = default;
    // The class's own name, as the archives and the share description write it.
    virtual std::string className() const { return "JYApiObject"; }

    // Returns a reference into the object: it ends with the object, and the next setTitle changes
    // the text behind it. The other getters that return references work the same way.
    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    const std::string& description() const { return description_; }
    void setDescription(std::string description) { description_ = std::move(description); }
    // Control flags passed on with the message (1: a Plaza share); 0 unless set. Never archived.
    std::uint64_t cflag() const { return cflag_; }
    // Replaces the whole value and doesn't add bits: setting 1 and then 4 leaves 4, so a caller
    // who wants both passes 5.
    void setCflag(std::uint64_t flags) { cflag_ = flags; }

private:
    std::string title_;
    std::string description_;
    std::uint64_t cflag_ = 0;
};

// Adds only the text body; title and description come from the base and are left empty by the
// factory.
class JYApiTextObject : public JYApiObject {
public:
    std::string className() const override { return "JYApiTextObject"; }
    // Self names the class to make and is not deduced from the class the call goes through:
    // without a template argument the result is a JYApiTextObject. Self needs a default
    // constructor and setText.
    template <typename Self = JYApiTextObject>
    static std::shared_ptr<Self> objectWithText(std::string text) {
        auto object = std::make_shared<Self>();
        object->setText(std::move(text));
        return object;
    }

    const std::string& text() const { return text_; }
    void setText(std::string text) { text_ = std::move(text); }

private:
    std::string text_;
};

// A file or image share.
class JYApiExtendObject : public JYApiObject {
public:
    std::string className() const override { return "JYApiExtendObject"; }

    template <typename Self = JYApiExtendObject>
    static std::shared_ptr<Self> objectWithData(platform::Bytes data, std::optional<platform::Bytes> previewImageData,
                                                std::string title, std::string description,
                                                std::optional<JYByteArray> imageDataArray = std::nullopt) {
        // The object is default-constructed and then filled through setters, so cflag keeps its
        // initial 0 and can be set afterwards.
        auto object = std::make_shared<Self>();
        // The parameter is a plain buffer, so data is always set after this call, even if it is
        // empty. It is unset only in an object built without the factory or after
        // setData(std::nullopt).
        object->setData(std::move(data));
        object->setPreviewImageData(std::move(previewImageData));
        object->setTitle(std::move(title));
        object->setDescription(std::move(description));
        // Leaving the argument out stores an unset array, which readers can tell from an array
        // with no entries.
        object->setImageDataArray(std::move(imageDataArray));
        return object;
    }

    const std::optional<platform::Bytes>& data() const { return data_; }
    void setData(std::optional<platform::Bytes> data) { data_ = std::move(data); }
    const std::optional<platform::Bytes>& previewImageData() const { return previewImageData_; }
    void setPreviewImageData(std::optional<platform::Bytes> data) { previewImageData_ = std::move(data); }
    const std::optional<JYByteArray>& imageDataArray() const { return imageDataArray_; }
    void setImageDataArray(std::optional<JYByteArray> array) { imageDataArray_ = std::move(array); }

private:
    std::optional<platform::Bytes> data_;
    std::optional<platform::Bytes> previewImageData_;
    std::optional<JYByteArray> imageDataArray_;
};

// An image share.
class JYApiImageObject : public JYApiExtendObject {
public:
    std::string className() const override { return "JYApiImageObject"; }
    // Hides the inherited template of the same name and fixes Self, so callers write no template
    // argument and get the image type back.
    static std::shared_ptr<JYApiImageObject> objectWithData(platform::Bytes data,
                                                            std::optional<platform::Bytes> previewImageData,
                                                            std::string title, std::string description,
                                                            std::optional<JYByteArray> imageDataArray = std::nullopt) {
        // The base class has to be named here, because an unqualified objectWithData would find
        // this non-template function instead of the inherited template.
        return JYApiExtendObject::objectWithData<JYApiImageObject>(std::move(data), std::move(previewImageData),
                                                                   std::move(title), std::move(description),
                                                                   std::move(imageDataArray));
    }
};

// JY's answer to a send or the app's answer to a show request.
class JYApiResultObject : public JYApiObject {
public:
    std::string className() const override { return "JYApiResultObject"; }
    const std::string& errorDescription() const { return errorDescription_; }
    void setErrorDescription(std::string text) { errorDescription_ = std::move(text); }
    // The result code as text.
    const std::string& error() const { return error_; }
    // Kept as the text given; no number is parsed, and errorDescription is not touched, so the two
    // have to be set together by the caller.
    void setError(std::string error) { error_ = std::move(error); }
    const std::string& extendInfo() const { return extendInfo_; }
    void setExtendInfo(std::string info) { extendInfo_ = std::move(info); }

private:
    std::string errorDescription_;
    std::string error_;
    std::string extendInfo_;
};

// A link share. targetContentType: 0 a plain link, 1 audio, 2 video, 3 news.
class JYApiURLObject : public JYApiObject {
public:
    std::string className() const override { return "JYApiURLObject"; }

    // Every URL factory: url and the fields given; the rest stays unset.
    struct Fields {
        // Named members let each factory below fill only what it has. A new field also needs a
        // line in objectWithFields, or its value is dropped there.
        std::string url;
        std::string title;
        std::string description;
        std::optional<platform::Bytes> previewImageData;
        std::string previewImageURL;
        std::optional<JYByteArray> imageDataArray;
        std::optional<std::vector<std::string>> imageUrlArray;
        // A factory that doesn't set this makes a plain link.
        std::int32_t targetContentType = 0;
    };
    // The one place where URL objects are filled; each objectWithURL overload ends here. Fields is
    // taken by value so that its strings and buffers can be moved on into the object.
    template <typename Self = JYApiURLObject>
    static std::shared_ptr<Self> objectWithFields(Fields fields) {
        auto object = std::make_shared<Self>();
        object->setUrl(std::move(fields.url));
        object->setTitle(std::move(fields.title));
        object->setDescription(std::move(fields.description));
        object->setPreviewImageData(std::move(fields.previewImageData));
        object->setPreviewImageURL(std::move(fields.previewImageURL));
        object->setImageDataArray(std::move(fields.imageDataArray));
        object->setImageUrlArray(std::move(fields.imageUrlArray));
        object->setTargetContentType(fields.targetContentType);
        return object;
    }
    // Sets the URL alone, so the content type is 0 whatever Self is:
    // objectWithURL<JYApiNewsObject>(url), called on JYApiURLObject, gives a news object with type
    // 0, not 3.
    template <typename Self = JYApiURLObject>
    static std::shared_ptr<Self> objectWithURL(std::string url) {
        Fields fields;
        fields.url = std::move(url);
        return objectWithFields<Self>(std::move(fields));
    }
    // objectWithURL:title:description:previewImageData:[imageDataArray:]targetContentType:
    template <typename Self = JYApiURLObject>
    static std::shared_ptr<Self> objectWithURL(std::string url, std::string title, std::string description,
                                               std::optional<platform::Bytes> previewImageData,
                                               std::optional<JYByteArray> imageDataArray,
                                               std::int32_t targetContentType) {
        // The fourth argument picks the overload: optional bytes lead here, a string to the next
        // one. previewImageURL and imageUrlArray stay unset on this path.
        Fields fields;
        fields.url = std::move(url);
        fields.title = std::move(title);
        fields.description = std::move(description);
        fields.previewImageData = std::move(previewImageData);
        fields.imageDataArray = std::move(imageDataArray);
        fields.targetContentType = targetContentType;
        return objectWithFields<Self>(std::move(fields));
    }
    // objectWithURL:title:description:previewImageURL:[imageUrlArray:]targetContentType:
    template <typename Self = JYApiURLObject>
    static std::shared_ptr<Self> objectWithURL(std::string url, std::string title, std::string description,
                                               std::string previewImageURL,
                                               std::optional<std::vector<std::string>> imageUrlArray,
                                               std::int32_t targetContentType) {
        // Counterpart for images given by address: they are only stored as text, and
        // previewImageData and imageDataArray stay unset.
        Fields fields;
        fields.url = std::move(url);
        fields.title = std::move(title);
        fields.description = std::move(description);
        fields.previewImageURL = std::move(previewImageURL);
        fields.imageUrlArray = std::move(imageUrlArray);
        fields.targetContentType = targetContentType;
        return objectWithFields<Self>(std::move(fields));
    }

    const std::string& url() const { return url_; }
    void setUrl(std::string url) { url_ = std::move(url); }
    const std::optional<platform::Bytes>& previewImageData() const { return previewImageData_; }
    void setPreviewImageData(std::optional<platform::Bytes> data) { previewImageData_ = std::move(data); }
    std::int32_t targetContentType() const { return targetContentType_; }
    // Accepts any number and overwrites what a typed factory has set, without changing the
    // object's class.
    void setTargetContentType(std::int32_t type) { targetContentType_ = type; }
    const std::string& previewImageURL() const { return previewImageURL_; }
    void setPreviewImageURL(std::string url) { previewImageURL_ = std::move(url); }
    const std::optional<JYByteArray>& imageDataArray() const { return imageDataArray_; }
    void setImageDataArray(std::optional<JYByteArray> array) { imageDataArray_ = std::move(array); }
    const std::optional<std::vector<std::string>>& imageUrlArray() const { return imageUrlArray_; }
    void setImageUrlArray(std::optional<std::vector<std::string>> array) { imageUrlArray_ = std::move(array); }

private:
    std::string url_;
    // Independent of previewImageURL_: setting one doesn't clear the other, so an object can carry
    // both forms of preview.
    std::optional<platform::Bytes> previewImageData_;
    std::int32_t targetContentType_ = 0;
    std::string previewImageURL_;
    std::optional<JYByteArray> imageDataArray_;
    std::optional<std::vector<std::string>> imageUrlArray_;
};

// The audio, video and news shares: URL objects whose factories fix the content type.
template <typename Self, std::int32_t kContentType>
class JYApiTypedURLObject : public JYApiURLObject {
public:
    // The number is applied by the factories, not by a constructor. A JYApiAudioObject made with
    // make_shared has targetContentType 0; one from its objectWithURL has 1.
    static constexpr std::int32_t kTargetContentType = kContentType;
    // Self is the derived class itself, so the result needs no cast. These two overloads hide the
    // inherited ones, so a call such as JYApiVideoObject::objectWithURL takes no content type and
    // can't disagree with the class.
    static std::shared_ptr<Self> objectWithURL(std::string url, std::string title, std::string description,
                                               std::optional<platform::Bytes> previewImageData,
                                               std::optional<JYByteArray> imageDataArray = std::nullopt) {
        // Naming JYApiURLObject is necessary: an unqualified name would find only the overloads of
        // this class, which are not templates. Passing kContentType as the sixth argument selects
        // the full base overload.
        return JYApiURLObject::objectWithURL<Self>(std::move(url), std::move(title), std::move(description),
                                                   std::move(previewImageData), std::move(imageDataArray),
                                                   kContentType);
    }
    // Chosen when the preview is a string; the optional last argument is then a list of image
    // addresses instead of a list of buffers.
    static std::shared_ptr<Self> objectWithURL(std::string url, std::string title, std::string description,
                                               std::string previewImageURL,
                                               std::optional<std::vector<std::string>> imageUrlArray = std::nullopt) {
        return JYApiURLObject::objectWithURL<Self>(std::move(url), std::move(title), std::move(description),
                                                   std::move(previewImageURL), std::move(imageUrlArray),
                                                   kContentType);
    }
};

// Passes itself as Self and 1 as the content type, so both inherited factories return a
// JYApiAudioObject marked as audio.
class JYApiAudioObject : public JYApiTypedURLObject<JYApiAudioObject, 1> {
public:
    std::string className() const override { return "JYApiAudioObject"; }
    // The audio stream; never archived.
    const std::string& flashURL() const { return flashURL_; }
    // No factory takes this address, so it is empty until set here after the object is made.
    void setFlashURL(std::string url) { flashURL_ = std::move(url); }

private:
    std::string flashURL_;
};

// Has its own flashURL, separate from the audio class's. The two share no base that declares it,
// so code that reads it needs the concrete class.
class JYApiVideoObject : public JYApiTypedURLObject<JYApiVideoObject, 2> {
public:
    std::string className() const override { return "JYApiVideoObject"; }
    // The video stream; never archived.
    const std::string& flashURL() const { return flashURL_; }
    void setFlashURL(std::string url) { flashURL_ = std::move(url); }

private:
    std::string flashURL_;
};

// Adds no data of its own; only its class name and content type 3 set it apart from a plain URL
// object.
class JYApiNewsObject : public JYApiTypedURLObject<JYApiNewsObject, 3> {
public:
    std::string className() const override { return "JYApiNewsObject"; }
};

// Carries an order number as text. It derives directly from JYApiObject, so it has no URL or
// preview fields.
class JYApiPayObject : public JYApiObject {
public:
    std::string className() const override { return "JYApiPayObject"; }
    template <typename Self = JYApiPayObject>
    static std::shared_ptr<Self> objectWithOrderNo(std::string orderNo) {
        // Only the order number is set; an empty one is accepted and can't be told from one that
        // was not set.
        auto object = std::make_shared<Self>();
        object->setOrderNo(std::move(orderNo));
        return object;
    }
    const std::string& OrderNo() const { return orderNo_; }
    void setOrderNo(std::string orderNo) { orderNo_ = std::move(orderNo); }

private:
    std::string orderNo_;
};

// Structured content: a layout type with texts and pictures.
class JYApiCommonContentObject : public JYApiObject {
public:
    std::string className() const override { return "JYApiCommonContentObject"; }
    // Stores what it is given, even with both arrays unset, which is looser than
    // objectWithDictionary below.
    static std::shared_ptr<JYApiCommonContentObject> objectWithLayoutType(std::uint32_t layoutType,
                                                                          std::optional<platform::Array> textArray,
                                                                          std::optional<platform::Array> pictureArray,
                                                                          std::optional<platform::Bytes> preview);
    // From the dictionary form; nil when neither array is present or the value is not a dictionary.
    static std::shared_ptr<JYApiCommonContentObject> objectWithDictionary(const platform::Value& dictionary);
    // "textArray", "pictureArray", "layoutType", "previewimageData"; a key whose value is unset is left out.
    platform::Dictionary toDictionary() const;

    std::uint32_t layoutType() const { return layoutType_; }
    void setLayoutType(std::uint32_t type) { layoutType_ = type; }
    const std::optional<platform::Bytes>& previewImageData() const { return previewImageData_; }
    void setPreviewImageData(std::optional<platform::Bytes> data) { previewImageData_ = std::move(data); }
    const std::optional<platform::Array>& textArray() const { return textArray_; }
    void setTextArray(std::optional<platform::Array> array) { textArray_ = std::move(array); }
    const std::optional<platform::Array>& pictureDataArray() const { return pictureDataArray_; }
    void setPictureDataArray(std::optional<platform::Array> array) { pictureDataArray_ = std::move(array); }

private:
    std::uint32_t layoutType_ = 0;
    // Its dictionary key is spelled "previewimageData", with a small i. Reader and writer use the
    // same spelling, and changing it in one alone would lose the preview.
    std::optional<platform::Bytes> previewImageData_;
    std::optional<platform::Array> textArray_;
    // Stored under the key "pictureArray", which differs from the member's name; the reader and
    // the writer have to keep agreeing on it.
    std::optional<platform::Array> pictureDataArray_;
};

// A JY number to chat with.
class JYApiWPAObject : public JYApiObject {
public:
    std::string className() const override { return "JYApiWPAObject"; }
    template <typename Self = JYApiWPAObject>
    static std::shared_ptr<Self> objectWithUin(std::string uin) {
        // The number is kept as text, so leading zeros survive, and nothing checks that it
        // consists of digits.
        auto object = std::make_shared<Self>();
        object->setUin(std::move(uin));
        return object;
    }
    const std::string& uin() const { return uin_; }
    void setUin(std::string uin) { uin_ = std::move(uin); }

private:
    std::string uin_;
};

// ---- Messages and ad items ----

// A message type plus one content object. Types: 1 show request from JY, 2 the answer to it, 3 get request from JY,
// 4 the answer to it, 5 content sent to JY, 6 JY's answer to a send, 7 content sent to Plaza through JY.
class JYApiMessage {
public:
    // The default of 5 belongs to this factory only. A message built with make_shared has type 0,
    // which is none of the listed types, until setType is called.
    static std::shared_ptr<JYApiMessage> messageWithObject(std::shared_ptr<JYApiObject> object,
                                                           std::uint32_t type = 5);

    const std::shared_ptr<JYApiObject>& object() const { return object_; }
    // Shares ownership of the content and accepts null, so readers have to test object() before
    // they use it. The type is left alone, so a message reused for another purpose needs setType
    // too.
    void setObject(std::shared_ptr<JYApiObject> object) { object_ = std::move(object); }
    std::uint32_t type() const { return type_; }
    void setType(std::uint32_t type) { type_ = type; }
    // The mark of a message that a JY task has resent (never archived).
    void setAssociatedTask(const void* task) { associatedTask_ = task != nullptr; }
    // Only the fact that a task was given is kept, not the pointer, so the answer stays valid
    // after the task is destroyed. setAssociatedTask(nullptr) clears the mark.
    bool isAssociatedWithTask() const { return associatedTask_; }

private:
    std::shared_ptr<JYApiObject> object_;
    std::uint32_t type_ = 0;
    bool associatedTask_ = false;
};

// Stands apart from the content classes: it doesn't derive from JYApiObject, so a JYApiMessage
// can't hold it, and it declares its own title and description.
class JYApiAdItem {
public:
    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    const std::string& description() const { return description_; }
    void setDescription(std::string description) { description_ = std::move(description); }
    const std::optional<platform::Bytes>& imageData() const { return imageData_; }
    void setImageData(std::optional<platform::Bytes> data) { imageData_ = std::move(data); }
    const std::string& target() const { return target_; }
    // The destination is stored as text and not parsed; an empty one means unset.
    void setTarget(std::string url) { target_ = std::move(url); }

private:
    std::string title_;
    std::string description_;
    std::optional<platform::Bytes> imageData_;
    std::string target_;
};

// ---- Requests and responses ----

class JYBaseReq {
public:
    // A bare request has type 0, the same number as GetMessageFromJYReq, so the number alone
    // doesn't prove the class.
    JYBaseReq() = default;
    virtual ~JYBaseReq() = default;
    std::int32_t type() const { return type_; }
    // Changes the number only. The object's class stays as it was, so code that casts by type
    // relies on nobody changing it after construction.
    void setType(std::int32_t type) { type_ = type; }

protected:
    // Protected, so only subclasses can fix their number at construction.
    explicit JYBaseReq(std::int32_t type) : type_(type) {}

private:
    std::int32_t type_ = 0;
};

// JY asks the app for content.
class GetMessageFromJYReq : public JYBaseReq {
public:
    // Requests count get 0, send 1, show 2, while responses count show 0, get 1, send 2. A
    // request's kType therefore can't be used to look up its response.
    static constexpr std::int32_t kType = 0;
    GetMessageFromJYReq() : JYBaseReq(kType) {}
    static std::shared_ptr<GetMessageFromJYReq> req() { return std::make_shared<GetMessageFromJYReq>(); }
};

// The app sends content to JY.
class SendMessageToJYReq : public JYBaseReq {
public:
    static constexpr std::int32_t kType = 1;
    // Setting the type in the constructor means that make_shared and reqWithContent give the same
    // number.
    SendMessageToJYReq() : JYBaseReq(kType) {}
    static std::shared_ptr<SendMessageToJYReq> reqWithContent(std::shared_ptr<JYApiObject> message);
    const std::shared_ptr<JYApiObject>& message() const { return message_; }
    void setMessage(std::shared_ptr<JYApiObject> message) { message_ = std::move(message); }

private:
    std::shared_ptr<JYApiObject> message_;
};

// JY asks the app to show content.
class ShowMessageFromJYReq : public JYBaseReq {
public:
    static constexpr std::int32_t kType = 2;
    ShowMessageFromJYReq() : JYBaseReq(kType) {}
    static std::shared_ptr<ShowMessageFromJYReq> reqWithContent(std::shared_ptr<JYApiObject> message);
    // Null when the request was built without content or given null.
    const std::shared_ptr<JYApiObject>& message() const { return message_; }
    void setMessage(std::shared_ptr<JYApiObject> message) { message_ = std::move(message); }

private:
    std::shared_ptr<JYApiObject> message_;
};

// Common part of the answers. The result is text, and an empty one means unset; nothing here
// interprets it as success or failure.
class JYBaseResp {
public:
    JYBaseResp() = default;
    virtual ~JYBaseResp() = default;
    const std::string& result() const { return result_; }
    void setResult(std::string result) { result_ = std::move(result); }
    const std::string& errorDescription() const { return errorDescription_; }
    void setErrorDescription(std::string text) { errorDescription_ = std::move(text); }
    std::int32_t type() const { return type_; }
    void setType(std::int32_t type) { type_ = type; }
    const std::string& extendInfo() const { return extendInfo_; }
    void setExtendInfo(std::string info) { extendInfo_ = std::move(info); }

protected:
    explicit JYBaseResp(std::int32_t type) : type_(type) {}

private:
    std::string result_;
    std::string errorDescription_;
    // ShowMessageFromJYResp passes no type of its own and relies on this 0; another initial value
    // would change its type.
    std::int32_t type_ = 0;
    std::string extendInfo_;
};

// The app's answer to a get request.
class GetMessageFromJYResp : public JYBaseResp {
public:
    static constexpr std::int32_t kType = 1;
    // Fixes only the type; the message stays null until respWithContent or setMessage supplies
    // one.
    GetMessageFromJYResp() : JYBaseResp(kType) {}
    static std::shared_ptr<GetMessageFromJYResp> respWithContent(std::shared_ptr<JYApiObject> message);
    const std::shared_ptr<JYApiObject>& message() const { return message_; }
    void setMessage(std::shared_ptr<JYApiObject> message) { message_ = std::move(message); }

private:
    std::shared_ptr<JYApiObject> message_;
};

// JY's answer to a send.
class SendMessageToJYResp : public JYBaseResp {
public:
    static constexpr std::int32_t kType = 2;
    SendMessageToJYResp() : JYBaseResp(kType) {}
    // Takes no content object: the answer to a send consists of the three texts alone.
    static std::shared_ptr<SendMessageToJYResp> respWithResult(std::string result, std::string errorDescription,
                                                               std::string extendInfo);
};

// The app's answer to a show request (type 0, the initial value).
class ShowMessageFromJYResp : public JYBaseResp {
public:
    static std::shared_ptr<ShowMessageFromJYResp> respWithResult(std::string result, std::string errorDescription);
};
