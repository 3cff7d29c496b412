#pragma once
// The objects of the Natter exchange: the requests and responses that travel between the application and the Natter
// app, the media message with its seven media-object classes, the flat media message, and the authorisation record.
//
// All classes are plain value holders: every field can be read and set without checks; the limits of the exchange
// apply only when a message is converted into the wire dictionary (AppCommunicateData, app_communicate_data.h).
// Absent is not empty: every text and byte field is a std::optional, and "" or empty bytes count as present. Text
// lengths are counted in UTF-16 code units wherever a limit applies.

#include "platform/core/value.h"
#include "platform/graphics/image.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

using NTText = std::optional<std::string>;
using NTBytes = std::optional<platform::Bytes>;

// The largest thumbnail and file data a send carries (the full table of limits is in app_communicate_data.h).
inline constexpr std::size_t kNTMaxThumbDataSize = 32768;
inline constexpr std::size_t kNTMaxImageDataSize = 10485760;

// ---- requests and responses ----

class BaseReq {
public:
    virtual ~BaseReq() = default;
    std::int32_t type() const { return type_; }
    void setType(std::int32_t type) { type_ = type; }
    // A short class name for logs.
    virtual std::string kind() const = 0;

private:
    std::int32_t type_ = 0;
};

class BaseResp {
public:
    virtual ~BaseResp() = default;
    // Travels as "result".
    std::int32_t errCode() const { return errCode_; }
    void setErrCode(std::int32_t code) { errCode_ = code; }
    const NTText& errStr() const { return errStr_; }
    void setErrStr(NTText text) { errStr_ = std::move(text); }
    std::int32_t type() const { return type_; }
    void setType(std::int32_t type) { type_ = type; }
    virtual std::string kind() const = 0;

private:
    std::int32_t errCode_ = 0;
    NTText errStr_;
    std::int32_t type_ = 0;
};

class NTMediaMessage;

// A send request: a text (bText YES) or a media message (bText NO), to scene 0 (a chat) or 1 (the timeline).
class SendMessageToNTReq : public BaseReq {
public:
    std::string kind() const override { return "SendMessageToNTReq"; }
    bool bText() const { return bText_; }
    void setBText(bool text) { bText_ = text; }
    const NTText& text() const { return text_; }
    void setText(NTText text) { text_ = std::move(text); }
    const std::shared_ptr<NTMediaMessage>& message() const { return message_; }
    void setMessage(std::shared_ptr<NTMediaMessage> message) { message_ = std::move(message); }
    std::int32_t scene() const { return scene_; }
    void setScene(std::int32_t scene) { scene_ = scene; }

private:
    bool bText_ = false;
    NTText text_;
    std::shared_ptr<NTMediaMessage> message_;
    std::int32_t scene_ = 0;
};

class SendMessageToNTResp : public BaseResp {
public:
    std::string kind() const override { return "SendMessageToNTResp"; }
};

// Natter asks the application for content.
class GetMessageFromNTReq : public BaseReq {
public:
    std::string kind() const override { return "GetMessageFromNTReq"; }
};

// The application's content answer to a GetMessageFromNTReq.
class GetMessageFromNTResp : public BaseResp {
public:
    std::string kind() const override { return "GetMessageFromNTResp"; }
    bool bText() const { return bText_; }
    void setBText(bool text) { bText_ = text; }
    const NTText& text() const { return text_; }
    void setText(NTText text) { text_ = std::move(text); }
    const std::shared_ptr<NTMediaMessage>& message() const { return message_; }
    void setMessage(std::shared_ptr<NTMediaMessage> message) { message_ = std::move(message); }

private:
    bool bText_ = false;
    NTText text_;
    std::shared_ptr<NTMediaMessage> message_;
};

// Natter asks the application to show a message.
class ShowMessageFromNTReq : public BaseReq {
public:
    std::string kind() const override { return "ShowMessageFromNTReq"; }
    const std::shared_ptr<NTMediaMessage>& message() const { return message_; }
    void setMessage(std::shared_ptr<NTMediaMessage> message) { message_ = std::move(message); }

private:
    std::shared_ptr<NTMediaMessage> message_;
};

class ShowMessageFromNTResp : public BaseResp {
public:
    std::string kind() const override { return "ShowMessageFromNTResp"; }
};

// Natter launched the application.
class LaunchFromNTReq : public BaseReq {
public:
    std::string kind() const override { return "LaunchFromNTReq"; }
};

// ---- media objects ----
// The object type (2 to 8) follows from the class; each class's first URL is its main URL.

class NTMediaObject {
public:
    virtual ~NTMediaObject() = default;
    // A short name for logs ("image", "music", ...).
    virtual std::string kind() const = 0;
};

// Type 2. imageUrl travels as "mediaUrl", imageData as the file data.
class NTImageObject : public NTMediaObject {
public:
    static std::shared_ptr<NTImageObject> object() { return std::make_shared<NTImageObject>(); }
    std::string kind() const override { return "image"; }
    const NTBytes& imageData() const { return imageData_; }
    void setImageData(NTBytes data) { imageData_ = std::move(data); }
    const NTText& imageUrl() const { return imageUrl_; }
    void setImageUrl(NTText url) { imageUrl_ = std::move(url); }

private:
    NTBytes imageData_;
    NTText imageUrl_;
};

// Type 3: "mediaUrl", "mediaLowBandUrl", "mediaDataUrl", "mediaLowBandDataUrl" in that order.
class NTMusicObject : public NTMediaObject {
public:
    static std::shared_ptr<NTMusicObject> object() { return std::make_shared<NTMusicObject>(); }
    std::string kind() const override { return "music"; }
    const NTText& musicUrl() const { return musicUrl_; }
    void setMusicUrl(NTText url) { musicUrl_ = std::move(url); }
    const NTText& musicLowBandUrl() const { return musicLowBandUrl_; }
    void setMusicLowBandUrl(NTText url) { musicLowBandUrl_ = std::move(url); }
    const NTText& musicDataUrl() const { return musicDataUrl_; }
    void setMusicDataUrl(NTText url) { musicDataUrl_ = std::move(url); }
    const NTText& musicLowBandDataUrl() const { return musicLowBandDataUrl_; }
    void setMusicLowBandDataUrl(NTText url) { musicLowBandDataUrl_ = std::move(url); }

private:
    NTText musicUrl_, musicLowBandUrl_, musicDataUrl_, musicLowBandDataUrl_;
};

// Type 4: "mediaUrl", "mediaLowBandUrl".
class NTVideoObject : public NTMediaObject {
public:
    static std::shared_ptr<NTVideoObject> object() { return std::make_shared<NTVideoObject>(); }
    std::string kind() const override { return "video"; }
    const NTText& videoUrl() const { return videoUrl_; }
    void setVideoUrl(NTText url) { videoUrl_ = std::move(url); }
    const NTText& videoLowBandUrl() const { return videoLowBandUrl_; }
    void setVideoLowBandUrl(NTText url) { videoLowBandUrl_ = std::move(url); }

private:
    NTText videoUrl_, videoLowBandUrl_;
};

// Type 5: "mediaUrl".
class NTWebpageObject : public NTMediaObject {
public:
    static std::shared_ptr<NTWebpageObject> object() { return std::make_shared<NTWebpageObject>(); }
    std::string kind() const override { return "webpage"; }
    const NTText& webpageUrl() const { return webpageUrl_; }
    void setWebpageUrl(NTText url) { webpageUrl_ = std::move(url); }

private:
    NTText webpageUrl_;
};

// Type 6: fileExtension as "fileExt", fileData as the file data.
class NTFileObject : public NTMediaObject {
public:
    static std::shared_ptr<NTFileObject> object() { return std::make_shared<NTFileObject>(); }
    std::string kind() const override { return "file"; }
    const NTText& fileExtension() const { return fileExtension_; }
    void setFileExtension(NTText extension) { fileExtension_ = std::move(extension); }
    const NTBytes& fileData() const { return fileData_; }
    void setFileData(NTBytes data) { fileData_ = std::move(data); }

private:
    NTText fileExtension_;
    NTBytes fileData_;
};

// Type 7: url as "mediaUrl", extInfo as "extInfo", fileData as the file data.
class NTAppExtendObject : public NTMediaObject {
public:
    static std::shared_ptr<NTAppExtendObject> object() { return std::make_shared<NTAppExtendObject>(); }
    std::string kind() const override { return "app-extension"; }
    const NTText& extInfo() const { return extInfo_; }
    void setExtInfo(NTText info) { extInfo_ = std::move(info); }
    const NTBytes& fileData() const { return fileData_; }
    void setFileData(NTBytes data) { fileData_ = std::move(data); }
    const NTText& url() const { return url_; }
    void setUrl(NTText url) { url_ = std::move(url); }

private:
    NTText extInfo_;
    NTBytes fileData_;
    NTText url_;
};

// Type 8: emoticonData as the file data.
class NTEmoticonObject : public NTMediaObject {
public:
    static std::shared_ptr<NTEmoticonObject> object() { return std::make_shared<NTEmoticonObject>(); }
    std::string kind() const override { return "emoticon"; }
    const NTBytes& emoticonData() const { return emoticonData_; }
    void setEmoticonData(NTBytes data) { emoticonData_ = std::move(data); }

private:
    NTBytes emoticonData_;
};

// ---- messages ----

class NTMediaMessage {
public:
    static std::shared_ptr<NTMediaMessage> message() { return std::make_shared<NTMediaMessage>(); }

    const NTText& title() const { return title_; }
    void setTitle(NTText title) { title_ = std::move(title); }
    const NTText& description() const { return description_; }
    void setDescription(NTText description) { description_ = std::move(description); }
    // A JPEG thumbnail.
    const NTBytes& thumbData() const { return thumbData_; }
    void setThumbData(NTBytes data) { thumbData_ = std::move(data); }
    // Stores the JPEG encoding of the image at quality 0.6; no image (or one that does not encode) changes nothing.
    void setThumbImage(const platform::ImagePtr& image);
    const NTText& mediaTagName() const { return mediaTagName_; }
    void setMediaTagName(NTText name) { mediaTagName_ = std::move(name); }
    const std::shared_ptr<NTMediaObject>& mediaObject() const { return mediaObject_; }
    void setMediaObject(std::shared_ptr<NTMediaObject> object) { mediaObject_ = std::move(object); }

private:
    NTText title_;
    NTText description_;
    NTBytes thumbData_;
    NTText mediaTagName_;
    std::shared_ptr<NTMediaObject> mediaObject_;
};

// The flat form of a media message.
class NTMediaInternalMessage {
public:
    static std::shared_ptr<NTMediaInternalMessage> message() { return std::make_shared<NTMediaInternalMessage>(); }

    NTText title;
    NTText description;
    NTBytes thumbData;
    NTText mediaTagName;
    std::uint32_t objectType = 0;
    NTText extInfo;
    NTText fileExt;
    NTBytes fileData;
    NTText mediaUrl;
    NTText mediaLowBandUrl;
    NTText mediaDataUrl;
    NTText mediaLowBandDataUrl;
};

// An authorisation request of the Natter app (command 1030).
class NTAuthInternal {
public:
    NTText scope;
    NTText state;
};
