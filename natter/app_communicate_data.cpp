/*
 * Translates between Natter's request, response and message objects and the flat dictionary of
 * strings and bytes that travels between the apps. On the way out, ReqToData or RespToData picks
 * the command, initCommonField starts a fresh dictionary and the Make functions add the content; a
 * false return means no complete message was made. On the way in, the constructor takes over a
 * received dictionary, setFileData supplies the file bytes, and the reading methods then build
 * objects from both. LinkFields is the common form through which media objects pass in either
 * direction.
 */
#include "natter/app_communicate_data.h"

#include "natter/natter_api_util.h"
#include "platform/core/text.h"
#include "platform/graphics/image.h"

namespace {

using platform::Bytes;
using platform::Dictionary;

// The fields of a media object as the wire carries them (the media-object table of nt_message.h).
struct LinkFields {
    std::uint32_t objectType = 0;
    NTText mainUrl, lowBandUrl, dataUrl, lowBandDataUrl, extInfo, fileExt;
    NTBytes data;
};

// The class is tested in the order image, music, video, web page, file, app extension, emoticon.
std::optional<LinkFields> gatherLinkFields(const std::shared_ptr<NTMediaObject>& object) {
    // A null object fails each cast and ends in nullopt, as an unknown class does. Fields a class
    // does not have stay absent, so their keys are later left out.
    LinkFields f;
    if (auto image = std::dynamic_pointer_cast<NTImageObject>(object)) {
        f.objectType = 2;
        f.mainUrl = image->imageUrl();
        f.data = image->imageData();
    } else if (auto music = std::dynamic_pointer_cast<NTMusicObject>(object)) {
        f.objectType = 3;
        f.mainUrl = music->musicUrl();
        f.lowBandUrl = music->musicLowBandUrl();
        f.dataUrl = music->musicDataUrl();
        f.lowBandDataUrl = music->musicLowBandDataUrl();
    } else if (auto video = std::dynamic_pointer_cast<NTVideoObject>(object)) {
        f.objectType = 4;
        f.mainUrl = video->videoUrl();
        f.lowBandUrl = video->videoLowBandUrl();
    } else if (auto page = std::dynamic_pointer_cast<NTWebpageObject>(object)) {
        f.objectType = 5;
        f.mainUrl = page->webpageUrl();
    } else if (auto file = std::dynamic_pointer_cast<NTFileObject>(object)) {
        f.objectType = 6;
        f.fileExt = file->fileExtension();
        f.data = file->fileData();
    } else if (auto extension = std::dynamic_pointer_cast<NTAppExtendObject>(object)) {
        f.objectType = 7;
        f.mainUrl = extension->url();
        f.extInfo = extension->extInfo();
        f.data = extension->fileData();
    } else if (auto emoticon = std::dynamic_pointer_cast<NTEmoticonObject>(object)) {
        f.objectType = 8;
        f.data = emoticon->emoticonData();
    } else {
        return std::nullopt;
    }
    return f;
}

// The media object of a type (2 to 8) made from the wire's fields, the table read backwards; nullptr for others.
std::shared_ptr<NTMediaObject> makeMediaObject(const LinkFields& f) {
    switch (f.objectType) {
        case 2: {
            auto o = NTImageObject::object();
            o->setImageUrl(f.mainUrl);
            o->setImageData(f.data);
            return o;
        }
        case 3: {
            auto o = NTMusicObject::object();
            o->setMusicUrl(f.mainUrl);
            o->setMusicLowBandUrl(f.lowBandUrl);
            o->setMusicDataUrl(f.dataUrl);
            o->setMusicLowBandDataUrl(f.lowBandDataUrl);
            return o;
        }
        case 4: {
            auto o = NTVideoObject::object();
            o->setVideoUrl(f.mainUrl);
            o->setVideoLowBandUrl(f.lowBandUrl);
            return o;
        }
        case 5: {
            auto o = NTWebpageObject::object();
            o->setWebpageUrl(f.mainUrl);
            return o;
        }
        case 6: {
            auto o = NTFileObject::object();
            o->setFileExtension(f.fileExt);
            o->setFileData(f.data);
            return o;
        }
        case 7: {
            auto o = NTAppExtendObject::object();
            o->setUrl(f.mainUrl);
            o->setExtInfo(f.extInfo);
            o->setFileData(f.data);
            return o;
        }
        case 8: {
            auto o = NTEmoticonObject::object();
            o->setEmoticonData(f.data);
            return o;
        }
        default: return nullptr;
    }
}

// A present text longer than `limit` UTF-16 code units.
bool tooLong(const NTText& text, std::size_t limit) { return text && platform::utf16Length(*text) > limit; }
bool tooLarge(const NTBytes& bytes, std::size_t limit) { return bytes && bytes->size() > limit; }

}  // namespace

// ---- outgoing ----

void AppCommunicateData::set(const char* key, platform::Value value) {
    if (!propertList_) propertList_ = Dictionary{};
    propertList_->set(key, std::move(value));
}

void AppCommunicateData::setIfPresent(const char* key, const NTText& text) {
    // An absent text leaves no key behind, so the reader can tell it from an empty one: text()
    // gives nothing for the first and an empty string for the second.
    if (text) set(key, *text);
}

void AppCommunicateData::setIfPresent(const char* key, const NTBytes& bytes) {
    if (bytes) set(key, *bytes);
}

// Starts the dictionary over, so it has to run before the content is set; keys added earlier are
// lost. returnFromApp_, result_ and conversationAccount_ are read here and must have their values
// by then. Numbers go out as decimal strings, because text() skips other types on reading: result
// 0 is sent as "0", a true returnFromApp_ as "1".
void AppCommunicateData::initCommonField(std::uint32_t command) {
    command_ = command;
    propertList_ = Dictionary{};
    set("command", std::to_string(command));
    set("returnFromApp", returnFromApp_ ? "1" : "0");
    set("result", std::to_string(result_));
    setIfPresent("account", conversationAccount_);
    set("sdkver", kNatterSdkVersion);
}

bool AppCommunicateData::MakeCommand(std::uint32_t command) {
    initCommonField(command);
    return true;
}

bool AppCommunicateData::ReqToData(const std::shared_ptr<BaseReq>& request,
                                   const std::shared_ptr<NTMediaInternalMessage>& internalMessage) {
    if (auto send = std::dynamic_pointer_cast<SendMessageToNTReq>(request)) {
        bool made;
        // Each branch calls initCommonField first, since it replaces the dictionary; the scene is
        // added after the branches for the same reason.
        if (send->bText()) {
            initCommonField(kNTCommandTextMessage);
            made = MakeTextMessage(send->text());
        } else {
            initCommonField(kNTCommandMediaMessage);
            made = MakeMediaMessage(send->message());
        }
        set("scene", std::to_string(send->scene()));
        return made;
    }
    if (std::dynamic_pointer_cast<GetMessageFromNTReq>(request)) return MakeCommand(kNTCommandGetMessageReq);
    if (std::dynamic_pointer_cast<ShowMessageFromNTReq>(request)) {
        // This call creates the dictionary, so MakeMediaInternalMessage adds to it and does not
        // start its own.
        initCommonField(kNTCommandMediaMessage);
        (void)MakeMediaInternalMessage(internalMessage);
        return true;
    }
    if (std::dynamic_pointer_cast<LaunchFromNTReq>(request)) return MakeCommand(kNTCommandLaunchReq);
    return false;
}

// A response that carries content uses the same text and media commands as a send request; the
// other two are bare commands with the common fields only. When content is refused, false comes
// back although the common fields are already in the dictionary.
bool AppCommunicateData::RespToData(const std::shared_ptr<BaseResp>& response) {
    if (auto get = std::dynamic_pointer_cast<GetMessageFromNTResp>(response)) {
        if (get->bText()) {
            initCommonField(kNTCommandTextMessage);
            return MakeTextMessage(get->text());
        }
        initCommonField(kNTCommandMediaMessage);
        return MakeMediaMessage(get->message());
    }
    if (std::dynamic_pointer_cast<ShowMessageFromNTResp>(response)) return MakeCommand(kNTCommandShowMessageResp);
    if (std::dynamic_pointer_cast<SendMessageToNTResp>(response)) return MakeCommand(kNTCommandSendMessageResp2);
    return false;
}

// The text travels under "title", where textMessage reads it back. The limit counts UTF-16 units,
// so an emoji outside the basic plane takes two; text of exactly kNTMaxTextLength units is
// accepted.
bool AppCommunicateData::MakeTextMessage(const NTText& text) {
    if (!text || text->empty() || tooLong(text, kNTMaxTextLength)) return false;
    set("title", *text);
    return true;
}

// The checks on the message's own fields come before the first content key is set. The media
// object is checked last, in MakeLinkObject, so a refusal there leaves title and thumbnail keys in
// the dictionary and callers must go by the return value.
bool AppCommunicateData::MakeMediaMessage(const std::shared_ptr<NTMediaMessage>& message) {
    if (!message) return false;
    if (tooLong(message->title(), kNTMaxTitleLength)) return false;
    if (tooLong(message->description(), kNTMaxDescriptionLength)) return false;
    if (tooLarge(message->thumbData(), kNTMaxThumbDataSize)) return false;
    // A thumbnail is optional, but one that is present must decode as an image, not merely fit the
    // size.
    if (message->thumbData() && !platform::Image::decode(*message->thumbData())) return false;
    if (tooLong(message->mediaTagName(), kNTMaxTagNameLength)) return false;
    setIfPresent("title", message->title());
    setIfPresent("description", message->description());
    setIfPresent("thumbData", message->thumbData());
    setIfPresent("mediaTagName", message->mediaTagName());
    return MakeLinkObject(message->mediaObject());
}

bool AppCommunicateData::MakeLinkObject(const std::shared_ptr<NTMediaObject>& object) {
    auto fields = gatherLinkFields(object);
    if (!fields) return false;
    const LinkFields& f = *fields;
    // One of the main URL, the data and extInfo has to be present. A music object with only a
    // low-band URL fails here, and so does a file object with just an extension.
    if (!f.mainUrl && !f.data && !f.extInfo) return false;
    for (const NTText* url : {&f.mainUrl, &f.lowBandUrl, &f.dataUrl, &f.lowBandDataUrl})
        if (tooLong(*url, kNTMaxUrlLength)) return false;
    // kNTMaxImageDataSize bounds the bytes of each kind of object, so it limits files, app
    // extensions and emoticons as well as images.
    if (tooLong(f.extInfo, kNTMaxExtInfoLength) || tooLong(f.fileExt, kNTMaxFileExtLength) ||
        tooLarge(f.data, kNTMaxImageDataSize))
        return false;
    set("objectType", std::to_string(f.objectType));
    setIfPresent("mediaUrl", f.mainUrl);
    setIfPresent("mediaLowBandUrl", f.lowBandUrl);
    setIfPresent("mediaDataUrl", f.dataUrl);
    setIfPresent("mediaLowBandDataUrl", f.lowBandDataUrl);
    setIfPresent("extInfo", f.extInfo);
    setIfPresent("fileExt", f.fileExt);
    storeFileData(f.data);
    return true;
}

bool AppCommunicateData::MakeMediaInternalMessage(const std::shared_ptr<NTMediaInternalMessage>& message) {
    if (!message) return false;
    // Starts a dictionary only when there is none, so that common fields set by the caller
    // survive.
    if (!propertList_) initCommonField(kNTCommandMediaMessage);
    setIfPresent("title", message->title);
    setIfPresent("description", message->description);
    setIfPresent("thumbData", message->thumbData);
    set("objectType", std::to_string(message->objectType));
    setIfPresent("mediaTagName", message->mediaTagName);
    setIfPresent("mediaUrl", message->mediaUrl);
    setIfPresent("mediaLowBandUrl", message->mediaLowBandUrl);
    setIfPresent("mediaDataUrl", message->mediaDataUrl);
    setIfPresent("mediaLowBandDataUrl", message->mediaLowBandDataUrl);
    setIfPresent("extInfo", message->extInfo);
    setIfPresent("fileExt", message->fileExt);
    storeFileData(message->fileData);
    return true;
}

// Chooses where the bytes travel, and must agree with the route AppCommunicate takes on the same
// system: inside the dictionary from iOS 7 on, before that in fileData_ for the separate file
// pasteboard. On the older route an absent value also overwrites fileData_, so bytes from an
// earlier message do not linger.
void AppCommunicateData::storeFileData(const NTBytes& data) {
    if (NatterApiUtil::isiOS7plus()) {
        setIfPresent("fileData", data);
    } else {
        fileData_ = data;
    }
}

// ---- incoming ----

NTText AppCommunicateData::text(const char* key) const {
    if (!propertList_) return std::nullopt;
    const platform::Value* value = propertList_->find(key);
    if (!value || !value->isString()) return std::nullopt;
    return *value->stringIf();
}

NTBytes AppCommunicateData::bytes(const char* key) const {
    if (!propertList_) return std::nullopt;
    const platform::Value* value = propertList_->find(key);
    if (!value || !value->isBytes()) return std::nullopt;
    return *value->bytesIf();
}

// Takes over a received dictionary if it has a string "command"; otherwise propertList_ stays
// absent, and the message readers and authRequest return nothing. File bytes are not read here, so
// setFileData has to follow before the media content is read.
AppCommunicateData::AppCommunicateData(const platform::Dictionary& propertList) {
    const platform::Value* command = propertList.find("command");
    if (!command || !command->isString()) return;
    // Assigned before the lines below, since text() reads from propertList_ and not from the
    // parameter.
    propertList_ = propertList;
    command_ = static_cast<std::uint32_t>(platform::intValue(*command->stringIf()));
    conversationAccount_ = text("account");
    returnFromApp_ = text("returnFromApp") == std::optional<std::string>("1");
    openID_ = text("openID");
    sdkVer_ = text("sdkver");
    auto result = text("result");
    // A missing result reads as 0, which DataToResp passes on as the error code.
    result_ = result ? platform::intValue(*result) : 0;
    auto scene = text("scene");
    scene_ = scene ? platform::intValue(*scene) : 0;
}

std::shared_ptr<BaseReq> AppCommunicateData::DataToReq() const {
    switch (command_) {
        case kNTCommandLaunchReq: return std::make_shared<LaunchFromNTReq>();
        case kNTCommandGetMessageReq: return std::make_shared<GetMessageFromNTReq>();
        case kNTCommandMediaMessage: {
            auto message = mediaMessage();
            // A show request is made only for an app extension. A media message with, say, a web
            // page object gives nullptr here and is reached through mediaMessage.
            if (!message || !std::dynamic_pointer_cast<NTAppExtendObject>(message->mediaObject())) return nullptr;
            auto request = std::make_shared<ShowMessageFromNTReq>();
            request->setMessage(message);
            return request;
        }
        default: return nullptr;
    }
}

std::shared_ptr<BaseResp> AppCommunicateData::DataToResp() const {
    // Two command numbers are accepted as the answer to a send, though RespToData writes only the
    // second.
    if (command_ != kNTCommandSendMessageResp && command_ != kNTCommandSendMessageResp2) return nullptr;
    auto response = std::make_shared<SendMessageToNTResp>();
    response->setErrCode(result_);
    return response;
}

// Rebuilds the message from the wire keys by way of LinkFields, the reverse of MakeMediaMessage
// and MakeLinkObject. An objectType that is missing or outside 2 to 8 gives nullptr. For "5" with
// a mediaUrl the result holds an NTWebpageObject with that URL.
std::shared_ptr<NTMediaMessage> AppCommunicateData::mediaMessage() const {
    if (!propertList_ || command_ != kNTCommandMediaMessage) return nullptr;
    auto objectType = text("objectType");
    if (!objectType) return nullptr;
    LinkFields f;
    f.objectType = static_cast<std::uint32_t>(platform::intValue(*objectType));
    f.mainUrl = text("mediaUrl");
    f.lowBandUrl = text("mediaLowBandUrl");
    f.dataUrl = text("mediaDataUrl");
    f.lowBandDataUrl = text("mediaLowBandDataUrl");
    f.extInfo = text("extInfo");
    f.fileExt = text("fileExt");
    // Taken from the record's field, not the dictionary: both read paths in AppCommunicate place
    // the bytes there, whichever way they travelled.
    f.data = fileData_;
    auto object = makeMediaObject(f);
    if (!object) return nullptr;
    auto message = NTMediaMessage::message();
    message->setTitle(text("title"));
    message->setDescription(text("description"));
    message->setThumbData(bytes("thumbData"));
    message->setMediaTagName(text("mediaTagName"));
    message->setMediaObject(object);
    return message;
}

NTText AppCommunicateData::textMessage() const {
    if (!propertList_ || command_ != kNTCommandTextMessage) return std::nullopt;
    auto title = text("title");
    // The text sits under "title" but is held to the text limit, not the title limit. A missing
    // title passes the test and is returned as nothing.
    if (tooLong(title, kNTMaxTextLength)) return std::nullopt;
    return title;
}

// Reads the same keys as mediaMessage into a flat record and returns it only if every limit holds.
// The objectType is kept as received, so unlike mediaMessage this also lets through types
// makeMediaObject does not know.
std::shared_ptr<NTMediaInternalMessage> AppCommunicateData::mediaInternalMessage() const {
    if (!propertList_ || command_ != kNTCommandMediaMessage) return nullptr;
    auto objectType = text("objectType");
    if (!objectType) return nullptr;
    auto m = NTMediaInternalMessage::message();
    m->title = text("title");
    m->description = text("description");
    m->thumbData = bytes("thumbData");
    m->mediaTagName = text("mediaTagName");
    m->objectType = static_cast<std::uint32_t>(platform::intValue(*objectType));
    m->extInfo = text("extInfo");
    m->fileExt = text("fileExt");
    m->fileData = fileData_;
    m->mediaUrl = text("mediaUrl");
    m->mediaLowBandUrl = text("mediaLowBandUrl");
    m->mediaDataUrl = text("mediaDataUrl");
    m->mediaLowBandDataUrl = text("mediaLowBandDataUrl");
    if (tooLong(m->title, kNTMaxTitleLength) || tooLong(m->description, kNTMaxDescriptionLength) ||
        tooLarge(m->thumbData, kNTMaxThumbDataSize))
        return nullptr;
    // The same rule as in MakeLinkObject: low-band or data URLs alone are not enough.
    if (!m->mediaUrl && !m->fileData && !m->extInfo) return nullptr;
    if (tooLong(m->mediaTagName, kNTMaxTagNameLength) || tooLong(m->fileExt, kNTMaxFileExtLength)) return nullptr;
    for (const NTText* url : {&m->mediaUrl, &m->mediaLowBandUrl, &m->mediaDataUrl, &m->mediaLowBandDataUrl})
        if (tooLong(*url, kNTMaxUrlLength)) return nullptr;
    if (tooLong(m->extInfo, kNTMaxExtInfoLength) || tooLarge(m->fileData, kNTMaxImageDataSize)) return nullptr;
    return m;
}

std::shared_ptr<NTAuthInternal> AppCommunicateData::authRequest() const {
    if (!propertList_ || command_ != kNTCommandAuthRequest) return nullptr;
    auto auth = std::make_shared<NTAuthInternal>();
    auth->scope = text("scope");
    auth->state = text("state");
    // The scope is required and the state optional: tooLong answers false for an absent state, so
    // only one that is present can fail. Both share the scope's limit.
    if (!auth->scope || tooLong(auth->scope, kNTMaxScopeLength) || tooLong(auth->state, kNTMaxScopeLength))
        return nullptr;
    return auth;
}
