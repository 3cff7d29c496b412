#pragma once
// The Plaza app exchange. The Plaza app hands the application a request (KestrelApiReq) and the application answers
// with a response (KestrelApiResp). A message travels as a keyed archive (root key "object") on the general
// pasteboard under the type md5(bundle identifier) (or md5("kKestrelApiPastBoard") without one); the URL opened in
// the other app names the pasteboard:
//
//   <scheme>://kKestrlReqContent/kKestrelReqContent?kPastboardName=general&kPastboardType=<md5>    (a request)
//   kestrelapi.plaza.reqContent://kKestrlReqContent/kKestrelRespContent?kPastboardName=...&kPastboardType=...
//
// where <scheme> is one of the schemes of the application's URL type named "kestrelApiIdentifier". Platforms: 0 the
// JY app, 1 the Plaza app. Only the classes of this exchange (and plain values) decode from a pasteboard archive.
// Main thread only.

#include "platform/core/value.h"
#include "platform/plist/keyed_archive.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// ---- Message records ----

class KestrelBaseMessageObj : public platform::Codable {
public:
    // Every text and data limit of the records (the image record's image data has its own).
    static constexpr std::size_t kMaxLength = 1048576;

    explicit KestrelBaseMessageObj(std::int32_t version = 0) : nVersion_(version) {}

    std::int32_t nVersion() const { return nVersion_; }
    void setNVersion(std::int32_t version) { nVersion_ = version; }
    const std::string& sName() const { return sName_; }
    void setSName(std::string name) { sName_ = std::move(name); }
    const platform::Dictionary& dictExpandInfo() const { return dictExpandInfo_; }
    void setDictExpandInfo(platform::Dictionary info) { dictExpandInfo_ = std::move(info); }

    // Whether the record keeps within its limits (lengths of texts in UTF-16 characters, of data in bytes).
    virtual bool isVaild() const;

    std::string className() const override { return "KestrelBaseMessageObj"; }
    void encode(platform::KeyedArchiver& archiver) const override;
    static std::shared_ptr<KestrelBaseMessageObj> decode(platform::KeyedUnarchiver& unarchiver);

protected:
    void decodeBase(platform::KeyedUnarchiver& unarchiver);

private:
    std::int32_t nVersion_ = 0;
    std::string sName_;
    platform::Dictionary dictExpandInfo_;
};

class KestrelTextMessageObjV1 : public KestrelBaseMessageObj {
public:
    explicit KestrelTextMessageObjV1(std::string text = {}) : KestrelBaseMessageObj(0), sText_(std::move(text)) {}
    const std::string& sText() const { return sText_; }
    void setSText(std::string text) { sText_ = std::move(text); }

    bool isVaild() const override;
    std::string className() const override { return "KestrelTextMessageObjV1"; }
    void encode(platform::KeyedArchiver& archiver) const override;
    static std::shared_ptr<KestrelTextMessageObjV1> decode(platform::KeyedUnarchiver& unarchiver);

private:
    std::string sText_;
};

// nType 0: no rule; 1: needs a non-empty sUrl; 2: needs dataImage that decodes as an image.
class KestrelImageMessageObjV1 : public KestrelBaseMessageObj {
public:
    static constexpr std::size_t kMaxImageLength = 10485760;

    explicit KestrelImageMessageObjV1(std::int32_t type = 0) : KestrelBaseMessageObj(1), nType_(type) {}
    static std::shared_ptr<KestrelImageMessageObjV1> initWithImageData(std::optional<platform::Bytes> data);
    static std::shared_ptr<KestrelImageMessageObjV1> initWithImageUrl(std::string url);

    const std::optional<platform::Bytes>& dataImage() const { return dataImage_; }
    void setDataImage(std::optional<platform::Bytes> data) { dataImage_ = std::move(data); }
    const std::string& sUrl() const { return sUrl_; }
    void setSUrl(std::string url) { sUrl_ = std::move(url); }
    const std::optional<platform::Bytes>& dataThumbImage() const { return dataThumbImage_; }
    void setDataThumbImage(std::optional<platform::Bytes> data) { dataThumbImage_ = std::move(data); }
    const std::string& sDescription() const { return sDescription_; }
    void setSDescription(std::string text) { sDescription_ = std::move(text); }
    std::pair<double, double> szImage() const { return {width_, height_}; }
    void setSzImage(double width, double height) { width_ = width, height_ = height; }
    std::int32_t nType() const { return nType_; }

    bool isVaild() const override;
    std::string className() const override { return "KestrelImageMessageObjV1"; }
    void encode(platform::KeyedArchiver& archiver) const override;
    static std::shared_ptr<KestrelImageMessageObjV1> decode(platform::KeyedUnarchiver& unarchiver);

private:
    std::optional<platform::Bytes> dataImage_;
    std::string sUrl_;
    std::optional<platform::Bytes> dataThumbImage_;
    std::string sDescription_;
    double width_ = 0;
    double height_ = 0;
    std::int32_t nType_ = 0;
};

// The fields shared by the audio and video records.
class KestrelMediaMessageObj : public KestrelBaseMessageObj {
public:
    using KestrelBaseMessageObj::KestrelBaseMessageObj;
    const std::string& sUrl() const { return sUrl_; }
    void setSUrl(std::string url) { sUrl_ = std::move(url); }
    const std::string& sImagePreviewUrl() const { return sImagePreviewUrl_; }
    void setSImagePreviewUrl(std::string url) { sImagePreviewUrl_ = std::move(url); }
    const std::optional<platform::Bytes>& dataImagePreview() const { return dataImagePreview_; }
    void setDataImagePreview(std::optional<platform::Bytes> data) { dataImagePreview_ = std::move(data); }
    const std::string& sDescription() const { return sDescription_; }
    void setSDescription(std::string text) { sDescription_ = std::move(text); }

    bool isVaild() const override;

protected:
    // The base keys, "sUrl", "nType" (video only), "sImagePreviewUrl", "dataImagePreview", "description".
    void encodeMedia(platform::KeyedArchiver& archiver, const std::optional<std::int32_t>& type) const;
    void decodeMedia(platform::KeyedUnarchiver& unarchiver);

private:
    std::string sUrl_;
    std::string sImagePreviewUrl_;
    std::optional<platform::Bytes> dataImagePreview_;
    std::string sDescription_;
};

class KestrelAudioMessageObjV1 : public KestrelMediaMessageObj {
public:
    explicit KestrelAudioMessageObjV1(std::string url = {}) : KestrelMediaMessageObj(2) { setSUrl(std::move(url)); }
    std::string className() const override { return "KestrelAudioMessageObjV1"; }
    void encode(platform::KeyedArchiver& archiver) const override;
    static std::shared_ptr<KestrelAudioMessageObjV1> decode(platform::KeyedUnarchiver& unarchiver);
};

class KestrelVideoMessageV1 : public KestrelMediaMessageObj {
public:
    explicit KestrelVideoMessageV1(std::string url = {}, std::int32_t type = 0)
        : KestrelMediaMessageObj(3), nType_(type) {
        setSUrl(std::move(url));
    }
    std::int32_t nType() const { return nType_; }
    std::string className() const override { return "KestrelVideoMessageV1"; }
    void encode(platform::KeyedArchiver& archiver) const override;
    static std::shared_ptr<KestrelVideoMessageV1> decode(platform::KeyedUnarchiver& unarchiver);

private:
    std::int32_t nType_ = 0;
};

// An image or a video: setting one clears the other.
class KestrelImageAndVideoMessageObjV1 : public KestrelBaseMessageObj {
public:
    KestrelImageAndVideoMessageObjV1() : KestrelBaseMessageObj(4) {}
    // Empty image and video records; the bytes become the image when they decode as one, else the text the video URL.
    static std::shared_ptr<KestrelImageAndVideoMessageObjV1> initWithMessage(const std::optional<platform::Bytes>& data,
                                                                            const std::string& videoUrl);

    const std::shared_ptr<KestrelImageMessageObjV1>& objImageMessage() const { return image_; }
    const std::shared_ptr<KestrelVideoMessageV1>& objVideoMessage() const { return video_; }
    void setObjImageMessage(std::shared_ptr<KestrelImageMessageObjV1> image);
    void setObjVideoMessage(std::shared_ptr<KestrelVideoMessageV1> video);
    void setDataImage(platform::Bytes data);
    void setVideoUrl(std::string url);

    bool isVaild() const override;
    std::string className() const override { return "KestrelImageAndVideoMessageObjV1"; }
    void encode(platform::KeyedArchiver& archiver) const override;
    static std::shared_ptr<KestrelImageAndVideoMessageObjV1> decode(platform::KeyedUnarchiver& unarchiver);

private:
    void clearVideoUrlIfImage();
    void clearImageIfVideoUrl();
    std::shared_ptr<KestrelImageMessageObjV1> image_;
    std::shared_ptr<KestrelVideoMessageV1> video_;
};

// ---- Request and response ----

// Built only by decoding (the Plaza app writes them); the fields are settable apart from nSeq.
class KestrelApiReq : public platform::Codable {
public:
    // The application never makes a request of its own: both makers answer nothing.
    static std::shared_ptr<KestrelApiReq> reqFromSeq(std::int32_t seq, std::int32_t type) {
        (void)seq, (void)type;
        return nullptr;
    }
    static std::shared_ptr<KestrelApiReq> initWithData(const platform::Bytes& data, std::int32_t type) {
        (void)data, (void)type;
        return nullptr;
    }
    std::int32_t nMessageType() const { return nMessageType_; }
    void setNMessageType(std::int32_t type) { nMessageType_ = type; }
    std::int32_t nPlatform() const { return nPlatform_; }
    void setNPlatform(std::int32_t platformNumber) { nPlatform_ = platformNumber; }
    std::int32_t nSdkVersion() const { return nSdkVersion_; }
    void setNSdkVersion(std::int32_t version) { nSdkVersion_ = version; }
    std::int32_t nSeq() const { return nSeq_; }
    const std::vector<std::shared_ptr<KestrelBaseMessageObj>>& arrMessage() const { return arrMessage_; }
    void setArrMessage(std::vector<std::shared_ptr<KestrelBaseMessageObj>> messages) {
        arrMessage_ = std::move(messages);
    }
    const std::string& sAppID() const { return sAppID_; }
    void setSAppID(std::string appId) { sAppID_ = std::move(appId); }
    const std::string& sDescription() const { return sDescription_; }
    void setSDescription(std::string text) { sDescription_ = std::move(text); }

    std::string className() const override { return "KestrelApiReq"; }
    void encode(platform::KeyedArchiver& archiver) const override;
    static std::shared_ptr<KestrelApiReq> decode(platform::KeyedUnarchiver& unarchiver);

private:
    std::int32_t nMessageType_ = 0;
    std::int32_t nPlatform_ = 0;
    std::int32_t nSdkVersion_ = 0;
    std::int32_t nSeq_ = 0;
    std::vector<std::shared_ptr<KestrelBaseMessageObj>> arrMessage_;
    std::string sAppID_;
    std::string sDescription_;
};

class KestrelApiResp : public platform::Codable {
public:
    // A response with nRetCode 0 answering the request (nullptr for none).
    static std::shared_ptr<KestrelApiResp> respFromReq(std::shared_ptr<KestrelApiReq> request);

    std::int32_t nRetCode() const { return nRetCode_; }
    void setNRetCode(std::int32_t code) { nRetCode_ = code; }
    const std::string& sRetMsg() const { return sRetMsg_; }
    void setSRetMsg(std::string message) { sRetMsg_ = std::move(message); }
    const std::shared_ptr<KestrelApiReq>& objReq() const { return objReq_; }
    void setObjReq(std::shared_ptr<KestrelApiReq> request) { objReq_ = std::move(request); }

    std::string className() const override { return "KestrelApiResp"; }
    void encode(platform::KeyedArchiver& archiver) const override;
    static std::shared_ptr<KestrelApiResp> decode(platform::KeyedUnarchiver& unarchiver);

private:
    std::int32_t nRetCode_ = 0;
    std::string sRetMsg_;
    std::shared_ptr<KestrelApiReq> objReq_;
};

// Registers the exchange's classes with the keyed archiver (idempotent; every reader and writer here calls it).
void registerKestrelApiArchiveClasses();

// ---- Helpers ----

struct KestrelUrlDecoder {
    std::string scheme;
    std::string host;
    // Without the leading "/"; nothing when the URL's path is shorter than two characters.
    std::optional<std::string> path;
    // Raw key to raw value, in order; nothing is unescaped.
    std::vector<std::pair<std::string, std::string>> queryItem;

    // Nothing for text that is not an absolute URL.
    static std::optional<KestrelUrlDecoder> decoderWithUrl(const std::string& url);
    const std::string* query(const std::string& key) const;
};

struct KestrelApiUtil {
    // 32 lower-case hex digits of the MD5 of the text's UTF-8 bytes.
    static std::string md5(std::string_view text);
    // "CFBundleURLSchemes" of the first URL type whose "CFBundleURLName" is `name`, in the main bundle's Info.plist
    // (or the given information dictionary); nothing when there is none.
    static std::optional<std::vector<std::string>> scheme(const std::string& name);
    static std::optional<std::vector<std::string>> scheme(const std::string& name, const platform::Dictionary& info);
    // The base, then "?" and key=escaped-value pairs joined by "&" in the given order (the base alone without pairs).
    // Values are percent-escaped as UTF-8 with "!*’();:&=+$,/?%#[]" (the typographic apostrophe) escaped too.
    static std::string GetURLWithParam(const std::string& base,
                                       const std::vector<std::pair<std::string, std::string>>& params);
};

// The pasteboard type of the exchange: md5 of the bundle identifier, or of "kKestrelApiPastBoard" without one.
std::string kestrelPasteboardType();

struct KestrelMessagePack {
    // Writes the archive bytes to the general pasteboard under the exchange's type.
    static void packKestrelReqMessage(const platform::Bytes& archive);
    // The same write, then the answer URL for platform 1 (nothing for any other platform).
    static std::optional<std::string> packKestrelRespMessage(const platform::Bytes& archive, std::int32_t platformNumber);
    // The archive (root key "object") of a request or response; nothing for anything else or a failed archive.
    static std::optional<platform::Bytes> dataWithKestrelReqMessage(const std::shared_ptr<const platform::Codable>& message);
    // Every message record of the request (or of a response's request) within its limits.
    static bool messageVaild(const std::shared_ptr<const platform::Codable>& message);
};

struct KestrelMessageParse {
    // The request or response an exchange URL points at (its pasteboard type is cleared once read), or nullptr.
    static std::shared_ptr<platform::Codable> parseKestrelMessage(const std::string& url);
    // Reads, clears and decodes the pasteboard type named by the URL's "kPastboardType".
    static std::shared_ptr<platform::Codable> getReqFromUrl(const KestrelUrlDecoder& url);
    static std::shared_ptr<platform::Codable> getRespFromUrl(const KestrelUrlDecoder& url);
};

class KestrelApiInterfaceDelegate {
public:
    virtual ~KestrelApiInterfaceDelegate() = default;
    // YES when the application handled the request.
    virtual bool onKestrelReq(const std::shared_ptr<KestrelApiReq>& request) = 0;
    virtual bool onKestrelResp(const std::shared_ptr<KestrelApiResp>& response) = 0;
};

struct KestrelApiInterface {
    static bool canOpenURL(const std::string& url, KestrelApiInterfaceDelegate* delegate = nullptr);
    // Gives a request to the delegate (answering -1 to the Plaza app when it says NO); NO for a response or when
    // nothing could be read. Without a delegate nothing is read or sent (the message stays where it lies): NO.
    static bool handleOpenURL(const std::string& url, KestrelApiInterfaceDelegate* delegate);
    // -1 no response; 0 not for Plaza (nothing sent) or sent; 1 Plaza missing; 2 Plaza without the exchange; 3 records
    // over their limits or an archive over 10 MiB; 4 the answer URL did not open.
    static int sendRespMessageToKestrelApp(const std::shared_ptr<KestrelApiResp>& response);
    static int sendRespMessaageToThirdApp(const std::shared_ptr<KestrelApiResp>& response, const std::string& appId);
    static std::optional<std::string> getKestrelAppInstallUrl(std::int32_t platformNumber);
    static bool installIphonePlaza();
    static bool iphonePlazaSupportApi();
    static bool isKestrelAppInstall(std::int32_t platformNumber);
    static bool isKestrelAppSupportKestrelApi(std::int32_t platformNumber);
    static bool openThirdApp(const std::string& appId);
    static void registApp(const std::string& appId);
    static const std::string& registeredAppId();
};
