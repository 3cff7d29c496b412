/*
 * Gives callers an object for the data to be shared and a service that sends requests about it.
 * RAVazivuData keeps little itself: texts, images and counts live in the entity of the data
 * manager registered under its identifier. RAVazivuDataService hands requests to a data manager or
 * to the user manager, and many public methods pair an uncounted Internal call with an analytics
 * count. A share to a single platform goes straight to the service, waits for a sign-in, or runs
 * through the platform's click handler with the content lent to the social data. Replies arrive as
 * response entities, through a completion passed along or the one stored in the service.
 */
#include "share/client/ravazivu_data.h"

#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/notification_center.h"
#include "share/client/client_log.h"
#include "share/client/data_manager.h"
#include "share/client/job_transport.h"
#include "share/client/op_analytics.h"
#include "share/client/user_manager.h"
#include "share/platforms/sns_handler.h"
#include "share/platforms/sns_platform.h"
#include "share/platforms/toaster.h"

// ---- social data ----

RAVazivuData::RAVazivuData(std::string identifier) {
    // The identifier has to be set first, because bar() finds the entity through it. The
    // configuration and resource that the entity held before are then replaced by empty ones.
    setIdentifier(identifier);
    auto entity = bar();
    entity->extConfig = std::make_shared<RAVazivuExtConfig>();
    entity->urlResource = std::make_shared<RAVazivuUrlResource>();
}

RAVazivuData::RAVazivuData(std::string identifier, std::string title) : RAVazivuData(std::move(identifier)) {
    setTitle(std::move(title));
}

// Built on the first call, and that construction goes through setIdentifier(), so the first use
// may already send a request for the bar information.
std::shared_ptr<RAVazivuData> RAVazivuData::defaultData() {
    static const std::shared_ptr<RAVazivuData> data = std::make_shared<RAVazivuData>(kRAVazivuDefaultIdentifier);
    return data;
}

void RAVazivuData::setAppKey(const std::string& appKey) {
    auto& registry = ZAZDataManagerSet::shareInstance();
    // The registry takes the key before any request is made, since appKey() reads it from there
    // and the shared cryptor is created from appKey().
    registry.setAppkey(appKey);
    auto& handler = RAVazivuSnsHandler::shareInstance();
    handler.setAppkey(appKey);
    handler.requestAppInfo([](const RAVazivuResponseEntity& response) {
        // Only a successful reply that carries the information replaces the cached one, even when it is empty:
        // offline, an error or a bare status (no "data" at all) keeps what an earlier launch stored.
        if (response.responseCode() != kRAVazivuResponseSuccess || !response.hasData()) {
            clientLog("the application information did not arrive: the cached one is kept");
            return;
        }
        RAVazivuSnsHandler::shareInstance().setAppInfo(response.data());
    });
    // This report goes out only if setSdkType() was called before setAppKey(). It holds a single
    // pair, the type as key and the version as value, and does not pass through the operation
    // counters.
    if (registry.sdkType && registry.cocos2dxVersion) {
        ZAZDataManager::currentDataManager()->postOpAnalyticsWithDictionary(
            platform::Dictionary{{*registry.sdkType, *registry.cocos2dxVersion}},
            [](const RAVazivuResponseEntity& response) {
                clientLog("cocos2d-x op response is " + response.description());
            });
    }
}

std::string RAVazivuData::appKey() { return ZAZDataManagerSet::shareInstance().appkey(); }

void RAVazivuData::openLog(bool on) { setClientLogging(on, "RAVazivu: "); }

// Stores the pair without sending anything; the next setAppKey() reports it.
void RAVazivuData::setSdkType(const std::string& type, const std::string& version) {
    auto& registry = ZAZDataManagerSet::shareInstance();
    registry.sdkType = type;
    registry.cocos2dxVersion = version;
}

// The accessors below read and write through this entity, so two RAVazivuData objects with the
// same identifier work on the same texts, images and counts as long as the registry returns the
// same manager.
ZAZBarEntityPtr RAVazivuData::bar() const {
    // An identifier whose data manager is gone (the registry was emptied) gets a fresh one rather than a null.
    auto manager = ZAZDataManager::getDataManager(identifier_);
    if (!manager) {
        ZAZDataManagerSet::shareInstance().setDataManagerWithHash(identifier_);
        manager = ZAZDataManager::getDataManager(identifier_);
    }
    return manager->barEntity();
}

void RAVazivuData::setIdentifier(const std::string& identifier) {
    identifier_ = identifier;
    ZAZDataManagerSet::shareInstance().setDataManagerWithHash(identifier);
    // The request is skipped only when both the entity key and the user id are known; having one
    // of them still sends it. identifier_ must already hold the new value here, since bar() looks
    // it up.
    if (bar()->entityKey && ZAZUserManager::shareInstance().uid()) return;
    ZAZDataManager::currentDataManager()->requestBarInfo([](const RAVazivuResponseEntity&) {
        // This runs for a failed reply as well, because the response is not examined. Accounts are
        // requested just when none are held.
        if (RAVazivuAccountManager::socialAccountDictionary().empty()) {
            ZAZUserManager::shareInstance().requestSnsAccount(nullptr);
        }
    });
}

void RAVazivuData::setTitle(std::string title) {
    title_ = title;
    // The title is kept twice: here, and in the manager that currentDataManager() returns, which
    // is not looked up by identifier_.
    ZAZDataManager::currentDataManager()->title = std::move(title);
}

std::optional<std::string> RAVazivuData::shareText() const { return bar()->shareText; }
void RAVazivuData::setShareText(std::optional<std::string> text) { bar()->shareText = std::move(text); }
RAVazivuShareImage RAVazivuData::shareImage() const { return bar()->shareImage; }

void RAVazivuData::setShareImage(RAVazivuShareImage image) {
    auto entity = bar();
    entity->shareImage = std::move(image);
    // The image is stored in either case; this only tells the developer that an image resource
    // already set takes precedence.
    if (hasShareImage(entity->shareImage) && entity->urlResource &&
        entity->urlResource->resourceType() == RAVazivuUrlResourceTypeImage) {
        clientLog("You set the shareImage will be invalid, for you have set the urlResource image!");
    }
}

std::optional<std::string> RAVazivuData::commentText() const { return bar()->commentText; }
void RAVazivuData::setCommentText(std::optional<std::string> text) { bar()->commentText = std::move(text); }
platform::ImagePtr RAVazivuData::commentImage() const { return bar()->commentImage; }
void RAVazivuData::setCommentImage(platform::ImagePtr image) { bar()->commentImage = std::move(image); }
RAVazivuUrlResourcePtr RAVazivuData::urlResource() const { return bar()->urlResource; }

void RAVazivuData::setUrlResource(const RAVazivuUrlResourcePtr& resource) {
    // Null is ignored, so this setter cannot remove a resource. A caller that wants it gone has to
    // empty the existing one, as the click-handler path of postSNSWithTypes() does.
    if (!resource) return;
    auto entity = bar();
    // A resource without an address is logged and not stored, so the previous one stays. An
    // accepted resource is held by pointer, and later changes to it show in the social data.
    if (!resource->url()) clientLog("your urlResource's url can't be nil!!");
    else entity->urlResource = resource;
    if (hasShareImage(entity->shareImage)) {
        clientLog("you have set shareImage, which will be invalid, for you set the urlResource!");
    }
}

RAVazivuExtConfigPtr RAVazivuData::extConfig() const { return bar()->extConfig; }
void RAVazivuData::setExtConfig(RAVazivuExtConfigPtr config) { bar()->extConfig = std::move(config); }
std::optional<std::string> RAVazivuData::hashIdentifier() const { return bar()->entityKey; }
bool RAVazivuData::isLike() const { return bar()->isLike; }
const RAVazivuAccountMap& RAVazivuData::socialAccount() { return ZAZUserManager::shareInstance().snsAccountDictionary(); }

void RAVazivuData::refresh() {
    // Asks again only while the current manager's entity has no key. Once the key has arrived,
    // this does nothing, so it does not update counts.
    if (!ZAZDataManager::currentDataManager()->barEntity()->entityKey) {
        ZAZDataManager::currentDataManager()->requestBarInfo(nullptr);
    }
}

// Kinds 0, 1 and 2 are likes, shares and comments. Another kind also gives 0, so a zero does not
// prove that the kind exists.
int RAVazivuData::getNumber(int kind) const {
    auto entity = bar();
    switch (kind) {
        case 0: return entity->likeCount;
        case 1: return entity->shareCount;
        case 2: return entity->commentCount;
        default: return 0;
    }
}

// ---- data service ----

std::shared_ptr<RAVazivuDataService> RAVazivuDataService::defaultDataService() {
    static const std::shared_ptr<RAVazivuDataService> service =
        std::make_shared<RAVazivuDataService>(RAVazivuData::defaultData());
    return service;
}

// The lock covers just the copying of the pointer. The caller's copy keeps the data alive even if
// setSocialData() replaces it meanwhile.
std::shared_ptr<RAVazivuData> RAVazivuDataService::socialData() const {
    std::lock_guard lock(mutex_);
    return socialData_;
}

void RAVazivuDataService::setSocialData(std::shared_ptr<RAVazivuData> data) {
    std::lock_guard lock(mutex_);
    socialData_ = std::move(data);
}

// Returns a copy so that the callback is run after the lock is released; a callback may then call
// setCompletion() itself.
RAVazivuCompletion RAVazivuDataService::completion() const {
    std::lock_guard lock(mutex_);
    return completion_;
}

void RAVazivuDataService::setCompletion(RAVazivuCompletion completion) {
    std::lock_guard lock(mutex_);
    completion_ = std::move(completion);
}

// The delegate is stored with the manager of the present identifier, not in this service. After
// setSocialData() with another identifier, socialDataDelegate() asks a different manager. The
// reference is weak, so the caller has to keep the delegate alive.
void RAVazivuDataService::setRAVazivuDelegate(std::weak_ptr<RAVazivuDataDelegate> delegate) {
    ZAZDataManager::getDataManager(socialData()->identifier())->setSocialDelegate(std::move(delegate));
}

std::shared_ptr<RAVazivuDataDelegate> RAVazivuDataService::socialDataDelegate() const {
    return ZAZDataManager::getDataManager(socialData()->identifier())->socialDelegate();
}

void RAVazivuDataService::requestSocialDataWithCompletionInternal(RAVazivuCompletion completion) {
    auto manager = ZAZDataManager::currentDataManager();
    // The manager becomes its own network delegate before the request is issued. The manager used
    // is the current one, whatever identifier this service's data has.
    manager->setNetWorkDelegate(manager);
    manager->requestBarInfo(std::move(completion));
}

// The pattern of the public requests: the Internal method does the work and the public one adds a
// count under its operation code. The count records that the operation was started, not that it
// succeeded. Code in this class calls the Internal form when a request is not the user's own, as
// the refresh after a share does.
void RAVazivuDataService::requestSocialDataWithCompletion(RAVazivuCompletion completion) {
    requestSocialDataWithCompletionInternal(std::move(completion));
    RAVazivuOpAnalytics::postSocialAnalytics("15");
}

void RAVazivuDataService::postSNSWithTypes(const std::vector<std::string>& keys,
                                           const std::optional<std::string>& content, const RAVazivuShareImage& image,
                                           const std::optional<RAVazivuLocation>& location,
                                           const RAVazivuUrlResourcePtr& urlResource, RAVazivuCompletion completion) {
    // The last field, the source operation, is left empty, so the share is counted as a plain
    // "14".
    postSNSWithTypesInternal(keys, RAVazivuShareContent{content, image, location, urlResource, std::move(completion),
                                                        std::nullopt});
}

void RAVazivuDataService::postSNSWithTypesInternal(const std::vector<std::string>& keys,
                                                   const RAVazivuShareContent& share) {
    // The platform is named in the counter only when there is exactly one key. With source "4" and
    // a platform of type 1 the counter is "4+14-1"; with several keys and no source it is just
    // "14".
    std::optional<std::string> onlyKey = keys.size() == 1 ? std::optional<std::string>(keys.front()) : std::nullopt;
    RAVazivuOpAnalytics::postSocialAnalytics("14", share.sourceOpType, onlyKey);
    // The count above has already been made at this point. A share that carries a source operation
    // is not stopped here, whichever platform it names.
    if (!share.sourceOpType && onlyKey && (*onlyKey == RZShareToFacebook || *onlyKey == RZShareToTwitter)) {
        // The Facebook and Twitter handler classes are not part of this system: nothing further happens.
        return;
    }
    runServiceShare(keys, share);
}

// The manager is looked up when the share is sent, so a share that waited for a sign-in goes to
// the identifier the service holds by then.
void RAVazivuDataService::runServiceShare(const std::vector<std::string>& keys, const RAVazivuShareContent& share) {
    ZAZDataManager::getDataManager(socialData()->identifier())
        ->postSNSWithTypes(keys, share.content, share.image, share.location, share.urlResource, share.completion,
                           share.sourceOpType);
}

void RAVazivuDataService::postAddLikeOrCancelWithCompletionInternal(RAVazivuCompletion completion) {
    // The wish is the opposite of the state held now: a liked entity sends false, one not liked
    // sends true. The state is read at the time of the call.
    ZAZDataManager::getDataManager(socialData()->identifier())
        ->requestAddlikeOrDislike(!socialData()->isLike(), std::move(completion));
}

void RAVazivuDataService::postAddLikeOrCancelWithCompletion(RAVazivuCompletion completion) {
    postAddLikeOrCancelWithCompletionInternal(std::move(completion));
    RAVazivuOpAnalytics::postSocialAnalytics("16");
}

// The short form sends no location and an empty dictionary, and goes to the manager of this
// service's identifier. The long form below goes to the current manager instead.
void RAVazivuDataService::postCommentWithContentInternal(const std::string& content, RAVazivuCompletion completion) {
    ZAZDataManager::getDataManager(socialData()->identifier())
        ->postCommentWithContent(content, std::nullopt, platform::Dictionary{}, std::move(completion));
}

void RAVazivuDataService::postCommentWithContent(const std::string& content, RAVazivuCompletion completion) {
    postCommentWithContentInternal(content, std::move(completion));
    RAVazivuOpAnalytics::postSocialAnalytics("17");
}

void RAVazivuDataService::postCommentWithContentInternal(const std::string& content, const platform::ImagePtr& image,
                                                         const std::optional<std::string>& templateText,
                                                         const std::optional<RAVazivuLocation>& location,
                                                         const platform::Dictionary& usids,
                                                         RAVazivuCompletion completion) {
    ZAZDataManager::currentDataManager()->postCommentWithContent(content, image, templateText, location, usids,
                                                                 std::move(completion));
}

// Counted as "18", so comments made through the long form are told apart from the short form's
// "17".
void RAVazivuDataService::postCommentWithContent(const std::string& content, const platform::ImagePtr& image,
                                                 const std::optional<std::string>& templateText,
                                                 const std::optional<RAVazivuLocation>& location,
                                                 const platform::Dictionary& usids, RAVazivuCompletion completion) {
    postCommentWithContentInternal(content, image, templateText, location, usids, std::move(completion));
    RAVazivuOpAnalytics::postSocialAnalytics("18");
}

void RAVazivuDataService::requestCommentListInternal(std::int64_t lastCommentTime, RAVazivuCompletion completion) {
    ZAZDataManager::getDataManager(socialData()->identifier())->requestCommentList(lastCommentTime,
                                                                                  std::move(completion));
}

void RAVazivuDataService::requestCommentList(std::int64_t lastCommentTime, RAVazivuCompletion completion) {
    requestCommentListInternal(lastCommentTime, std::move(completion));
    RAVazivuOpAnalytics::postSocialAnalytics("19");
}

// Account requests go to the user manager and do not read the social data, so they give the same
// result whichever service object they are called on.
void RAVazivuDataService::requestSocialAccountWithCompletionInternal(RAVazivuCompletion completion) {
    ZAZUserManager::shareInstance().requestSnsAccount(std::move(completion));
}

void RAVazivuDataService::requestSocialAccountWithCompletion(RAVazivuCompletion completion) {
    requestSocialAccountWithCompletionInternal(std::move(completion));
    RAVazivuOpAnalytics::postSocialAnalytics("20");
}

void RAVazivuDataService::requestUnOauthWithTypeInternal(const std::string& key, RAVazivuCompletion completion) {
    ZAZUserManager::shareInstance().requestUnOauthToPlatform(key, std::move(completion));
}

void RAVazivuDataService::requestUnOauthWithType(const std::string& key, RAVazivuCompletion completion) {
    requestUnOauthWithTypeInternal(key, std::move(completion));
    RAVazivuOpAnalytics::postSocialAnalytics("21");
}

void RAVazivuDataService::requestBindToSnsWithTypeInternal(const std::string& key, RAVazivuCompletion completion) {
    ZAZUserManager::shareInstance().requestBindingSNSWithTye(key, std::move(completion));
}

void RAVazivuDataService::requestBindToSnsWithType(const std::string& key, RAVazivuCompletion completion) {
    requestBindToSnsWithTypeInternal(key, std::move(completion));
    RAVazivuOpAnalytics::postSocialAnalytics("22");
}

void RAVazivuDataService::requestUnBindToSnsWithCompletionInternal(RAVazivuCompletion completion) {
    ZAZUserManager::shareInstance().requestUnBindingSNS(std::move(completion));
}

void RAVazivuDataService::requestUnBindToSnsWithCompletion(RAVazivuCompletion completion) {
    requestUnBindToSnsWithCompletionInternal(std::move(completion));
    RAVazivuOpAnalytics::postSocialAnalytics("23");
}

void RAVazivuDataService::requestSnsInformationInternal(const std::string& key, RAVazivuCompletion completion) {
    ZAZUserManager::shareInstance().requestSnsInformation(key, std::move(completion));
}

void RAVazivuDataService::requestSnsInformation(const std::string& key, RAVazivuCompletion completion) {
    requestSnsInformationInternal(key, std::move(completion));
    RAVazivuOpAnalytics::postSocialAnalytics("24");
}

void RAVazivuDataService::requestSnsFriendsInternal(const std::string& key, RAVazivuCompletion completion) {
    ZAZUserManager::shareInstance().requestGetFriends(key, std::move(completion));
}

void RAVazivuDataService::requestSnsFriends(const std::string& key, RAVazivuCompletion completion) {
    requestSnsFriendsInternal(key, std::move(completion));
    RAVazivuOpAnalytics::postSocialAnalytics("25");
}

void RAVazivuDataService::requestAddFollowInternal(const std::string& key, const std::vector<std::string>& usids,
                                                   RAVazivuCompletion completion) {
    ZAZUserManager::shareInstance().requestAddFollow(key, usids, std::move(completion));
}

void RAVazivuDataService::requestAddFollow(const std::string& key, const std::vector<std::string>& usids,
                                           RAVazivuCompletion completion) {
    requestAddFollowInternal(key, usids, std::move(completion));
    RAVazivuOpAnalytics::postSocialAnalytics("26");
}

void RAVazivuDataService::requestIsTokenValidInternal(const std::vector<std::string>& keys,
                                                      RAVazivuCompletion completion) {
    ZAZUserManager::shareInstance().requestIsTokenValid(keys, std::move(completion));
}

// Unlike the public requests before it, this one adds no analytics count.
void RAVazivuDataService::requestIsTokenValid(const std::vector<std::string>& keys, RAVazivuCompletion completion) {
    requestIsTokenValidInternal(keys, std::move(completion));
}

void RAVazivuDataService::cancelAllRequestInQueueInternal() { cancelCurrentQueue(); }

// A range test with both ends included, so it depends on the directly shared platforms having
// consecutive type numbers. A new type placed between these two constants would be treated as
// direct too.
bool RAVazivuDataService::canDirectShare(int shareType) {
    // Types 21 and 22 would need the Facebook and Twitter handler classes, which this system does not have.
    return shareType >= RZShareToTypeSina && shareType <= RZShareToTypeDouban;
}

void RAVazivuDataService::postSNSWithTypes(const std::vector<std::string>& keys,
                                           const std::optional<std::string>& content, const RAVazivuShareImage& image,
                                           const std::optional<RAVazivuLocation>& location,
                                           const RAVazivuUrlResourcePtr& urlResource,
                                           const std::shared_ptr<platform::ViewController>& presentedController,
                                           RAVazivuCompletion completion) {
    RAVazivuShareContent share{content, image, location, urlResource, std::move(completion), std::nullopt};
    // An empty list or several keys go to the service at once, with no sign-in check and without
    // using the controller. The steps below deal with exactly one platform.
    if (keys.size() != 1) {
        postSNSWithTypesInternal(keys, share);
        return;
    }
    const std::string& key = keys.front();
    int type = RAVazivuSnsPlatformManagerInternal::getSnsPlatformType(key);
    auto data = socialData();
    if (!canDirectShare(type)) {
        auto descriptor = RAVazivuSnsPlatformManager::sharedInstance().find(key);
        if (!descriptor) return;
        auto savedText = data->shareText();
        auto savedImage = data->shareImage();
        auto savedResource = data->urlResource();
        // Type and address are saved by value because the resource object itself is changed below;
        // the saved pointer alone would show the new values. Without a resource, 0 and no address
        // are saved, which later serve to empty the one lent.
        int savedType = savedResource ? savedResource->resourceType() : 0;
        auto savedUrl = savedResource ? savedResource->url() : std::nullopt;
        data->setShareText(content);
        data->setShareImage(image);
        auto resource = data->urlResource();
        if (!resource && urlResource && urlResource->url()) {
            // No resource yet: give the social data one for the click (emptied again afterwards).
            data->setUrlResource(std::make_shared<RAVazivuUrlResource>(*urlResource));
            resource = data->urlResource();
        }
        // Neither the social data nor the caller offers a usable resource: this object takes the
        // writes below and is not attached to the social data.
        if (!resource) resource = std::make_shared<RAVazivuUrlResource>();
        resource->setResourceType(urlResource ? urlResource->resourceType() : 0);
        resource->setUrl(urlResource ? urlResource->url() : std::nullopt);
        auto service = RAVazivuControllerService::initWithRAVazivuData(data);
        // weak_from_this() gives a usable reference only when a shared_ptr owns this service;
        // otherwise no result could come back through the delegate.
        service->setSocialUIDelegate(weak_from_this());
        // The click handler is given no callback, so the completion waits in the service until
        // didFinishGetRAVazivuDataInViewController() calls it. There is one slot: a second share
        // of this kind replaces the completion of the first.
        setCompletion(share.completion);
        // The content is lent for the duration of this call, since the caller's earlier text,
        // image and resource values are put back right after it. A handler has to take what it
        // needs before it returns.
        if (descriptor->snsClickHandler()) descriptor->snsClickHandler()(presentedController, service, true);
        data->setShareText(savedText);
        data->setShareImage(savedImage);
        resource->setResourceType(savedType);
        resource->setUrl(savedUrl);
        return;
    }
    // With a valid authorisation the share needs no window, so the controller is not used even
    // when one was given.
    if (RAVazivuAccountManager::isOauthAndTokenNotExpired(key)) {
        postSNSWithTypesInternal(keys, share);
        return;
    }
    if (presentedController) {
        auto descriptor = RAVazivuSnsPlatformManager::sharedInstance().find(key);
        if (!descriptor || !descriptor->loginClickHandler()) return;
        auto service = RAVazivuControllerService::initWithRAVazivuData(data);
        // The sign-in may outlast the service. A weak reference keeps the waiting callback from
        // holding the service alive, and if the service is gone the share is dropped.
        std::weak_ptr<RAVazivuDataService> weak = weak_from_this();
        descriptor->loginClickHandler()(presentedController, service, true,
                                        [weak, keys, share](const RAVazivuResponseEntity& response) {
                                            auto self = weak.lock();
                                            if (!self) return;
                                            if (response.responseCode() == kRAVazivuResponseSuccess) {
                                                // The captured share is const inside the callback,
                                                // so a copy takes the source mark. Source "4" makes
                                                // the counter read "4+14" plus the platform type,
                                                // which separates shares that followed a sign-in
                                                // from direct ones.
                                                auto signedIn = share;
                                                signedIn.sourceOpType = "4";
                                                self->postSNSWithTypesInternal(keys, signedIn);
                                            } else if (share.completion) {
                                                // A failed or cancelled sign-in ends the share, and
                                                // the caller receives the sign-in's own response as
                                                // the result.
                                                share.completion(response);
                                            }
                                        });
        return;
    }
    // Without a controller no sign-in can be shown, so the share is still sent and the service's
    // answer goes to the completion.
    postSNSWithTypesInternal(keys, share);
    clientLog("Not oauth with the platform, so you should pass the current ViewController!");
}

// Chooses the localisation key for a result. An empty key means that no message is shown, as after
// a cancel or a success. A refusal is looked into further, and the remaining codes count as a
// network failure.
std::string RAVazivuDataService::toastKeyForResponse(const RAVazivuResponseEntity& response) {
    switch (response.responseCode()) {
        case kRAVazivuResponseCancelled:
        case kRAVazivuResponseSuccess: return {};
        case kRAVazivuResponseRefused: break;
        default: return "shareEdit_error_network_fail_message";
    }
    std::int64_t inner = 0;
    if (!response.data().empty()) {
        // Only the first entry of the data is examined, even when several platforms answered. Its
        // "st" may be text or a number: "5027" becomes 5027 and selects the expired-authorisation
        // message, while empty data leaves 0 and the general failure message.
        const platform::Value& first = response.data().begin()->second;
        const platform::Value& st = first["st"];
        inner = st.stringIf() ? platform::longLongValue(*st.stringIf()) : st.toInt64();
    }
    switch (inner) {
        case 505: return "shareEdit_error_user_baned";
        case 5007: return "shareEdit_error_empty_content";
        case 5016: return "shareEdit_error_text_repeated";
        case 5027: return "shareEdit_error_auth_expired";
        case 100031: return "shareEdit_error_no_auth";
        default: return "shareEdit_error_fail";
    }
}

namespace {

void showToast(const std::string& key) {
    RAVazivuToaster::makeText(platform::Bundle::main().localizedString(key, "", "RAVazivuLocalizable"))->show();
}

}  // namespace

void RAVazivuDataService::postSnsWithDictionary(const std::string& snsType, const RAVazivuShareContent& content,
                                                const std::shared_ptr<platform::ViewController>& controller) {
    RAVazivuShareContent share = content;
    // The caller's completion is kept separately because share.completion is about to be replaced
    // by the wrapper, which calls this one at its end.
    RAVazivuCompletion given = content.completion;
    share.completion = [snsType, given](const RAVazivuResponseEntity& response) {
        platform::logEvent("share", platform::format("direct share to %s answered %d", snsType.c_str(),
                                                     response.responseCode()));
        std::string key = toastKeyForResponse(response);
        if (response.responseCode() == kRAVazivuResponseSuccess) {
            // The refresh uses the Internal form, so it does not count as an operation of the
            // user. Its own response is ignored: the bar is told to update even when the refresh
            // failed, and the finish message appears for types up to RZShareToTypeDouban.
            RAVazivuDataService::defaultDataService()->requestSocialDataWithCompletionInternal(
                [snsType](const RAVazivuResponseEntity&) {
                    if (RAVazivuSnsPlatformManagerInternal::getSnsPlatformType(snsType) <= RZShareToTypeDouban) {
                        showToast("shareEdit_post_finish");
                    }
                    platform::NotificationCenter::defaultCenter().post("UpdateSocialBar");
                });
        } else if (!key.empty()) {
            // The key doubles as the signal for an expired authorisation: inner status 5027 yields
            // it, and the account of this platform is then removed before the message is shown.
            if (key == "shareEdit_error_auth_expired") ZAZUserManager::shareInstance().removeAccounts({snsType});
            showToast(key);
        }
        // Called once the refresh has been requested, not from inside its reply, so the caller
        // cannot rely on updated counts here.
        if (given) given(response);
    };
    int type = RAVazivuSnsPlatformManagerInternal::getSnsPlatformType(snsType);
    if (canDirectShare(type)) {
        if (RAVazivuAccountManager::isOauthAndTokenNotExpired(snsType)) {
            postSNSWithTypesInternal({snsType}, share);
            return;
        }
        // Signing in needs a controller to present from. Here the method ends without one, whereas
        // postSNSWithTypes() sends the share anyway.
        if (!controller) return;
        auto descriptor = RAVazivuSnsPlatformManager::sharedInstance().find(snsType);
        if (!descriptor || !descriptor->loginClickHandler()) return;
        std::weak_ptr<RAVazivuDataService> weak = weak_from_this();
        // After a successful sign-in the wrapped share is sent, so its result gets the log entry
        // and message above. A failed sign-in goes to the caller's own completion and bypasses the
        // wrapper, so no message is shown from here. The source stays as the caller set it, not
        // "4".
        descriptor->loginClickHandler()(controller, RAVazivuControllerService::initWithRAVazivuData(socialData()),
                                        true, [weak, snsType, share, given](const RAVazivuResponseEntity& response) {
                                            auto self = weak.lock();
                                            if (!self) return;
                                            if (response.responseCode() == kRAVazivuResponseSuccess) {
                                                self->postSNSWithTypesInternal({snsType}, share);
                                            } else if (given) {
                                                given(response);
                                            }
                                        });
        return;
    }
    // Platforms outside the direct range reach their click handler through this call. The wrapper
    // travels as the completion, so their results get the same messages and bar update.
    postSNSWithTypes({snsType}, share.content, share.image, share.location, share.urlResource, controller,
                     share.completion);
}

void RAVazivuDataService::didFinishGetRAVazivuDataInViewController(const RAVazivuResponseEntity& response) {
    // completion() returns a copy, so the callback runs without the lock. It is not cleared
    // afterwards and runs again if the controller reports another result.
    if (auto callback = completion()) callback(response);
}

// ---- response entity ----

platform::Dictionary RAVazivuResponseEntity::descriptionDictionary() const {
    platform::Dictionary out;
    // Zero and empty fields are left out, so a key missing from the description stands for a zero
    // or empty value, not for an unknown one.
    if (responseCode_) out.set("responseCode", responseCode_);
    if (!data_.empty()) out.set("data", data_);
    if (!message_.empty()) out.set("message", message_);
    if (responseType_) out.set("responseType", responseType_);
    if (viewControllerType_) out.set("viewControllerType", viewControllerType_);
    // The error is flattened to one text of domain, code and message. The cast matches the %lld in
    // the format whatever integer type the code has.
    if (error_) out.set("error", platform::format("%s %lld %s", error_->domain.c_str(),
                                                  static_cast<long long>(error_->code), error_->message.c_str()));
    return out;
}

std::string RAVazivuResponseEntity::description() const { return platform::describe(platform::Value(descriptionDictionary())); }
