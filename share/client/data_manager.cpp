/*
 * Keeps one data manager per identifier in a process-wide registry and turns social actions such
 * as comments, likes and shares into queued network jobs. The request methods fill a
 * RAVazivuJobParams and pass it to doActionWithType(), which creates the job, appends it to
 * actionArray and sends it if the queue was idle. The content of a share or comment does not
 * travel in those parameters: it is left first in the current manager's snsEntity, currentComment
 * or bar entity. Several methods work on the registry's current manager rather than on the object
 * they are called on, so the identifier selected last matters.
 */
#include "share/client/data_manager.h"

#include "platform/core/format.h"
#include "platform/core/text.h"
#include "share/client/client_log.h"
#include "share/client/zaz_cache_manager.h"
#include "share/client/user_manager.h"
#include "share/platforms/sns_platform.h"

#include <algorithm>
#include <exception>

// ---- registry ----

ZAZDataManagerSet& ZAZDataManagerSet::shareInstance() {
    // Allocated once and not deleted, so references to it stay valid until the process ends. The
    // provider must not run while it is being installed here: it calls shareInstance(), whose
    // static is still being initialised.
    static ZAZDataManagerSet* registry = [] {
        auto* made = new ZAZDataManagerSet;
        installIdentifierProvider();
        return made;
    }();
    return *registry;
}

void ZAZDataManagerSet::installIdentifierProvider() {
    // The bar entity's cache key carries the current identifier.
    ZAZCacheManager::setCurrentIdentifierProvider([] { return ZAZDataManagerSet::shareInstance().currentDataHash(); });
}

void ZAZDataManagerSet::setAppkey(const std::string& key) {
    ZAZCacheManager::shareInstance().setValueInDocument(key, "appkey");
    appkey_ = key;
}

std::string ZAZDataManagerSet::appkey() const {
    // A key held in memory wins over the stored one, even when it is an empty string; the document
    // store is read only while no key has been set in this process.
    if (appkey_) return *appkey_;
    return ZAZCacheManager::shareInstance().getValueFromDocument("appkey").value_or("");
}

// Selects the identifier and registers a manager for it if there is none. An existing manager is
// kept, with its queue and loaded bar entity, so a name occurs once in the list. An empty
// identifier leaves the selection as it was.
void ZAZDataManagerSet::setDataManagerWithHash(const std::string& identifier) {
    if (identifier.empty()) return;
    currentDataHash_ = identifier;
    for (const auto& [name, manager] : socialDataDictionary_) {
        if (name == identifier) return;
    }
    socialDataDictionary_.emplace_back(identifier, std::make_shared<ZAZDataManager>(identifier));
}

// The identifier becomes current even when no manager is registered for it. In that case the
// result is null, and the next currentDataManager() call selects the default identifier instead.
ZAZDataManagerPtr ZAZDataManagerSet::getDataManager(const std::string& identifier) {
    currentDataHash_ = identifier;
    return dataManager();
}

ZAZDataManagerPtr ZAZDataManagerSet::dataManager() const {
    for (const auto& [name, manager] : socialDataDictionary_) {
        if (name == currentDataHash_) return manager;
    }
    return nullptr;
}

std::vector<ZAZDataManagerPtr> ZAZDataManagerSet::dataManagers() const {
    std::vector<ZAZDataManagerPtr> all;
    for (const auto& [name, manager] : socialDataDictionary_) all.push_back(manager);
    return all;
}

void ZAZDataManagerSet::reset() {
    installIdentifierProvider();  // a test may have installed another
    currentDataHash_.clear();
    socialDataDictionary_.clear();
    // Set to an empty string rather than cleared: appkey() then answers "" instead of falling back
    // to the key in the document store.
    appkey_ = std::string();
    cocos2dxVersion.reset();
    sdkType.reset();
}

// ---- data manager ----

ZAZDataManagerPtr ZAZDataManager::currentDataManager() {
    auto& registry = ZAZDataManagerSet::shareInstance();
    if (auto manager = registry.dataManager()) return manager;
    // Registering also selects, so the lookup below finds the manager just made. This relies on
    // the default identifier not being empty, since setDataManagerWithHash() ignores an empty one.
    registry.setDataManagerWithHash(kRAVazivuDefaultIdentifier);
    return registry.dataManager();
}

ZAZDataManagerPtr ZAZDataManager::getDataManager(const std::string& identifier) {
    return ZAZDataManagerSet::shareInstance().getDataManager(identifier);
}

// Loaded on first use: from the cache if it has an entity, otherwise a new empty one, so callers
// can dereference the result without a check. The archive classes are registered before the cache
// is read so that a stored entity can be decoded.
ZAZBarEntityPtr ZAZDataManager::barEntity() {
    if (!barEntity_) {
        registerShareArchiveClasses();
        ZAZCacheManager::shareInstance().changeVariableFromCache(barEntity_, ZAZBarEntity::kClassName);
        if (!barEntity_) barEntity_ = std::make_shared<ZAZBarEntity>();
    }
    return barEntity_;
}

void ZAZDataManager::setBarEntity(ZAZBarEntityPtr entity) {
    barEntity();  // the field is never empty when it is set
    ZAZCacheManager::shareInstance().setCacheToVariable(barEntity_, entity, ZAZBarEntity::kClassName);
}

void ZAZDataManager::doActionWithType(int action, const RAVazivuJobParams& params) {
    auto current = currentDataManager();
    // A delegate already in place is left alone. weak_from_this() works only for an object owned
    // by a shared_ptr, which the registry ensures by creating managers with make_shared.
    if (!current->netWorkDelegate()) current->setNetWorkDelegate(weak_from_this());
    std::string refusal;
    auto job = RAVazivuJobFactory::sharedInstance().createSocialJob(action, params, &refusal);
    if (!job) {
        // Without an application key nothing is asked and nobody answered (the console says so). A request that
        // lacks a value it needs answers its caller with the reason, as a failed one does.
        if (!refusal.empty()) {
            auto refused = RAVazivuJobFactory::sharedInstance().createVirtualSocialJob(action, params);
            refused->completion = params.completion;
            refused->answerRefusal(refusal);
        }
        return;
    }
    // Must be read before the push, after which the queue is not empty. The first job finds it
    // empty and is sent at once; a second one added meanwhile is queued but not sent here.
    bool idle = actionArray.empty();
    actionArray.push_back(job);
    // The job is queued before it is sent, so a reply can never arrive for a job its queue does not hold.
    if (idle) job->makeResquest();
}

// Unescaping first keeps an identifier that is already escaped from being escaped twice: "a%20b"
// becomes "a b" and then "a%20b" again, where escaping it directly would give "a%2520b". If
// unescaping gives no result, the text is used as it stands.
std::string ZAZDataManager::encodeDescriptor(const std::string& identifier) {
    std::string source = platform::percentUnescape(identifier).value_or(identifier);
    return platform::percentEscape(source, std::string(platform::kAsciiLettersAndDigits) + "-_.");
}

// Comment, like and share requests call this first, so that while the entity key is unknown a
// bar-info job stands ahead of theirs in the same queue. Once the key is known it adds nothing.
void ZAZDataManager::requestSocialEntityKey() {
    if (barEntity()->entityKey) return;
    RAVazivuJobParams params;
    params.values.set("descriptor", encodeDescriptor(currentDataManager()->identifier()));
    doActionWithType(kActionBarInfo, params);
}

// Unlike requestSocialEntityKey(), this asks even when the entity key is known, describes this
// manager's own identifier and reports to a completion.
void ZAZDataManager::requestBarInfo(RAVazivuCompletion completion) {
    RAVazivuJobParams params;
    std::string descriptor = encodeDescriptor(identifier_);
    clientLog("encodeDescriptor is " + descriptor);
    params.values.set("descriptor", descriptor);
    params.completion = std::move(completion);
    if (title) params.values.set("title", *title);
    doActionWithType(kActionBarInfo, params);
}

void ZAZDataManager::requestCommentList(std::int64_t lastCommentTime, RAVazivuCompletion completion) {
    requestSocialEntityKey();
    RAVazivuJobParams params;
    params.values.set("lastCommentTime", std::to_string(lastCommentTime));
    params.completion = std::move(completion);
    doActionWithType(kActionCommentList, params);
}

void ZAZDataManager::requestAddlikeOrDislike(bool like, RAVazivuCompletion completion) {
    requestSocialEntityKey();
    RAVazivuJobParams params;
    params.values.set("like", like ? "1" : "0");
    params.completion = std::move(completion);
    doActionWithType(kActionLike, params);
}

// The new state is the opposite of the current manager's isLike: true sends "0" and false sends
// "1". The flag itself is not changed here.
void ZAZDataManager::addOrMinusLike(RAVazivuCompletion completion) {
    requestAddlikeOrDislike(!currentDataManager()->barEntity()->isLike, std::move(completion));
}

// The parameters hold no comment text; postCommentWithContent() stores the comment in
// currentComment before calling this.
void ZAZDataManager::requestAddComment(RAVazivuCompletion completion) {
    requestSocialEntityKey();
    RAVazivuJobParams params;
    params.completion = std::move(completion);
    doActionWithType(kActionAddComment, params);
}

void ZAZDataManager::requestShareToMultiSNS(const std::vector<std::string>& keys, RAVazivuCompletion completion) {
    requestSocialEntityKey();
    RAVazivuJobParams params;
    platform::Array names;
    for (const auto& key : keys) names.emplace_back(key);
    params.values.set("snsNames", std::move(names));
    params.completion = std::move(completion);
    doActionWithType(kActionMultiShare, params);
}

// Application information does not depend on a bar entity, so no entity key is requested first;
// the counters below do the same.
void ZAZDataManager::postAppInfo(const platform::Dictionary& info, RAVazivuCompletion completion) {
    RAVazivuJobParams params;
    params.values.set("appInfo", info);
    params.completion = std::move(completion);
    doActionWithType(kActionPostAppInfo, params);
}

void ZAZDataManager::postOpAnalyticsWithDictionary(const platform::Dictionary& counts, RAVazivuCompletion completion) {
    RAVazivuJobParams params;
    params.values.set("opDic", counts);
    params.completion = std::move(completion);
    doActionWithType(kActionOpCounters, params);
}

void ZAZDataManager::setSnsEntity(int shareType, const std::optional<std::string>& content,
                                  const RAVazivuShareImage& image, const std::optional<RAVazivuLocation>& location,
                                  const RAVazivuUrlResourcePtr& urlResource) {
    auto current = currentDataManager();
    auto entity = RZSSNSEntity::initWithSNSType(shareType);
    // The new entity replaces the old one, so the shake flag is carried over here or it would be
    // lost.
    entity->isShake = current->snsEntity && current->snsEntity->isShake;
    if (location) entity->location = location;
    // A URL resource takes precedence over an image: with both given, isSendUrlResource is true
    // and isSendImage false, though the image is still stored. With neither, both flags stay as
    // initWithSNSType() left them.
    if (urlResource) {
        entity->isSendUrlResource = true;
        entity->isSendImage = false;
    } else if (hasShareImage(image)) {
        entity->isSendImage = true;
        entity->isSendUrlResource = false;
    }
    entity->shareText = content;
    entity->shareImage = image;
    entity->urlResource = urlResource;
    current->snsEntity = entity;
}

void ZAZDataManager::postSNSWithTypes(const std::vector<std::string>& keys, const std::optional<std::string>& content,
                                      const RAVazivuShareImage& image, const std::optional<RAVazivuLocation>& location,
                                      const RAVazivuUrlResourcePtr& urlResource, RAVazivuCompletion completion,
                                      const std::optional<std::string>& from) {
    platform::Array names;
    for (const auto& key : keys) names.emplace_back(key);
    clientLog("platformTypes is " + platform::describe(platform::Value(names)));
    // This check has to come before keys.front(), which is undefined on an empty vector. The
    // completion is not called in this case.
    if (keys.empty()) {
        clientLog("you have not set sns types");
        return;
    }
    // The first key alone decides the entity's type, with Sina used when its type is 0; the
    // request still carries the whole list. For "renren" followed by "sina", the entity gets the
    // type of "renren".
    int type = RAVazivuSnsPlatformManagerInternal::getSnsPlatformType(keys.front());
    if (type == 0) type = RZShareToTypeSina;
    setSnsEntity(type, content, image, location, urlResource);
    // Comes after setSnsEntity(), which guarantees that snsEntity is not null and would replace an
    // entity marked earlier.
    if (from && *from == "46") currentDataManager()->snsEntity->isShake = true;
    requestShareToMultiSNS(keys, std::move(completion));
}

void ZAZDataManager::postCommentForDeveloperWithContent(const std::string& content, RAVazivuCompletion completion) {
    // An empty dictionary replaces the accounts left by an earlier comment, so this one does not
    // inherit them.
    ZAZUserManager::shareInstance().setCommentShareAccountDic(platform::Dictionary{});
    postCommentWithContent(content, std::nullopt, std::move(completion));
}

void ZAZDataManager::postCommentWithContent(const std::string& content, const platform::ImagePtr& image,
                                            const std::optional<std::string>& templateText,
                                            const std::optional<RAVazivuLocation>& location,
                                            const platform::Dictionary& usids, RAVazivuCompletion completion) {
    static const std::string allowed[] = {"sina", "kestrel", "renren", "douban", "plaza", "custom"};
    // The whole dictionary is checked before anything is stored. An unknown key or a non-string
    // value returns without calling the completion and leaves the accounts and the bar entity as
    // they were.
    for (const auto& [key, value] : usids) {
        if (std::find(std::begin(allowed), std::end(allowed), key) == std::end(allowed)) {
            clientLog("error key is " + key);
            clientLog("you should pass a sns type that one of RZShareToTypeSina, RZShareToTypeKestrl,"
                      "RZShareToTypeRenren,RZShareToTypeDouban,RZShareToTypePlaza");
            return;
        }
        if (!value.isString()) {
            clientLog("you should pass a sns uid string");
            return;
        }
    }
    auto entity = currentDataManager()->barEntity();
    // Text and image are assigned even when absent, which clears the values of an earlier comment.
    entity->commentText = templateText;
    entity->commentImage = image;
    postCommentWithContent(content, location, usids, std::move(completion));
}

void ZAZDataManager::postCommentWithContent(const std::string& content,
                                            const std::optional<RAVazivuLocation>& location,
                                            const platform::Dictionary& usids, RAVazivuCompletion completion) {
    ZAZUserManager::shareInstance().setCommentShareAccountDic(usids);
    currentDataManager()->postCommentWithContent(content, location, std::move(completion));
}

void ZAZDataManager::postCommentWithContent(const std::string& content,
                                            const std::optional<RAVazivuLocation>& location,
                                            RAVazivuCompletion completion) {
    auto comment = std::make_shared<ZAZCommentEntity>();
    comment->content = content;
    comment->location = location;
    auto current = currentDataManager();
    // The comment is stored before the request is made, and on the same manager that queues the
    // job, so both belong together.
    current->currentComment = comment;
    current->requestAddComment(std::move(completion));
}

// The delegate is called only if it exists and says it handles this response. An exception derived
// from std::exception ends here with a log line, so it does not unwind into the caller; other
// thrown types pass through.
void ZAZDataManager::didFinishGetResponseInSDK(const RAVazivuResponseEntity& response) {
    auto delegate = socialDelegate();
    if (!delegate || !delegate->respondsToDidFinishGetRAVazivuDataResponse()) return;
    try {
        delegate->didFinishGetRAVazivuDataResponse(response);
    } catch (const std::exception&) {
        clientLog("didFinishGetResponseInSDK error");
    }
}
