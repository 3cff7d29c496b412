#pragma once
// Natter messages: a media message with its thumbnail and attached media object, and the send request that carries a
// message (or a text) to a Natter scene. NTApi::sendReq (nt_api.h) hands a request over.

#include "platform/core/value.h"
#include "platform/graphics/image.h"

#include <cstddef>
#include <memory>
#include <string>

// The largest thumbnail and image data a send carries.
inline constexpr std::size_t kNTMaxThumbDataSize = 32768;
inline constexpr std::size_t kNTMaxImageDataSize = 10485760;

// What a media message carries.
class NTMediaObject {
public:
    virtual ~NTMediaObject() = default;
    virtual std::string kind() const = 0;
};

class NTImageObject : public NTMediaObject {
public:
    static std::shared_ptr<NTImageObject> object() { return std::make_shared<NTImageObject>(); }
    std::string kind() const override { return "image"; }
    const platform::Bytes& imageData() const { return imageData_; }
    void setImageData(platform::Bytes data) { imageData_ = std::move(data); }

private:
    platform::Bytes imageData_;
};

class NTMediaMessage {
public:
    static std::shared_ptr<NTMediaMessage> message() { return std::make_shared<NTMediaMessage>(); }

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    const std::string& description() const { return description_; }
    void setDescription(std::string description) { description_ = std::move(description); }
    const platform::Bytes& thumbData() const { return thumbData_; }
    void setThumbData(platform::Bytes data) { thumbData_ = std::move(data); }
    // Stores the JPEG encoding of the image at quality 0.6; no image (or one that does not encode) changes nothing.
    void setThumbImage(const platform::ImagePtr& image);
    const std::shared_ptr<NTMediaObject>& mediaObject() const { return mediaObject_; }
    void setMediaObject(std::shared_ptr<NTMediaObject> object) { mediaObject_ = std::move(object); }

private:
    std::string title_;
    std::string description_;
    platform::Bytes thumbData_;
    std::shared_ptr<NTMediaObject> mediaObject_;
};

// A send request: a text (bText) or a media message, to scene 0 (chat), 1 (moments) or 2 (favourites).
class SendMessageToNTReq {
public:
    bool bText() const { return bText_; }
    void setBText(bool text) { bText_ = text; }
    const std::string& text() const { return text_; }
    void setText(std::string text) { text_ = std::move(text); }
    const std::shared_ptr<NTMediaMessage>& message() const { return message_; }
    void setMessage(std::shared_ptr<NTMediaMessage> message) { message_ = std::move(message); }
    int scene() const { return scene_; }
    void setScene(int scene) { scene_ = scene; }

private:
    bool bText_ = false;
    std::string text_;
    std::shared_ptr<NTMediaMessage> message_;
    int scene_ = 0;
};
