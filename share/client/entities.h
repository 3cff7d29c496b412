#pragma once
// The records the share-service client fills and reads:
// - `ZAZBarEntity`, the state of one identifier at the service (counts, like flag, entity key, session id; kept in
//   the disk cache as a keyed archive of those six fields) plus the content to share (in memory only);
// - `RZSSNSEntity`, one share being sent;
// - `RAVazivuUrlResource`, a link to an image, video or music a share may carry instead of a picture;
// - `RAVazivuSnsData` and its 18 per-platform classes, gathered in `RAVazivuExtConfig`;
// - `ZAZCommentEntity`, one comment with its relative age;
// - `RAVazivuAccountEntity`, `ZAZFriendEntity` and `RAVazivuCustomAccount`, the user's accounts and friends.

#include "platform/core/value.h"
#include "platform/graphics/image.h"
#include "platform/plist/keyed_archive.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

class RAVazivuSnsPlatform;

// A picture to share: a decoded image (sent as JPEG), raw picture bytes (sent as they are) or nothing.
using RAVazivuShareImage = std::variant<std::monostate, platform::ImagePtr, platform::Bytes>;
bool hasShareImage(const RAVazivuShareImage& image);
// The picture as an image (image data decoded); nullptr without one or for data that is no picture.
platform::ImagePtr shareImageAsImage(const RAVazivuShareImage& image);

// Where a share or comment was made.
struct RAVazivuLocation {
    double latitude = 0;
    double longitude = 0;
    bool operator==(const RAVazivuLocation&) const = default;
};
// "(%f,%f)", longitude first, in the C locale.
std::string locationText(const RAVazivuLocation& location);

// ---- URL resource ----

enum RAVazivuUrlResourceType {
    RAVazivuUrlResourceTypeDefault = 0,
    RAVazivuUrlResourceTypeImage = 1,
    RAVazivuUrlResourceTypeVideo = 2,
    RAVazivuUrlResourceTypeMusic = 3,
};

class RAVazivuUrlResource {
public:
    RAVazivuUrlResource() = default;
    // Sets the type as setResourceType does; type 0 yields nothing (no resource); otherwise the URL is kept.
    static std::shared_ptr<RAVazivuUrlResource> initWithSnsResourceType(int type, std::optional<std::string> url);

    int resourceType() const { return resourceType_; }
    // 0 to 3; any other value stores 0 and logs why.
    void setResourceType(int type);
    // Sets the type, and the URL only when the stored type is not 0.
    void setResourceType(int type, std::optional<std::string> url);
    const std::optional<std::string>& url() const { return url_; }
    void setUrl(std::optional<std::string> url) { url_ = std::move(url); }

private:
    int resourceType_ = RAVazivuUrlResourceTypeDefault;
    std::optional<std::string> url_;
};
using RAVazivuUrlResourcePtr = std::shared_ptr<RAVazivuUrlResource>;

// ---- per-platform share data ----

class RAVazivuSnsData {
public:
    explicit RAVazivuSnsData(std::string snsName) : snsName_(std::move(snsName)) {}
    virtual ~RAVazivuSnsData() = default;

    // A label of the data object; it is not compared with platform keys ("ntfavorate" for the Natter favourite).
    const std::string& snsName() const { return snsName_; }
    const std::optional<std::string>& shareText() const { return shareText_; }
    void setShareText(std::optional<std::string> text) { shareText_ = std::move(text); }
    const RAVazivuShareImage& shareImage() const { return shareImage_; }
    void setShareImage(RAVazivuShareImage image) { shareImage_ = std::move(image); }
    const RAVazivuUrlResourcePtr& urlResource() const { return urlResource_; }
    void setUrlResource(RAVazivuUrlResourcePtr resource) { urlResource_ = std::move(resource); }

private:
    std::string snsName_;
    std::optional<std::string> shareText_;
    RAVazivuShareImage shareImage_;
    RAVazivuUrlResourcePtr urlResource_ = std::make_shared<RAVazivuUrlResource>();
};

// Fields the platform classes add, grouped by the families that share them.
struct RAVazivuTitled {
    std::optional<std::string> title;
};
struct RAVazivuLinked {
    std::optional<std::string> url;
};
struct RAVazivuNatterFields {
    std::optional<std::string> title;
    int ntMessageType = 0;
    std::optional<std::string> url;
    std::optional<platform::Bytes> fileData;
    std::optional<std::string> extInfo;
};

class RAVazivuSinaData : public RAVazivuSnsData {
public:
    RAVazivuSinaData() : RAVazivuSnsData("sina") {}
};
class RAVazivuKestrelData : public RAVazivuSnsData, public RAVazivuTitled {
public:
    RAVazivuKestrelData() : RAVazivuSnsData("kestrel") {}
    std::optional<std::string> author;
};
class RAVazivuPlazaData : public RAVazivuSnsData, public RAVazivuTitled, public RAVazivuLinked {
public:
    RAVazivuPlazaData() : RAVazivuSnsData("plaza") {}
};
class RAVazivuJYData : public RAVazivuSnsData, public RAVazivuTitled, public RAVazivuLinked {
public:
    RAVazivuJYData() : RAVazivuSnsData("jy") {}
    int jyMessageType = 0;
};
class RAVazivuNatterSessionData : public RAVazivuSnsData, public RAVazivuNatterFields {
public:
    RAVazivuNatterSessionData() : RAVazivuSnsData("ntsession") {}
};
class RAVazivuNatterTimelineData : public RAVazivuSnsData, public RAVazivuNatterFields {
public:
    RAVazivuNatterTimelineData() : RAVazivuSnsData("nttimeline") {}
};
class RAVazivuNatterFavorite : public RAVazivuSnsData, public RAVazivuNatterFields {
public:
    RAVazivuNatterFavorite() : RAVazivuSnsData("ntfavorate") {}
};
class RAVazivuRenrenData : public RAVazivuSnsData, public RAVazivuLinked {
public:
    RAVazivuRenrenData() : RAVazivuSnsData("renren") {}
    std::optional<std::string> appName;
};
class RAVazivuDoubanData : public RAVazivuSnsData {
public:
    RAVazivuDoubanData() : RAVazivuSnsData("douban") {}
};
class RAVazivuEmailData : public RAVazivuSnsData, public RAVazivuTitled {
public:
    RAVazivuEmailData() : RAVazivuSnsData("email") {}
};
class RAVazivuSmsData : public RAVazivuSnsData {
public:
    RAVazivuSmsData() : RAVazivuSnsData("sms") {}
};
class RAVazivuFacebookData : public RAVazivuSnsData, public RAVazivuTitled {
public:
    RAVazivuFacebookData() : RAVazivuSnsData("facebook") {}
    std::optional<std::string> urlString;
};
class RAVazivuTwitterData : public RAVazivuSnsData {
public:
    RAVazivuTwitterData() : RAVazivuSnsData("twitter") {}
};
class RAVazivuInstagramData : public RAVazivuSnsData {
public:
    RAVazivuInstagramData() : RAVazivuSnsData("instagram") {}
};
class RAVazivuLWSessionData : public RAVazivuSnsData, public RAVazivuLinked {
public:
    RAVazivuLWSessionData() : RAVazivuSnsData("lwsession") {}
};
class RAVazivuLWTimelineData : public RAVazivuSnsData, public RAVazivuLinked {
public:
    RAVazivuLWTimelineData() : RAVazivuSnsData("lwtimeline") {}
};
class RAVazivuYXSessionData : public RAVazivuSnsData, public RAVazivuLinked {
public:
    RAVazivuYXSessionData() : RAVazivuSnsData("yxsession") {}
    int yxMessageType = 0;
};
class RAVazivuYXTimelineData : public RAVazivuSnsData, public RAVazivuLinked {
public:
    RAVazivuYXTimelineData() : RAVazivuSnsData("yxtimeline") {}
    int yxMessageType = 0;
};

// One fresh data object per platform, plus a common title and the Natter extras.
class RAVazivuExtConfig {
public:
    std::shared_ptr<RAVazivuSinaData> sinaData = std::make_shared<RAVazivuSinaData>();
    std::shared_ptr<RAVazivuKestrelData> kestrelData = std::make_shared<RAVazivuKestrelData>();
    std::shared_ptr<RAVazivuNatterSessionData> natterSessionData = std::make_shared<RAVazivuNatterSessionData>();
    std::shared_ptr<RAVazivuNatterTimelineData> natterTimelineData = std::make_shared<RAVazivuNatterTimelineData>();
    std::shared_ptr<RAVazivuNatterFavorite> natterFavoriteData = std::make_shared<RAVazivuNatterFavorite>();
    std::shared_ptr<RAVazivuJYData> jyData = std::make_shared<RAVazivuJYData>();
    std::shared_ptr<RAVazivuPlazaData> plazaData = std::make_shared<RAVazivuPlazaData>();
    std::shared_ptr<RAVazivuRenrenData> renrenData = std::make_shared<RAVazivuRenrenData>();
    std::shared_ptr<RAVazivuDoubanData> doubanData = std::make_shared<RAVazivuDoubanData>();
    std::shared_ptr<RAVazivuEmailData> emailData = std::make_shared<RAVazivuEmailData>();
    std::shared_ptr<RAVazivuSmsData> smsData = std::make_shared<RAVazivuSmsData>();
    std::shared_ptr<RAVazivuFacebookData> facebookData = std::make_shared<RAVazivuFacebookData>();
    std::shared_ptr<RAVazivuTwitterData> twitterData = std::make_shared<RAVazivuTwitterData>();
    std::shared_ptr<RAVazivuYXSessionData> yxsessionData = std::make_shared<RAVazivuYXSessionData>();
    std::shared_ptr<RAVazivuYXTimelineData> yxtimelineData = std::make_shared<RAVazivuYXTimelineData>();
    std::shared_ptr<RAVazivuLWSessionData> lwsessionData = std::make_shared<RAVazivuLWSessionData>();
    std::shared_ptr<RAVazivuLWTimelineData> lwtimelineData = std::make_shared<RAVazivuLWTimelineData>();
    std::shared_ptr<RAVazivuInstagramData> instagramData = std::make_shared<RAVazivuInstagramData>();
    std::optional<std::string> title;
    int ntMessageType = 0;
    std::shared_ptr<void> ntMediaObject;
};
using RAVazivuExtConfigPtr = std::shared_ptr<RAVazivuExtConfig>;

// ---- bar entity ----

class ZAZBarEntity : public platform::Codable {
public:
    static constexpr const char* kClassName = "ZAZBarEntity";
    std::string className() const override { return kClassName; }
    // The six archived fields: likeCount, commentCount, shareCount, isLike, entityKey, sessionId.
    void encode(platform::KeyedArchiver& archiver) const override;
    static std::shared_ptr<ZAZBarEntity> decode(platform::KeyedUnarchiver& unarchiver);
    // Registers the class for decoding (done once by the client's first use of the cache).
    static void registerArchiveClass();

    int viewCount = 0;
    int likeCount = 0;
    int commentCount = 0;
    int shareCount = 0;
    bool isLike = false;
    std::optional<std::string> entityKey;
    std::optional<std::string> sessionId;
    RAVazivuShareImage shareImage;
    std::optional<std::string> shareText;
    platform::ImagePtr commentImage;
    std::optional<std::string> commentText;
    RAVazivuUrlResourcePtr urlResource;
    RAVazivuExtConfigPtr extConfig;

    // Stores the current data manager's bar entity again (whatever entity receives the call).
    void writeToCache() const;

    // The per-platform data of a platform key ("ntfavorite" finds the Natter favourite), or nullptr.
    std::shared_ptr<RAVazivuSnsData> getSnsData(std::string_view platformKey) const;
    // The platform data's text / image when set, else the common one.
    std::optional<std::string> shareTextFor(std::string_view platformKey) const;
    RAVazivuShareImage shareImageFor(std::string_view platformKey) const;
    // The platform data's resource when its type is not 0, else the common one.
    RAVazivuUrlResourcePtr urlResourceFor(std::string_view platformKey) const;

    // Copies the locally set content (texts, images, resource, ext config) from another entity.
    void takeContentFrom(const ZAZBarEntity& other);
};
using ZAZBarEntityPtr = std::shared_ptr<ZAZBarEntity>;

// ---- accounts and friends ----

class RAVazivuAccountEntity : public platform::Codable {
public:
    static constexpr const char* kClassName = "RAVazivuAccountEntity";
    RAVazivuAccountEntity() = default;
    // A record of that platform: isFirstOauth YES, names, usid, icon, profile and token empty strings.
    static std::shared_ptr<RAVazivuAccountEntity> initWithPlatformName(std::string platformName);

    std::string className() const override { return kClassName; }
    void encode(platform::KeyedArchiver& archiver) const override;
    static std::shared_ptr<RAVazivuAccountEntity> decode(platform::KeyedUnarchiver& unarchiver);
    platform::Dictionary descriptionDictionary() const;

    std::optional<std::string> platformName;
    std::optional<std::string> userName;
    std::optional<std::string> usid;
    std::optional<std::string> iconURL;
    std::optional<std::string> accessToken;
    std::optional<std::string> profileURL;
    std::optional<std::string> openId;
    bool isFirstOauth = false;
    std::optional<platform::Date> expirationDate;
    std::optional<std::string> refreshToken;
};
using RAVazivuAccountEntityPtr = std::shared_ptr<RAVazivuAccountEntity>;

class ZAZFriendEntity : public platform::Codable {
public:
    static constexpr const char* kClassName = "ZAZFriendEntity";
    std::string className() const override { return kClassName; }
    void encode(platform::KeyedArchiver& archiver) const override;
    static std::shared_ptr<ZAZFriendEntity> decode(platform::KeyedUnarchiver& unarchiver);

    std::optional<std::string> name;
    std::optional<std::string> linkName;
    std::optional<std::string> imageURL;
    std::optional<std::string> usid;
    std::optional<std::string> pinyin;
};
using ZAZFriendEntityPtr = std::shared_ptr<ZAZFriendEntity>;

class RAVazivuCustomAccount {
public:
    explicit RAVazivuCustomAccount(std::optional<std::string> userName = std::nullopt) : userName(std::move(userName)) {}
    std::optional<std::string> userName;
    std::optional<std::string> usid;
    std::optional<std::string> gender;  // "male" or "female"
    std::optional<std::string> profileUrl;
    std::optional<std::string> iconUrl;
    std::optional<platform::Date> birthday;
    std::optional<platform::Dictionary> customData;
};
using RAVazivuCustomAccountPtr = std::shared_ptr<RAVazivuCustomAccount>;

// ---- the share being sent ----

class RZSSNSEntity {
public:
    // The descriptor registered for the share type (nullptr, with the registry's console line, when none), its type
    // (0 without descriptor) and the user's stored account for it.
    static std::shared_ptr<RZSSNSEntity> initWithSNSType(int shareType);

    RAVazivuAccountEntityPtr snsAccount;
    std::shared_ptr<RAVazivuSnsPlatform> scSnsDescriptor;
    int shareToType = 0;
    std::optional<RAVazivuLocation> location;
    bool isSendImage = false;
    bool isSendUrlResource = false;
    bool isShake = false;
    std::optional<std::string> accessToken;
    std::optional<std::string> usid;
    std::optional<std::string> shareText;
    RAVazivuShareImage shareImage;
    RAVazivuUrlResourcePtr urlResource;
};
using RZSSNSEntityPtr = std::shared_ptr<RZSSNSEntity>;

// ---- comment ----

class ZAZCommentEntity : public platform::Codable {
public:
    static constexpr const char* kClassName = "ZAZCommentEntity";
    std::string className() const override { return kClassName; }
    void encode(platform::KeyedArchiver& archiver) const override;
    static std::shared_ptr<ZAZCommentEntity> decode(platform::KeyedUnarchiver& unarchiver);

    // The relative age: "%d 秒前", "%d 分钟前", "%d 小时前" or "%d 天前" (bounds 60, 3,660 and 90,000 seconds).
    std::string getDateString() const;
    // The same for an age in whole seconds.
    static std::string dateStringForAge(std::int64_t age);
    // The text of a dictionary of "_content", "_nickName" (each when set) and "_dateInterval" (for log lines).
    std::string description() const;

    std::optional<std::string> uid;
    std::optional<std::string> content;
    std::optional<std::string> nickName;
    std::optional<std::string> userAvatar;
    std::optional<RAVazivuLocation> location;
    std::int64_t dateInterval = 0;  // milliseconds since 1970
};
using ZAZCommentEntityPtr = std::shared_ptr<ZAZCommentEntity>;

// Registers every archived class of the client with the keyed archiver (once per process).
void registerShareArchiveClasses();
