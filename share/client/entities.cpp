/*
 * Turns share records into keyed archives and back, and picks the text, picture or link that a
 * given platform should send. Encode and decode pairs meet on string keys: an unset optional
 * writes no key and comes back unset, so absent and empty text stay distinct. The lookups on the
 * bar entity all go through getSnsData and fall back to the common content when the platform has
 * none of its own. Some methods reach outside their record to process-wide objects: the current
 * data manager for the cache, the platform registry and the user manager for a new share. The
 * archive classes have to be registered before an archive naming them is decoded.
 */
#include "share/client/entities.h"

#include "platform/core/format.h"
#include "platform/runloop/clock.h"
#include "share/client/client_log.h"
#include "share/client/data_manager.h"
#include "share/client/user_manager.h"
#include "share/platforms/sns_platform.h"

#include <mutex>

// A null image pointer counts as no picture, but raw bytes count whatever they hold, even when
// empty or undecodable. A true result therefore does not promise that shareImageAsImage returns an
// image.
bool hasShareImage(const RAVazivuShareImage& image) {
    if (const auto* picture = std::get_if<platform::ImagePtr>(&image)) return *picture != nullptr;
    return std::holds_alternative<platform::Bytes>(image);
}

platform::ImagePtr shareImageAsImage(const RAVazivuShareImage& image) {
    if (const auto* picture = std::get_if<platform::ImagePtr>(&image)) return *picture;
    if (const auto* bytes = std::get_if<platform::Bytes>(&image)) {
        // Decoding runs again on each call, as the result is not kept in the variant; hold on to
        // the returned pointer when it is needed more than once.
        auto decoded = platform::Image::decode(*bytes);
        if (decoded.ok()) return decoded.value();
    }
    return nullptr;
}

std::string locationText(const RAVazivuLocation& location) {
    // Latitude 39.9 with longitude 116.4 gives "(116.400000,39.900000)".
    return platform::format("(%f,%f)", location.longitude, location.latitude);
}

// ---- URL resource ----

std::shared_ptr<RAVazivuUrlResource> RAVazivuUrlResource::initWithSnsResourceType(int type,
                                                                                   std::optional<std::string> url) {
    // Just 0 itself is turned away here. A type such as 7 passes, is stored as 0 by
    // setResourceType, and still yields a resource carrying the URL, so callers must look at
    // resourceType() as well as the pointer.
    if (type == RAVazivuUrlResourceTypeDefault) return nullptr;
    auto resource = std::make_shared<RAVazivuUrlResource>();
    resource->setResourceType(type);
    resource->url_ = std::move(url);
    return resource;
}

void RAVazivuUrlResource::setResourceType(int type) {
    if (type < RAVazivuUrlResourceTypeDefault || type > RAVazivuUrlResourceTypeMusic) {
        // A rejected value replaces the earlier type: a resource of type 2 given 9 ends at 0, with
        // its URL untouched.
        resourceType_ = RAVazivuUrlResourceTypeDefault;
        clientLog("you must set the resourceType in RAVazivuUrlResourceTypeImage,RAVazivuUrlResourceTypeVideo,"
                  "RAVazivuUrlResourceTypeMusic");
        return;
    }
    resourceType_ = type;
}

void RAVazivuUrlResource::setResourceType(int type, std::optional<std::string> url) {
    setResourceType(type);
    // Tests the stored type, not the argument, so an out-of-range type such as 9 is handled like
    // 0: the new URL is dropped and the previous one stays.
    if (resourceType_ != RAVazivuUrlResourceTypeDefault) url_ = std::move(url);
}

// ---- bar entity ----

void ZAZBarEntity::encode(platform::KeyedArchiver& archiver) const {
    // These key strings are the cache format and must match those in decode. With a key renamed on
    // one side, existing archives would read back as 0, false or unset without an error.
    archiver.encodeInt("likeCount", likeCount);
    archiver.encodeInt("commentCount", commentCount);
    archiver.encodeInt("shareCount", shareCount);
    archiver.encodeBool("isLike", isLike);
    if (entityKey) archiver.encodeString("entityKey", *entityKey);
    if (sessionId) archiver.encodeString("sessionId", *sessionId);
}

std::shared_ptr<ZAZBarEntity> ZAZBarEntity::decode(platform::KeyedUnarchiver& unarchiver) {
    auto entity = std::make_shared<ZAZBarEntity>();
    entity->likeCount = static_cast<int>(unarchiver.decodeInt("likeCount").value_or(0));
    entity->commentCount = static_cast<int>(unarchiver.decodeInt("commentCount").value_or(0));
    entity->shareCount = static_cast<int>(unarchiver.decodeInt("shareCount").value_or(0));
    entity->isLike = unarchiver.decodeBool("isLike").value_or(false);
    entity->entityKey = unarchiver.decodeString("entityKey");
    entity->sessionId = unarchiver.decodeString("sessionId");
    return entity;
}

void ZAZBarEntity::writeToCache() const {
    auto manager = ZAZDataManager::currentDataManager();
    // What gets written is the manager's own entity, so changes made to a separate entity do not
    // reach the cache this way; hand that entity to setBarEntity instead. If the manager has no
    // entity yet, barEntity() first loads or creates one.
    manager->setBarEntity(manager->barEntity());
}

std::shared_ptr<RAVazivuSnsData> ZAZBarEntity::getSnsData(std::string_view key) const {
    if (!extConfig) return nullptr;
    const RAVazivuExtConfig& c = *extConfig;
    // Matched exactly and case-sensitively against platform keys, which can differ from the
    // object's snsName(): "laiwang" finds the data labelled "lwsession". A new platform needs a
    // row here, or its own content is ignored and the common content used. The result is shared
    // with extConfig, so edits through it change the configuration.
    const std::pair<std::string_view, std::shared_ptr<RAVazivuSnsData>> table[] = {
        {"sina", c.sinaData},
        {"kestrel", c.kestrelData},
        {"ntsession", c.natterSessionData},
        {"nttimeline", c.natterTimelineData},
        {"ntfavorite", c.natterFavoriteData},
        {"plaza", c.plazaData},
        {"renren", c.renrenData},
        {"douban", c.doubanData},
        {"email", c.emailData},
        {"sms", c.smsData},
        {"facebook", c.facebookData},
        {"twitter", c.twitterData},
        {"jy", c.jyData},
        {"laiwang", c.lwsessionData},
        {"laiwang_dynamic", c.lwtimelineData},
        {"yixin", c.yxsessionData},
        {"yixin_circle", c.yxtimelineData},
        {"instagram", c.instagramData},
    };
    for (const auto& [name, data] : table) {
        if (name == key) return data;
    }
    return nullptr;
}

std::optional<std::string> ZAZBarEntity::shareTextFor(std::string_view key) const {
    auto data = getSnsData(key);
    // A text that is set but empty still counts as the platform's own and hides the common one;
    // reset the optional to fall back.
    return data && data->shareText() ? data->shareText() : shareText;
}

RAVazivuShareImage ZAZBarEntity::shareImageFor(std::string_view key) const {
    auto data = getSnsData(key);
    return data && hasShareImage(data->shareImage()) ? data->shareImage() : shareImage;
}

RAVazivuUrlResourcePtr ZAZBarEntity::urlResourceFor(std::string_view key) const {
    auto data = getSnsData(key);
    // Fresh platform data already holds a resource object of type 0. Testing the pointer alone
    // would let that blank object hide the common resource.
    if (data && data->urlResource() && data->urlResource()->resourceType() != RAVazivuUrlResourceTypeDefault) {
        return data->urlResource();
    }
    return urlResource;
}

void ZAZBarEntity::takeContentFrom(const ZAZBarEntity& other) {
    // Unset values are copied too, so content missing in the other entity is cleared here. The
    // resource and extConfig are shared pointers: both entities then refer to the same objects,
    // and a later edit through one shows in the other. Counts, like flag, entity key and session
    // id stay as they are.
    shareText = other.shareText;
    shareImage = other.shareImage;
    commentText = other.commentText;
    commentImage = other.commentImage;
    urlResource = other.urlResource;
    extConfig = other.extConfig;
}

// ---- accounts and friends ----

std::shared_ptr<RAVazivuAccountEntity> RAVazivuAccountEntity::initWithPlatformName(std::string platformName) {
    auto account = std::make_shared<RAVazivuAccountEntity>();
    account->platformName = std::move(platformName);
    account->isFirstOauth = true;
    // Assigning text makes these optionals set, so encode writes their keys even for a new
    // account; expirationDate, openId and refreshToken stay unset.
    account->userName = account->usid = account->iconURL = account->profileURL = account->accessToken = "";
    return account;
}

namespace {

void encodeOptional(platform::KeyedArchiver& archiver, std::string_view key, const std::optional<std::string>& text) {
    if (text) archiver.encodeString(key, *text);
}

}  // namespace

// openId, refreshToken and isFirstOauth are not written, so an account read back has the first two
// unset.
void RAVazivuAccountEntity::encode(platform::KeyedArchiver& archiver) const {
    encodeOptional(archiver, "platformName", platformName);
    encodeOptional(archiver, "userName", userName);
    encodeOptional(archiver, "usid", usid);
    encodeOptional(archiver, "iconURL", iconURL);
    encodeOptional(archiver, "accessToken", accessToken);
    encodeOptional(archiver, "profileURL", profileURL);
    if (expirationDate) archiver.encodeDate("expirationDate", *expirationDate);
}

std::shared_ptr<RAVazivuAccountEntity> RAVazivuAccountEntity::decode(platform::KeyedUnarchiver& unarchiver) {
    auto account = std::make_shared<RAVazivuAccountEntity>();
    account->platformName = unarchiver.decodeString("platformName");
    account->userName = unarchiver.decodeString("userName");
    account->usid = unarchiver.decodeString("usid");
    account->iconURL = unarchiver.decodeString("iconURL");
    account->accessToken = unarchiver.decodeString("accessToken");
    account->profileURL = unarchiver.decodeString("profileURL");
    account->expirationDate = unarchiver.decodeDate("expirationDate");
    // The flag has no archive key: an account that comes from storage is by definition not a first
    // authorization, unlike one from initWithPlatformName.
    account->isFirstOauth = false;
    return account;
}

platform::Dictionary RAVazivuAccountEntity::descriptionDictionary() const {
    platform::Dictionary out;
    // Unset fields leave no entry, so the dictionary has the same keys as the archive made by
    // encode.
    auto put = [&out](const char* key, const std::optional<std::string>& text) {
        if (text) out.set(key, *text);
    };
    put("platformName", platformName);
    put("userName", userName);
    put("usid", usid);
    put("iconURL", iconURL);
    put("accessToken", accessToken);
    put("profileURL", profileURL);
    if (expirationDate) out.set("expirationDate", *expirationDate);
    return out;
}

void ZAZFriendEntity::encode(platform::KeyedArchiver& archiver) const {
    encodeOptional(archiver, "linkName", linkName);
    encodeOptional(archiver, "name", name);
    encodeOptional(archiver, "imageURL", imageURL);
    encodeOptional(archiver, "usid", usid);
    encodeOptional(archiver, "pinyin", pinyin);
}

std::shared_ptr<ZAZFriendEntity> ZAZFriendEntity::decode(platform::KeyedUnarchiver& unarchiver) {
    auto entity = std::make_shared<ZAZFriendEntity>();
    entity->linkName = unarchiver.decodeString("linkName");
    entity->name = unarchiver.decodeString("name");
    entity->imageURL = unarchiver.decodeString("imageURL");
    entity->usid = unarchiver.decodeString("usid");
    entity->pinyin = unarchiver.decodeString("pinyin");
    return entity;
}

// ---- the share being sent ----

std::shared_ptr<RZSSNSEntity> RZSSNSEntity::initWithSNSType(int shareType) {
    auto entity = std::make_shared<RZSSNSEntity>();
    auto key = RAVazivuSnsPlatformManager::getSnsPlatformString(shareType);
    // Without a key for the type the registry is not asked, and the descriptor is null. Callers
    // must check it before use.
    entity->scSnsDescriptor = key ? RAVazivuSnsPlatformManager::sharedInstance().getSnsPlatformWithName(*key) : nullptr;
    // Taken from the descriptor rather than from the argument, so an unregistered type reads 0
    // here. Text, picture and location are left for the caller to fill.
    entity->shareToType = entity->scSnsDescriptor ? entity->scSnsDescriptor->shareToType() : 0;
    if (entity->scSnsDescriptor) {
        entity->snsAccount = ZAZUserManager::shareInstance().account(entity->scSnsDescriptor->platformName());
    }
    return entity;
}

// ---- comment ----

void ZAZCommentEntity::encode(platform::KeyedArchiver& archiver) const {
    encodeOptional(archiver, "uid", uid);
    encodeOptional(archiver, "content", content);
    encodeOptional(archiver, "nickName", nickName);
    encodeOptional(archiver, "userAvatar", userAvatar);
    if (location) {
        archiver.encodeValue("location", platform::Dictionary{{"latitude", location->latitude},
                                                              {"longitude", location->longitude}});
    }
    // A double holds whole numbers exactly up to 2^53, far above present-day millisecond times, so
    // the cast back in decode loses nothing.
    archiver.encodeDouble("dateInterval", static_cast<double>(dateInterval));
}

std::shared_ptr<ZAZCommentEntity> ZAZCommentEntity::decode(platform::KeyedUnarchiver& unarchiver) {
    auto entity = std::make_shared<ZAZCommentEntity>();
    entity->uid = unarchiver.decodeString("uid");
    entity->content = unarchiver.decodeString("content");
    entity->nickName = unarchiver.decodeString("nickName");
    entity->userAvatar = unarchiver.decodeString("userAvatar");
    // A missing location, or one that is not a dictionary, leaves the field unset instead of
    // placing the comment at 0,0.
    if (auto place = unarchiver.decodeValue("location"); place && place->isDictionary()) {
        entity->location = RAVazivuLocation{(*place)["latitude"].toDouble(), (*place)["longitude"].toDouble()};
    }
    entity->dateInterval = static_cast<std::int64_t>(unarchiver.decodeDouble("dateInterval").value_or(0));
    return entity;
}

// Division drops the remainder: 125 gives 2 minutes, 3,659 gives 60 minutes, 3,660 gives 1 hour,
// 89,999 gives 24 hours and 90,000 gives 1 day. An age from -59 to -1, as when the two clocks
// differ slightly, reads as 0 seconds.
std::string ZAZCommentEntity::dateStringForAge(std::int64_t age) {
    // The hour and day texts start at 3,660 and 90,000 seconds: an age just past a whole hour or day still reads in
    // the smaller unit (60 minutes, 24 hours).
    if (age >= -59 && age <= 59) return platform::format("%d 秒前", static_cast<int>(age < 0 ? 0 : age));
    if (age < 3660) return platform::format("%d 分钟前", static_cast<int>(age / 60));
    if (age < 90000) return platform::format("%d 小时前", static_cast<int>(age / 3600));
    return platform::format("%d 天前", static_cast<int>(age / 86400));
}

std::string ZAZCommentEntity::getDateString() const {
    auto now = static_cast<std::int64_t>(platform::Date{platform::Clock::current()}.unix());
    // The stored time is in milliseconds and the clock value in seconds, hence the division. With
    // now at 1,700,000,125 and dateInterval at 1,700,000,000,999 the age is 125 seconds.
    return dateStringForAge(now - dateInterval / 1000);
}

std::string ZAZCommentEntity::description() const {
    platform::Dictionary out;
    if (content) out.set("_content", *content);
    if (nickName) out.set("_nickName", *nickName);
    out.set("_dateInterval", dateInterval);
    return platform::describe(platform::Value(out));
}

void registerShareArchiveClasses() {
    static std::once_flag once;
    // Later calls return without registering again, and a thread arriving during the first call
    // waits until it has finished, so every caller may decode on return. A new archived class
    // belongs in this list.
    std::call_once(once, [] {
        platform::registerArchiveClass<ZAZBarEntity>(ZAZBarEntity::kClassName);
        platform::registerArchiveClass<RAVazivuAccountEntity>(RAVazivuAccountEntity::kClassName);
        platform::registerArchiveClass<ZAZFriendEntity>(ZAZFriendEntity::kClassName);
        platform::registerArchiveClass<ZAZCommentEntity>(ZAZCommentEntity::kClassName);
        platform::registerArchiveClass<ZAZArchivedDictionary>(ZAZArchivedDictionary::kClassName,
                                                              {"NSDictionary", "NSObject"});
    });
}

// Registers the whole set, not the bar entity alone.
void ZAZBarEntity::registerArchiveClass() { registerShareArchiveClasses(); }
