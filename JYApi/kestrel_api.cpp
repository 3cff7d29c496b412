/*
 * Exchanges requests and responses with other apps: the message travels as a keyed archive on the
 * general pasteboard, and a URL tells the receiver which pasteboard type to read. On the way in,
 * handleOpenURL has the URL checked and split, the archive taken off the pasteboard and decoded,
 * and a request passed to the delegate; a declined one is answered at once. On the way out,
 * sendRespMessageToKestrelApp validates and archives the response, puts it on the pasteboard and
 * opens the URL. Both directions need the archive classes registered first and share the root key
 * and the URL names below.
 */
#include "JYApi/kestrel_api.h"

#include "JYApi/jy_api_archive.h"
#include "JYApi/url_query.h"

#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/crypto/crypto.h"
#include "platform/foundation/bundle.h"
#include "platform/graphics/image.h"
#include "platform/system/pasteboard.h"
#include "platform/ui/application.h"

#include <algorithm>
#include <mutex>

using platform::Bytes;
using platform::KeyedArchiver;
using platform::KeyedUnarchiver;

namespace {

// These strings are matched exactly against the URL and Info.plist, so they must stay as spelled,
// including kHost, which lacks an "e" that kReqPath has. The same host serves requests and
// responses; only the path tells them apart.
constexpr const char* kIdentifierUrlName = "kestrelApiIdentifier";
constexpr const char* kHost = "kKestrlReqContent";
constexpr const char* kReqPath = "kKestrelReqContent";
constexpr const char* kRespPath = "kKestrelRespContent";
constexpr const char* kPlazaScheme = "kestrelapi.plaza.reqContent";
constexpr const char* kJYScheme = "kestrelapi.jy.reqContent";
constexpr const char* kRootKey = "object";
constexpr std::size_t kMaxArchiveLength = 10485760;

// Counts UTF-16 units, while dataWithin counts bytes. Both limits are inclusive, and absent data
// passes.
bool textWithin(const std::string& text) {
    return platform::utf16Length(text) <= KestrelBaseMessageObj::kMaxLength;
}

bool dataWithin(const std::optional<Bytes>& data, std::size_t limit = KestrelBaseMessageObj::kMaxLength) {
    return !data || data->size() <= limit;
}

bool decodesAsImage(const std::optional<Bytes>& data) { return data && platform::Image::decode(*data).ok(); }

// A missing number reads as 0 rather than failing the decode, so a record written without the
// field can still be read.
std::int32_t decodeInt32(KeyedUnarchiver& unarchiver, std::string_view key) {
    return static_cast<std::int32_t>(unarchiver.decodeInt(key).value_or(0));
}

bool schemeIsOurs(const std::string& scheme) {
    auto schemes = KestrelApiUtil::scheme(kIdentifierUrlName);
    return schemes && std::find(schemes->begin(), schemes->end(), scheme) != schemes->end();
}

// On iOS the system refuses such a query for a scheme the app does not list under
// LSApplicationQueriesSchemes, so a new scheme probed here needs an entry there too.
bool canOpen(const std::string& url) { return platform::Application::shared().canOpenURL(url); }

}  // namespace

// ---- Message records ----

bool KestrelBaseMessageObj::isVaild() const { return textWithin(sName_); }

// The key strings are the exchange format: each must match the one read in the decode functions,
// and changing one breaks reading of archives written with the old key. Subclasses call this first
// and add their own fields. Some keys differ from the member name, such as "description" for
// sDescription_.
void KestrelBaseMessageObj::encode(KeyedArchiver& archiver) const {
    archiver.encodeInt("nVersion", nVersion_);
    archiver.encodeString("sName", sName_);
    archiver.encodeValue("dictExpandInfo", platform::Value(dictExpandInfo_));
}

void KestrelBaseMessageObj::decodeBase(KeyedUnarchiver& unarchiver) {
    nVersion_ = decodeInt32(unarchiver, "nVersion");
    sName_ = unarchiver.decodeString("sName").value_or("");
    auto info = unarchiver.decodeValue("dictExpandInfo");
    // An entry that is missing or not a dictionary leaves dictExpandInfo_ as the new record had
    // it.
    if (info && info->dictionaryIf()) dictExpandInfo_ = *info->dictionaryIf();
}

std::shared_ptr<KestrelBaseMessageObj> KestrelBaseMessageObj::decode(KeyedUnarchiver& unarchiver) {
    auto record = std::make_shared<KestrelBaseMessageObj>();
    record->decodeBase(unarchiver);
    return record;
}

bool KestrelTextMessageObjV1::isVaild() const { return KestrelBaseMessageObj::isVaild() && textWithin(sText_); }

void KestrelTextMessageObjV1::encode(KeyedArchiver& archiver) const {
    KestrelBaseMessageObj::encode(archiver);
    archiver.encodeString("sText", sText_);
}

std::shared_ptr<KestrelTextMessageObjV1> KestrelTextMessageObjV1::decode(KeyedUnarchiver& unarchiver) {
    auto record = std::make_shared<KestrelTextMessageObjV1>();
    record->decodeBase(unarchiver);
    record->sText_ = unarchiver.decodeString("sText").value_or("");
    return record;
}

std::shared_ptr<KestrelImageMessageObjV1> KestrelImageMessageObjV1::initWithImageData(std::optional<Bytes> data) {
    auto record = std::make_shared<KestrelImageMessageObjV1>(0);
    record->dataImage_ = std::move(data);
    return record;
}

std::shared_ptr<KestrelImageMessageObjV1> KestrelImageMessageObjV1::initWithImageUrl(std::string url) {
    auto record = std::make_shared<KestrelImageMessageObjV1>(0);
    record->sUrl_ = std::move(url);
    return record;
}

// Size limits come first, so the costly image decode runs only on data already known to fit. Type
// 1 then needs a URL and type 2 needs bytes that decode as an image; other types pass on the
// limits alone. The full image has its own limit, kMaxImageLength, while the thumbnail uses the
// common one.
bool KestrelImageMessageObjV1::isVaild() const {
    if (!KestrelBaseMessageObj::isVaild() || !dataWithin(dataImage_, kMaxImageLength) || !textWithin(sUrl_) ||
        !dataWithin(dataThumbImage_) || !textWithin(sDescription_)) {
        return false;
    }
    if (nType_ == 1) return !sUrl_.empty();
    if (nType_ == 2) return decodesAsImage(dataImage_);
    return true;
}

void KestrelImageMessageObjV1::encode(KeyedArchiver& archiver) const {
    KestrelBaseMessageObj::encode(archiver);
    jyApiEncodeOptionalBytes(archiver, "dataImage", dataImage_);
    archiver.encodeString("sUrl", sUrl_);
    jyApiEncodeOptionalBytes(archiver, "dataThumbImage", dataThumbImage_);
    archiver.encodeString("description", sDescription_);
    archiver.encodeDouble("imageWidth", width_);
    archiver.encodeDouble("imageHeight", height_);
    archiver.encodeInt("nType", nType_);
}

std::shared_ptr<KestrelImageMessageObjV1> KestrelImageMessageObjV1::decode(KeyedUnarchiver& unarchiver) {
    auto record = std::make_shared<KestrelImageMessageObjV1>();
    record->decodeBase(unarchiver);
    record->dataImage_ = unarchiver.decodeBytes("dataImage");
    record->sUrl_ = unarchiver.decodeString("sUrl").value_or("");
    record->dataThumbImage_ = unarchiver.decodeBytes("dataThumbImage");
    record->sDescription_ = unarchiver.decodeString("description").value_or("");
    record->width_ = unarchiver.decodeDouble("imageWidth").value_or(0);
    record->height_ = unarchiver.decodeDouble("imageHeight").value_or(0);
    record->nType_ = decodeInt32(unarchiver, "nType");
    return record;
}

bool KestrelMediaMessageObj::isVaild() const {
    return KestrelBaseMessageObj::isVaild() && textWithin(sUrl_) && textWithin(sImagePreviewUrl_) &&
           dataWithin(dataImagePreview_) && textWithin(sDescription_);
}

// Audio passes no type, so its archive has no "nType" entry; video passes its own. decodeMedia
// therefore leaves "nType" alone and KestrelVideoMessageV1::decode reads it afterwards.
void KestrelMediaMessageObj::encodeMedia(KeyedArchiver& archiver, const std::optional<std::int32_t>& type) const {
    KestrelBaseMessageObj::encode(archiver);
    archiver.encodeString("sUrl", sUrl_);
    if (type) archiver.encodeInt("nType", *type);
    archiver.encodeString("sImagePreviewUrl", sImagePreviewUrl_);
    jyApiEncodeOptionalBytes(archiver, "dataImagePreview", dataImagePreview_);
    archiver.encodeString("description", sDescription_);
}

void KestrelMediaMessageObj::decodeMedia(KeyedUnarchiver& unarchiver) {
    decodeBase(unarchiver);
    sUrl_ = unarchiver.decodeString("sUrl").value_or("");
    sImagePreviewUrl_ = unarchiver.decodeString("sImagePreviewUrl").value_or("");
    dataImagePreview_ = unarchiver.decodeBytes("dataImagePreview");
    sDescription_ = unarchiver.decodeString("description").value_or("");
}

void KestrelAudioMessageObjV1::encode(KeyedArchiver& archiver) const { encodeMedia(archiver, std::nullopt); }

std::shared_ptr<KestrelAudioMessageObjV1> KestrelAudioMessageObjV1::decode(KeyedUnarchiver& unarchiver) {
    auto record = std::make_shared<KestrelAudioMessageObjV1>();
    record->decodeMedia(unarchiver);
    return record;
}

void KestrelVideoMessageV1::encode(KeyedArchiver& archiver) const { encodeMedia(archiver, nType_); }

std::shared_ptr<KestrelVideoMessageV1> KestrelVideoMessageV1::decode(KeyedUnarchiver& unarchiver) {
    auto record = std::make_shared<KestrelVideoMessageV1>();
    record->decodeMedia(unarchiver);
    record->nType_ = decodeInt32(unarchiver, "nType");
    return record;
}

// Keeps one content: bytes that decode as an image win and the video URL is dropped; otherwise the
// bytes are dropped and the URL is kept. Both halves are created either way, because isVaild
// refuses a record that lacks one.
std::shared_ptr<KestrelImageAndVideoMessageObjV1> KestrelImageAndVideoMessageObjV1::initWithMessage(
    const std::optional<Bytes>& data, const std::string& videoUrl) {
    auto record = std::make_shared<KestrelImageAndVideoMessageObjV1>();
    record->image_ = KestrelImageMessageObjV1::initWithImageData(std::nullopt);
    record->video_ = std::make_shared<KestrelVideoMessageV1>();
    if (decodesAsImage(data)) {
        record->image_->setDataImage(data);
    } else {
        record->video_->setSUrl(videoUrl);
    }
    return record;
}

// This and clearImageIfVideoUrl let the content set last win, so that image and video URL are not
// both sent. Bytes that do not decode as an image do not displace a URL. With one half still
// missing there is nothing to clear.
void KestrelImageAndVideoMessageObjV1::clearVideoUrlIfImage() {
    if (image_ && video_ && decodesAsImage(image_->dataImage())) video_->setSUrl("");
}

// Only the image bytes go; the image record and its own URL stay. An empty video URL clears
// nothing, so setVideoUrl("") leaves the image in place.
void KestrelImageAndVideoMessageObjV1::clearImageIfVideoUrl() {
    if (image_ && video_ && !video_->sUrl().empty()) image_->setDataImage(std::nullopt);
}

// The record is shared with the caller, not copied. A later setVideoUrl can therefore empty the
// bytes of an image the caller still holds, and changes the caller makes directly on the record
// bypass the clearing rule.
void KestrelImageAndVideoMessageObjV1::setObjImageMessage(std::shared_ptr<KestrelImageMessageObjV1> image) {
    image_ = std::move(image);
    clearVideoUrlIfImage();
}

void KestrelImageAndVideoMessageObjV1::setObjVideoMessage(std::shared_ptr<KestrelVideoMessageV1> video) {
    video_ = std::move(video);
    clearImageIfVideoUrl();
}

void KestrelImageAndVideoMessageObjV1::setDataImage(Bytes data) {
    if (!image_) image_ = KestrelImageMessageObjV1::initWithImageData(std::nullopt);
    image_->setDataImage(std::move(data));
    clearVideoUrlIfImage();
}

void KestrelImageAndVideoMessageObjV1::setVideoUrl(std::string url) {
    if (!video_) video_ = std::make_shared<KestrelVideoMessageV1>();
    video_->setSUrl(std::move(url));
    clearImageIfVideoUrl();
}

bool KestrelImageAndVideoMessageObjV1::isVaild() const {
    return KestrelBaseMessageObj::isVaild() && image_ && video_ && image_->isVaild() && video_->isVaild();
}

void KestrelImageAndVideoMessageObjV1::encode(KeyedArchiver& archiver) const {
    KestrelBaseMessageObj::encode(archiver);
    archiver.encodeObject("imageMessage", image_);
    archiver.encodeObject("videoMessage", video_);
}

std::shared_ptr<KestrelImageAndVideoMessageObjV1> KestrelImageAndVideoMessageObjV1::decode(
    KeyedUnarchiver& unarchiver) {
    // The halves are taken as archived, without applying the rule that image and video URL
    // displace each other.
    auto record = std::make_shared<KestrelImageAndVideoMessageObjV1>();
    record->decodeBase(unarchiver);
    record->image_ = unarchiver.decodeObject<KestrelImageMessageObjV1>("imageMessage");
    record->video_ = unarchiver.decodeObject<KestrelVideoMessageV1>("videoMessage");
    return record;
}

// ---- Request and response ----

void KestrelApiReq::encode(KeyedArchiver& archiver) const {
    archiver.encodeInt("nMessageType", nMessageType_);
    archiver.encodeInt("nPlatform", nPlatform_);
    archiver.encodeInt("nSdkVersion", nSdkVersion_);
    archiver.encodeInt("nSeq", nSeq_);
    archiver.encodeObjects("arrMessage", arrMessage_);
    archiver.encodeString("sAppID", sAppID_);
    archiver.encodeString("description", sDescription_);
}

std::shared_ptr<KestrelApiReq> KestrelApiReq::decode(KeyedUnarchiver& unarchiver) {
    auto request = std::make_shared<KestrelApiReq>();
    request->nMessageType_ = decodeInt32(unarchiver, "nMessageType");
    request->nPlatform_ = decodeInt32(unarchiver, "nPlatform");
    request->nSdkVersion_ = decodeInt32(unarchiver, "nSdkVersion");
    request->nSeq_ = decodeInt32(unarchiver, "nSeq");
    // Null entries are dropped, so a decoded request holds real records only; a missing list
    // leaves arrMessage_ empty.
    if (auto messages = unarchiver.decodeObjects<KestrelBaseMessageObj>("arrMessage")) {
        for (auto& message : *messages) {
            if (message) request->arrMessage_.push_back(std::move(message));
        }
    }
    request->sAppID_ = unarchiver.decodeString("sAppID").value_or("");
    request->sDescription_ = unarchiver.decodeString("description").value_or("");
    return request;
}

// The response keeps the request itself, not a copy. It is archived along with the answer, and its
// nPlatform decides in sendRespMessageToKestrelApp where the answer goes.
std::shared_ptr<KestrelApiResp> KestrelApiResp::respFromReq(std::shared_ptr<KestrelApiReq> request) {
    if (!request) return nullptr;
    auto response = std::make_shared<KestrelApiResp>();
    response->objReq_ = std::move(request);
    return response;
}

void KestrelApiResp::encode(KeyedArchiver& archiver) const {
    archiver.encodeInt("nRetCode", nRetCode_);
    archiver.encodeString("sRetMsg", sRetMsg_);
    archiver.encodeObject("objReq", objReq_);
}

std::shared_ptr<KestrelApiResp> KestrelApiResp::decode(KeyedUnarchiver& unarchiver) {
    auto response = std::make_shared<KestrelApiResp>();
    response->nRetCode_ = decodeInt32(unarchiver, "nRetCode");
    response->sRetMsg_ = unarchiver.decodeString("sRetMsg").value_or("");
    response->objReq_ = unarchiver.decodeObject<KestrelApiReq>("objReq");
    return response;
}

void registerKestrelApiArchiveClasses() {
    static std::once_flag once;
    // Runs once however often it is called, which lets the packing and parsing functions each call
    // it just before they touch an archive. The names are written into the archive and must match
    // on both sides. The base list names the superclasses, nearest first; a new message record
    // needs a line here as well.
    std::call_once(once, [] {
        using platform::registerArchiveClass;
        registerArchiveClass<KestrelApiReq>("KestrelApiReq");
        registerArchiveClass<KestrelApiResp>("KestrelApiResp");
        registerArchiveClass<KestrelBaseMessageObj>("KestrelBaseMessageObj");
        const std::vector<std::string> base{"KestrelBaseMessageObj", "NSObject"};
        registerArchiveClass<KestrelTextMessageObjV1>("KestrelTextMessageObjV1", base);
        registerArchiveClass<KestrelImageMessageObjV1>("KestrelImageMessageObjV1", base);
        registerArchiveClass<KestrelAudioMessageObjV1>("KestrelAudioMessageObjV1", base);
        registerArchiveClass<KestrelVideoMessageV1>("KestrelVideoMessageV1", base);
        registerArchiveClass<KestrelImageAndVideoMessageObjV1>("KestrelImageAndVideoMessageObjV1", base);
    });
}

// ---- Helpers ----

std::optional<KestrelUrlDecoder> KestrelUrlDecoder::decoderWithUrl(const std::string& url) {
    auto parts = parseAppURL(url);
    if (!parts) return std::nullopt;
    KestrelUrlDecoder decoder;
    decoder.scheme = std::move(parts->scheme);
    decoder.host = std::move(parts->host);
    // Drops the leading slash: "/kKestrelReqContent" becomes "kKestrelReqContent". An empty path
    // or a bare "/" sets nothing, so it matches neither known path.
    if (parts->path.size() >= 2) decoder.path = parts->path.substr(1);
    decoder.queryItem = std::move(parts->query);
    return decoder;
}

// The first entry wins when a name repeats. The pointer leads into queryItem, so it is good only
// while this decoder lives and is unchanged; null means the name is absent, which differs from an
// empty value.
const std::string* KestrelUrlDecoder::query(const std::string& key) const {
    for (const auto& [name, value] : queryItem) {
        if (name == key) return &value;
    }
    return nullptr;
}

std::string KestrelApiUtil::md5(std::string_view text) { return platform::md5Hex(text); }

std::optional<std::vector<std::string>> KestrelApiUtil::scheme(const std::string& name) {
    return scheme(name, platform::Bundle::main().infoDictionary());
}

// Stops at the first URL type with the given name, even if that entry has no scheme list. Nothing
// means no such entry or no list; an empty vector means the list held no strings. Entries of an
// unexpected type are skipped. schemeIsOurs treats both outcomes as no match.
std::optional<std::vector<std::string>> KestrelApiUtil::scheme(const std::string& name,
                                                               const platform::Dictionary& info) {
    const platform::Value* types = info.find("CFBundleURLTypes");
    if (!types || !types->arrayIf()) return std::nullopt;
    for (const platform::Value& entry : *types->arrayIf()) {
        const platform::Dictionary* type = entry.dictionaryIf();
        if (!type) continue;
        const platform::Value* urlName = type->find("CFBundleURLName");
        if (!urlName || !urlName->stringIf() || *urlName->stringIf() != name) continue;
        const platform::Value* schemes = type->find("CFBundleURLSchemes");
        if (!schemes || !schemes->arrayIf()) return std::nullopt;
        std::vector<std::string> result;
        for (const platform::Value& scheme : *schemes->arrayIf()) {
            if (scheme.stringIf()) result.push_back(*scheme.stringIf());
        }
        return result;
    }
    return std::nullopt;
}

std::string KestrelApiUtil::GetURLWithParam(const std::string& base,
                                            const std::vector<std::pair<std::string, std::string>>& params) {
    // What stays as it is: letters, digits and the URL characters outside the escaped set (the ASCII apostrophe
    // among them; the typographic one is not ASCII and is always escaped).
    static const std::string kUnescaped = std::string(platform::kAsciiLettersAndDigits) + "-_.~'@";
    std::string url = base;
    for (std::size_t i = 0; i < params.size(); ++i) {
        url += i == 0 ? "?" : "&";
        url += params[i].first + "=" + platform::percentEscape(params[i].second, kUnescaped);
    }
    return url;
}

// Depends only on the bundle identifier, so repeated calls in one app agree.
// packKestrelRespMessage relies on that: the archive is written under one call's result and the
// URL names the type from another. The receiver reads the type from the URL and need not compute
// it.
std::string kestrelPasteboardType() {
    const std::string bundleId = platform::Bundle::main().bundleIdentifier();
    return KestrelApiUtil::md5(bundleId.empty() ? std::string("kKestrelApiPastBoard") : bundleId);
}

// ---- Packing and parsing ----

void KestrelMessagePack::packKestrelReqMessage(const Bytes& archive) {
    if (auto status = platform::Pasteboard::general()->setData(archive, kestrelPasteboardType()); !status) {
        platform::logEvent("kestrelapi", "the pasteboard refused the message: " + status.error().message);
    }
}

std::optional<std::string> KestrelMessagePack::packKestrelRespMessage(const Bytes& archive,
                                                                      std::int32_t platformNumber) {
    packKestrelReqMessage(archive);
    if (platformNumber != 1) return std::nullopt;
    const std::string base = platform::format("%s://%s/%s", kPlazaScheme, kHost, kRespPath);
    return KestrelApiUtil::GetURLWithParam(base, {{"kPastboardName", platform::Pasteboard::general()->name()},
                                                  {"kPastboardType", kestrelPasteboardType()}});
}

// Takes only a request or a response; a bare message record or a null pointer gives nothing. The
// root key must be the one getReqFromUrl decodes with.
std::optional<Bytes> KestrelMessagePack::dataWithKestrelReqMessage(
    const std::shared_ptr<const platform::Codable>& message) {
    if (!std::dynamic_pointer_cast<const KestrelApiReq>(message) &&
        !std::dynamic_pointer_cast<const KestrelApiResp>(message)) {
        return std::nullopt;
    }
    registerKestrelApiArchiveClasses();
    auto bytes = platform::archive(message, kRootKey);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

// For a response the records checked are those of the request it carries. With no request to look
// at, the answer is true, so this does not show that a message is present.
bool KestrelMessagePack::messageVaild(const std::shared_ptr<const platform::Codable>& message) {
    std::shared_ptr<const KestrelApiReq> request = std::dynamic_pointer_cast<const KestrelApiReq>(message);
    if (auto response = std::dynamic_pointer_cast<const KestrelApiResp>(message)) request = response->objReq();
    if (!request) return true;
    for (const auto& record : request->arrMessage()) {
        if (record && !record->isVaild()) return false;
    }
    return true;
}

// Scheme, host and path are all checked before the pasteboard is touched, so a URL meant for
// something else consumes nothing.
std::shared_ptr<platform::Codable> KestrelMessageParse::parseKestrelMessage(const std::string& url) {
    auto decoder = KestrelUrlDecoder::decoderWithUrl(url);
    if (!decoder || !schemeIsOurs(decoder->scheme) || decoder->host != kHost) return nullptr;
    if (decoder->path == std::optional<std::string>(kReqPath)) return getReqFromUrl(*decoder);
    if (decoder->path == std::optional<std::string>(kRespPath)) return getRespFromUrl(*decoder);
    return nullptr;
}

std::shared_ptr<platform::Codable> KestrelMessageParse::getReqFromUrl(const KestrelUrlDecoder& url) {
    const std::string* type = url.query("kPastboardType");
    if (!type || type->empty()) return nullptr;
    auto general = platform::Pasteboard::general();
    auto data = general->dataForPasteboardType(*type);
    // The item is removed as soon as it has been read, whether or not it decodes.
    std::vector<platform::Dictionary> kept;
    bool found = false;
    // Works on copies and strips only the named type, so other content survives: an item with the
    // archive and a text keeps the text, and an item with the archive alone disappears.
    for (platform::Dictionary item : general->items()) {
        if (item.find(*type)) {
            found = true;
            item.remove(*type);
        }
        if (!item.empty()) kept.push_back(std::move(item));
    }
    // Written back only when the type was there, which leaves an unrelated pasteboard alone. This
    // comes before the check of data, so an entry that was listed but could not be read is removed
    // too.
    if (found) (void)general->setItems(kept);
    if (!data) return nullptr;
    registerKestrelApiArchiveClasses();
    // No class substitution: an archive naming any class outside the exchange decodes to nothing.
    return platform::unarchiveObject(data->view(), kRootKey);
}

// Reading is the same for both paths because the archive itself names its class; handleOpenURL
// goes by the decoded type, not by the path.
std::shared_ptr<platform::Codable> KestrelMessageParse::getRespFromUrl(const KestrelUrlDecoder& url) {
    return getReqFromUrl(url);
}

// ---- Entry points ----

bool KestrelApiInterface::canOpenURL(const std::string& url, KestrelApiInterfaceDelegate*) {
    // The same tests as parseKestrelMessage, without reading the pasteboard, so asking does not
    // use up the message. Keep the two in step.
    auto decoder = KestrelUrlDecoder::decoderWithUrl(url);
    return decoder && schemeIsOurs(decoder->scheme) && decoder->host == kHost &&
           (decoder->path == std::optional<std::string>(kReqPath) ||
            decoder->path == std::optional<std::string>(kRespPath));
}

bool KestrelApiInterface::handleOpenURL(const std::string& url, KestrelApiInterfaceDelegate* delegate) {
    // Nobody to take a message: it is neither read (which would clear it) nor answered, and every pasteboard stays
    // as it was.
    if (!delegate) {
        platform::logEvent("kestrelapi", "no delegate: the message is left unread");
        return false;
    }
    auto object = KestrelMessageParse::parseKestrelMessage(url);
    if (!object) return false;
    if (auto request = std::dynamic_pointer_cast<KestrelApiReq>(object)) {
        // False from the delegate means declined: code -1 goes back at once with the request
        // inside. The sending result is only logged, and the URL counts as handled either way.
        if (!delegate->onKestrelReq(request)) {
            auto response = KestrelApiResp::respFromReq(request);
            response->setNRetCode(-1);
            const int code = sendRespMessageToKestrelApp(response);
            platform::logEvent("kestrelapi", "declined request answered: " + std::to_string(code));
        }
        return true;
    }
    return !std::dynamic_pointer_cast<KestrelApiResp>(object);
}

int KestrelApiInterface::sendRespMessageToKestrelApp(const std::shared_ptr<KestrelApiResp>& response) {
    if (!response) return -1;
    // A response without a request counts as platform 0 and so ends in the next line.
    const std::int32_t platformNumber = response->objReq() ? response->objReq()->nPlatform() : 0;
    if (platformNumber != 1) return 0;
    if (!canOpen("mplaza://")) return 1;
    if (!iphonePlazaSupportApi()) return 2;
    if (!KestrelMessagePack::messageVaild(response)) return 3;
    auto archive = KestrelMessagePack::dataWithKestrelReqMessage(response);
    if (!archive || archive->size() > kMaxArchiveLength) return 3;
    auto url = KestrelMessagePack::packKestrelRespMessage(*archive, platformNumber);
    return url && platform::Application::shared().openURL(*url) ? 0 : 4;
}

int KestrelApiInterface::sendRespMessaageToThirdApp(const std::shared_ptr<KestrelApiResp>&, const std::string&) {
    return 2;
}

std::optional<std::string> KestrelApiInterface::getKestrelAppInstallUrl(std::int32_t) { return std::nullopt; }

bool KestrelApiInterface::installIphonePlaza() { return canOpen("mplaza://"); }

bool KestrelApiInterface::iphonePlazaSupportApi() { return canOpen(std::string(kPlazaScheme) + "://"); }

bool KestrelApiInterface::isKestrelAppInstall(std::int32_t platformNumber) {
    if (platformNumber == 0) return canOpen("mjy://");
    if (platformNumber == 1) return canOpen("mplaza://");
    return false;
}

bool KestrelApiInterface::isKestrelAppSupportKestrelApi(std::int32_t platformNumber) {
    if (platformNumber == 0) return canOpen(std::string(kJYScheme) + "://");
    if (platformNumber == 1) return canOpen(std::string(kPlazaScheme) + "://");
    return false;
}

bool KestrelApiInterface::openThirdApp(const std::string& appId) {
    return platform::Application::shared().openURL(platform::format("kestrel%s.content://", appId.c_str()));
}

namespace {
// Created on first use and never destroyed, so the reference registeredAppId hands out stays
// valid. It is empty until registApp is called, and a later registration shows through references
// already held.
std::string& registeredApp() {
    static std::string* appId = new std::string;
    return *appId;
}
}  // namespace

void KestrelApiInterface::registApp(const std::string& appId) { registeredApp() = appId; }

const std::string& KestrelApiInterface::registeredAppId() { return registeredApp(); }
