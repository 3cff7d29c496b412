/*
 * Holds the user's id, name, accounts and friend lists in memory in front of the user defaults,
 * the document list and the disk cache. Getters look in memory first and load from the store on a
 * miss; setters change memory and then write the store. Maps of objects pass through
 * ZAZArchivedDictionary, which keeps them as two parallel lists. Requests pack their arguments
 * into job parameters for the current data manager, and some completions write results back
 * through the shared manager. The account facade adds analytics, login checks and token expiry
 * checks on top of that shared state.
 */
#include "share/client/user_manager.h"

#include "platform/core/format.h"
#include "platform/core/text.h"
#include "platform/foundation/user_defaults.h"
#include "platform/runloop/clock.h"
#include "share/client/client_log.h"
#include "share/client/data_manager.h"
#include "share/client/op_analytics.h"
#include "share/client/ravazivu_data.h"
#include "share/client/zaz_cache_manager.h"
#include "share/platforms/sns_platform.h"

#include <algorithm>

namespace {

constexpr const char* kUidDefault = "RAVazivu_uid";
constexpr const char* kAccountsKey = "RAVazivuAccountEntity";
constexpr const char* kCommentShareKey = "CommentShareAccountDic";
constexpr const char* kAnonymousDefault = "loginWithAnonymous";
constexpr const char* kLocationDefault = "userUseLocationSetting";

// Flattens a map into parallel lists, where keys[i] names objects[i]. Null objects are skipped
// together with their key, so the lists stay equally long: {"a": x, "b": null, "c": y} gives the
// keys a, c and the objects x, y.
template <typename T>
std::shared_ptr<ZAZArchivedDictionary> archivedDictionary(const std::map<std::string, std::shared_ptr<T>>& map) {
    auto archived = std::make_shared<ZAZArchivedDictionary>();
    for (const auto& [key, object] : map) {
        if (!object) continue;
        archived->keys.push_back(key);
        archived->objects.push_back(object);
    }
    return archived;
}

// Rebuilds the map that archivedDictionary flattened. No archive gives nullopt, while an archive
// with no usable entries gives an empty map, so callers can tell "never stored" from "stored
// empty". An object that is not a T is left out without failing the rest.
template <typename T>
std::optional<std::map<std::string, std::shared_ptr<T>>> loadDictionary(const std::string& key) {
    std::shared_ptr<ZAZArchivedDictionary> archived;
    ZAZCacheManager::shareInstance().changeVariableFromCache(archived, key);
    if (!archived) return std::nullopt;
    std::map<std::string, std::shared_ptr<T>> out;
    for (std::size_t i = 0; i < archived->keys.size(); ++i) {
        if (auto object = std::dynamic_pointer_cast<T>(archived->objects[i])) out[archived->keys[i]] = object;
    }
    return out;
}

// Callers may pass an empty completion, as requestBindingSNSWithTye does with nullptr, and calling
// an empty function object would throw.
void runSafely(const RAVazivuCompletion& completion, const RAVazivuResponseEntity& response) {
    if (completion) completion(response);
}

}  // namespace

// ---- archived dictionary ----

void ZAZArchivedDictionary::encode(platform::KeyedArchiver& archiver) const {
    // The names and the objects are written in the same order, since decode pairs them by position
    // alone.
    platform::Array names;
    for (const auto& key : keys) names.emplace_back(key);
    archiver.encodeValue("NS.keys", platform::Value(std::move(names)));
    archiver.encodeObjects("NS.objects", objects);
}

// Accepts the archive only when both lists are there, equally long, and each name is a string;
// otherwise the result is nullptr. loadDictionary indexes objects with positions taken from keys,
// so it relies on this length check.
std::shared_ptr<ZAZArchivedDictionary> ZAZArchivedDictionary::decode(platform::KeyedUnarchiver& unarchiver) {
    auto names = unarchiver.decodeValue("NS.keys");
    auto objects = unarchiver.decodeObjects<platform::Codable>("NS.objects");
    if (!names || !names->isArray() || !objects || names->size() != objects->size()) return nullptr;
    auto archived = std::make_shared<ZAZArchivedDictionary>();
    for (const auto& name : *names->arrayIf()) {
        if (!name.isString()) return nullptr;
        archived->keys.push_back(*name.stringIf());
    }
    archived->objects = std::move(*objects);
    return archived;
}

// ---- user manager ----

ZAZUserManager& ZAZUserManager::shareInstance() {
    // Allocated once and not deleted, so the manager stays usable by code that runs during static
    // destruction at exit.
    static ZAZUserManager* manager = new ZAZUserManager;
    return *manager;
}

void ZAZUserManager::reset() {
    uid_.reset();
    userName_.reset();
    accounts_.reset();
    commentShare_.reset();
    friends_.clear();
    atFriends_.clear();
}

// Rejects a missing id and one that contains "null" in any letter case, such as "(null)" or
// "NULL", which is what formatting a nil string can leave behind. The match is on a substring, and
// an empty string passes.
bool ZAZUserManager::isUidAvailable(const std::optional<std::string>& uid) {
    if (!uid) return false;
    std::string lower = *uid;
    // The parameter is unsigned char because tolower is undefined for negative char values, which
    // bytes above 127 can become.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.find("null") == std::string::npos;
}

void ZAZUserManager::setUserName(const std::string& name) {
    userName_ = name;
    ZAZCacheManager::shareInstance().setValueInDocument(name, "userName");
}

// Only a found name is held. While the document list has none, each call reads the list again.
std::optional<std::string> ZAZUserManager::userName() {
    if (!userName_) {
        userName_ = ZAZCacheManager::shareInstance().getValueFromDocument("userName");
    }
    return userName_;
}

// A nil id clears the held value and the user default but not the document's "uid-<appkey>" value,
// which uid() may then still find.
void ZAZUserManager::setUid(const std::optional<std::string>& uid) {
    uid_ = uid;
    auto defaults = platform::UserDefaults::standard();
    if (uid) (void)defaults->setString(kUidDefault, *uid);
    else (void)defaults->removeObject(kUidDefault);
    (void)defaults->synchronize();
}

std::optional<std::string> ZAZUserManager::uid() {
    if (isUidAvailable(uid_)) return uid_;
    // A held id that fails the check is overwritten here, even if the default is absent. The
    // document is asked only when there is no default; with the appkey "abc" it is read under
    // "uid-abc".
    uid_ = platform::UserDefaults::standard()->stringForKey(kUidDefault);
    if (!uid_) {
        std::string key = platform::format("uid-%s", ZAZDataManagerSet::shareInstance().appkey().c_str());
        uid_ = ZAZCacheManager::shareInstance().getValueFromDocument(key);
    }
    return uid_;
}

// The first call loads the archive, and an absent one is held as an empty map, so the cache is not
// asked again until reset(). The returned reference points at the held map: a later
// setSnsAccountDictionary changes what it shows, and reset() ends its life. Callers that edit the
// accounts take a copy first.
const RAVazivuAccountMap& ZAZUserManager::snsAccountDictionary() {
    if (!accounts_) {
        registerShareArchiveClasses();
        accounts_ = loadDictionary<RAVazivuAccountEntity>(kAccountsKey).value_or(RAVazivuAccountMap{});
    }
    return *accounts_;
}

// Replaces the whole map, so a caller who wants to change one account must pass the others along
// too, as removeAccounts and setSnsAccount do. Null accounts stay in memory but are dropped from
// the archive.
void ZAZUserManager::setSnsAccountDictionary(RAVazivuAccountMap accounts) {
    accounts_ = std::move(accounts);
    ZAZCacheManager::shareInstance().setCacheData(archivedDictionary(*accounts_), kAccountsKey);
}

// Returns nullptr both for an unknown key and for a key held with a null account, so callers need
// a single check.
RAVazivuAccountEntityPtr ZAZUserManager::account(const std::string& key) {
    const auto& accounts = snsAccountDictionary();
    auto found = accounts.find(key);
    return found == accounts.end() ? nullptr : found->second;
}

const platform::Dictionary& ZAZUserManager::commentShareAccountDic() {
    if (!commentShare_) {
        std::optional<platform::Value> stored;
        ZAZCacheManager::shareInstance().changeVariableFromCache(stored, kCommentShareKey);
        // A missing value and one that is not a dictionary both end as an empty dictionary, which
        // is then held like a loaded one.
        commentShare_ = stored && stored->isDictionary() ? *stored->dictionaryIf() : platform::Dictionary{};
    }
    return *commentShare_;
}

void ZAZUserManager::setCommentShareAccountDic(const std::optional<platform::Dictionary>& accounts) {
    commentShare_ = accounts.value_or(platform::Dictionary{});
    // The same variable is passed as target and source. setCacheToVariable stores nothing when its
    // target is empty, so it has to be filled beforehand; being equal to the source, it is then
    // archived unchanged.
    std::optional<platform::Value> held = platform::Value(*commentShare_);
    ZAZCacheManager::shareInstance().setCacheToVariable(held, held, kCommentShareKey);
}

// Builds the cache key from the friend class name, the platform key and the account's usid, so
// each account of a platform has its own archive. For the key "sina" and the usid "42" it ends in
// "-sina-42"; without an account or usid it ends in "-sina-(null)". Changing this format makes
// lists that are already stored unreachable.
std::string ZAZUserManager::friendsKey(const std::string& key) {
    auto stored = account(key);
    std::string usid = stored && stored->usid ? *stored->usid : "(null)";
    return platform::format("%s-%s-%s", ZAZFriendEntity::kClassName, key.c_str(), usid.c_str());
}

std::optional<ZAZFriendMap> ZAZUserManager::friendsDictionaryWithSnsName(const std::string& key) {
    // Memory is keyed by the platform key alone, whereas the archive key also carries the usid, so
    // the account is looked up only when nothing is held.
    if (auto found = friends_.find(key); found != friends_.end()) return found->second;
    registerShareArchiveClasses();
    auto loaded = loadDictionary<ZAZFriendEntity>(friendsKey(key));
    // Only a successful load is held; nullopt is returned without being remembered, so the next
    // call tries the cache again.
    if (loaded) friends_[key] = *loaded;
    return loaded;
}

void ZAZUserManager::setFriendsDictionary(const ZAZFriendMap& friends, const std::string& key) {
    friends_[key] = friends;
    ZAZCacheManager::shareInstance().setCacheData(archivedDictionary(friends), friendsKey(key));
}

// Works like friendsDictionaryWithSnsName, with its own map and the suffix "-at" on the archive
// key, which keeps the two lists of one platform apart.
std::optional<ZAZFriendMap> ZAZUserManager::atFriendsDictionaryWithSnsName(const std::string& key) {
    if (auto found = atFriends_.find(key); found != atFriends_.end()) return found->second;
    registerShareArchiveClasses();
    auto loaded = loadDictionary<ZAZFriendEntity>(friendsKey(key) + "-at");
    if (loaded) atFriends_[key] = *loaded;
    return loaded;
}

void ZAZUserManager::setAtFriendsArray(const ZAZFriendMap& friends, const std::string& key) {
    atFriends_[key] = friends;
    // The suffix must match the one used when loading in atFriendsDictionaryWithSnsName.
    ZAZCacheManager::shareInstance().setCacheData(archivedDictionary(friends), friendsKey(key) + "-at");
}

// Only the presence of the key counts; the value stored under it is not looked at.
bool ZAZUserManager::isSyncWithPlatform(const std::string& key) { return commentShareAccountDic().contains(key); }

bool ZAZUserManager::useLocation() {
    auto defaults = platform::UserDefaults::standard();
    // A setting that was never made counts as true and is written at once. Testing the object for
    // null keeps that case apart from a stored false, which is returned by the last line.
    if (defaults->object(kLocationDefault).isNull()) {
        (void)defaults->setBool(kLocationDefault, true);
        (void)defaults->synchronize();
        return true;
    }
    return defaults->boolForKey(kLocationDefault);
}

bool ZAZUserManager::isPlatformTypeValid(const std::string& key) {
    int type = RAVazivuSnsPlatformManagerInternal::getSnsPlatformType(key);
    if (type == 0) return false;
    if (type >= 1 && type <= 9) {
        clientLog("snsType invalid!");
        return false;
    }
    if ((type >= 10 && type <= 16) || type == 20) return true;
    clientLog("This platform can not do the action!");
    return false;
}

// ---- requests ----

void ZAZUserManager::requestSnsAccount(RAVazivuCompletion completion) { requestSnsAccount(std::move(completion), 0); }

// barAttempts counts the bar requests already sent. Without an id the calls run 0, bar request, 1,
// bar request, 2, dropped, so at most two bar requests go out. The completion travels through each
// step and is handed to the accounts job once an id is there.
void ZAZUserManager::requestSnsAccount(RAVazivuCompletion completion, int barAttempts) {
    if (uid()) {
        RAVazivuJobParams params;
        params.completion = std::move(completion);
        ZAZDataManager::currentDataManager()->doActionWithType(kActionAccounts, params);
        return;
    }
    // Without a user id the bar request comes first (its reply brings the id). A 200 reply without an id asks
    // once more, then the account request is dropped.
    if (barAttempts >= 2) {
        clientConsole("RAVazivu----the service gave no user id; the account request is dropped");
        return;
    }
    ZAZDataManager::currentDataManager()->requestBarInfo(
        [completion = std::move(completion), barAttempts](const RAVazivuResponseEntity& response) {
            // Any other response code ends the chain here, without a retry and without running the
            // completion.
            if (response.responseCode() != kRAVazivuResponseSuccess) return;
            // The completion is copied, not moved, because a capture is const in a lambda that is
            // not mutable.
            ZAZUserManager::shareInstance().requestSnsAccount(completion, barAttempts + 1);
        });
}

void ZAZUserManager::requestAddSnsAccount(const RAVazivuAccountEntityPtr& account, RAVazivuCompletion completion) {
    RAVazivuJobParams params;
    params.snsAccount = account;
    params.completion = std::move(completion);
    ZAZDataManager::currentDataManager()->doActionWithType(kActionToken, params);
}

void ZAZUserManager::requestIsTokenValid(const std::vector<std::string>& keys, RAVazivuCompletion completion) {
    std::string joined;
    // The comma is added once there is text before it, so "a" and "b" become "a,b" with no comma
    // at either end. An empty list gives an empty string.
    for (const auto& key : keys) joined += (joined.empty() ? "" : ",") + key;
    RAVazivuJobParams params;
    params.values.set("platforms", joined);
    params.completion = std::move(completion);
    ZAZDataManager::currentDataManager()->doActionWithType(kActionValidateToken, params);
}

void ZAZUserManager::requestAppInfo(RAVazivuCompletion completion) {
    RAVazivuJobParams params;
    params.completion = std::move(completion);
    ZAZDataManager::currentDataManager()->doActionWithType(kActionAppInfo, params);
}

void ZAZUserManager::requestSnsInformation(const std::string& key, RAVazivuCompletion completion) {
    // A key of the wrong type stops here: no job is started and the completion is not called. The
    // other requests that make this check behave the same way.
    if (!isPlatformTypeValid(key)) return;
    RAVazivuJobParams params;
    params.values.set("displayName", key);
    params.completion = std::move(completion);
    ZAZDataManager::currentDataManager()->doActionWithType(kActionUserInfo, params);
}

void ZAZUserManager::requestBindingSNSWithTye(const std::string& key, RAVazivuCompletion completion) {
    if (!isPlatformTypeValid(key)) return;
    RAVazivuJobParams params;
    params.values.set("displayName", key);
    params.completion = std::move(completion);
    ZAZDataManager::currentDataManager()->doActionWithType(kActionBinding, params);
    // Asks for the accounts right after handing over the binding job, without waiting for its
    // reply. The caller's completion belongs to the binding job, so this request gets none.
    requestSnsAccount(nullptr);
}

void ZAZUserManager::removeAccounts(const std::vector<std::string>& keys) {
    // This is a copy, since the getter returns a const reference to the held map. Keys without an
    // account are ignored by erase, and the cache is written once, after the loop.
    auto accounts = snsAccountDictionary();
    for (const auto& key : keys) accounts.erase(key);
    setSnsAccountDictionary(std::move(accounts));
}

namespace {

// The completion of the unbind and un-authorise requests: on 200 the accounts lose the keys, then the caller hears.
RAVazivuCompletion removingAccountsOnSuccess(std::vector<std::string> keys, RAVazivuCompletion completion) {
    // The keys and the completion are captured by value because the reply can arrive after the
    // requesting call has returned. Accounts are removed first, so the completion already sees
    // them gone; it also runs for failed replies, with the accounts untouched.
    return [keys = std::move(keys), completion = std::move(completion)](const RAVazivuResponseEntity& response) {
        if (response.responseCode() == kRAVazivuResponseSuccess) ZAZUserManager::shareInstance().removeAccounts(keys);
        runSafely(completion, response);
    };
}

}  // namespace

void ZAZUserManager::requestUnBindingSNS(RAVazivuCompletion completion) {
    RAVazivuJobParams params;
    // "loginAccount" is the key that isLoginWithSnsAccount looks for, so a successful reply also
    // turns that check false.
    params.completion = removingAccountsOnSuccess({"loginAccount", "defaultAccount"}, std::move(completion));
    ZAZDataManager::currentDataManager()->doActionWithType(kActionUnbinding, params);
}

void ZAZUserManager::requestUnOauthToPlatform(const std::string& key, RAVazivuCompletion completion) {
    if (!isPlatformTypeValid(key)) return;
    RAVazivuJobParams params;
    params.values.set("displayName", key);
    // Only this platform's own entry is removed; "loginAccount" and "defaultAccount" stay as they
    // are.
    params.completion = removingAccountsOnSuccess({key}, std::move(completion));
    ZAZDataManager::currentDataManager()->doActionWithType(kActionAuthDelete, params);
}

void ZAZUserManager::requestGetFriends(const std::string& key, RAVazivuCompletion completion) {
    if (!isPlatformTypeValid(key)) return;
    RAVazivuJobParams params;
    params.values.set("displayName", key);
    params.completion = std::move(completion);
    ZAZDataManager::currentDataManager()->doActionWithType(kActionFriends, params);
}

void ZAZUserManager::requestAddFollow(const std::string& key, const std::vector<std::string>& usids,
                                      RAVazivuCompletion completion) {
    if (!isPlatformTypeValid(key)) return;
    std::string joined;
    // Joins the usids with commas in the same way as requestIsTokenValid, so "7" and "9" are sent
    // as "7,9".
    for (const auto& usid : usids) joined += (joined.empty() ? "" : ",") + usid;
    RAVazivuJobParams params;
    params.values.set("displayName", key);
    params.values.set("fusid", joined);
    params.completion = std::move(completion);
    ZAZDataManager::currentDataManager()->doActionWithType(kActionFollow, params);
}

void ZAZUserManager::requestAddCustomAccount(const RAVazivuCustomAccountPtr& account, RAVazivuCompletion completion) {
    RAVazivuJobParams params;
    params.customAccount = account;
    params.completion = std::move(completion);
    ZAZDataManager::currentDataManager()->doActionWithType(kActionCustomAccount, params);
}

// ---- facade ----

const RAVazivuAccountMap& RAVazivuAccountManager::socialAccountDictionary() {
    return ZAZUserManager::shareInstance().snsAccountDictionary();
}

void RAVazivuAccountManager::postSnsAccountInternal(const RAVazivuAccountEntityPtr& account,
                                                    RAVazivuCompletion completion,
                                                    const std::optional<std::string>& sourceRequestType) {
    // A null account is allowed at this point and reports no platform name to the analytics.
    std::optional<std::string> platformName = account ? account->platformName : std::nullopt;
    RAVazivuOpAnalytics::postSocialAnalytics("28", sourceRequestType, platformName);
    // The refresh comes before the account is handed to the token job.
    RAVazivuData::defaultData()->refresh();
    ZAZUserManager::shareInstance().requestAddSnsAccount(account, std::move(completion));
}

void RAVazivuAccountManager::postSnsAccount(const RAVazivuAccountEntityPtr& account, RAVazivuCompletion completion) {
    postSnsAccountInternal(account, std::move(completion), std::nullopt);
}

void RAVazivuAccountManager::postAppInfo(const platform::Dictionary& info, RAVazivuCompletion completion) {
    ZAZDataManager::currentDataManager()->postAppInfo(info, std::move(completion));
}

void RAVazivuAccountManager::postCustomAccount(const RAVazivuCustomAccountPtr& account, RAVazivuCompletion completion) {
    ZAZUserManager::shareInstance().requestAddCustomAccount(account, std::move(completion));
}

void RAVazivuAccountManager::setSnsAccount(const RAVazivuAccountEntityPtr& account) {
    // The platform name becomes the map key, so an account without one cannot be filed and is
    // ignored.
    if (!account || !account->platformName) return;
    auto accounts = ZAZUserManager::shareInstance().snsAccountDictionary();
    // Replaces an account already held for this platform; the rest of the copied map is stored
    // again unchanged.
    accounts[*account->platformName] = account;
    ZAZUserManager::shareInstance().setSnsAccountDictionary(std::move(accounts));
}

bool RAVazivuAccountManager::isLoginWithSnsAccount() {
    return socialAccountDictionary().count("loginAccount") != 0;
}

bool RAVazivuAccountManager::isLogin() { return isLoginWithSnsAccount() || isLoginWithAnonymous(); }

namespace {

// Logs only when the key is not among the registered platform values. A known platform that merely
// has no account yet stays silent, so the message points to a mistyped key.
void logUnknownPlatform(const std::string& key) {
    auto keys = RAVazivuSnsPlatformManager::sharedInstance().allSnsValuesArray();
    if (std::find(keys.begin(), keys.end(), platform::Value(key)) != keys.end()) return;
    clientLog(platform::format("platformType %s error, you should use platformType in `RAVazivuSnsPlatformManager.h`, "
                               "such as RZShareToSina.",
                               key.c_str()));
}

}  // namespace

// Needs a stored account with a usid. An account without an expiration date counts as not expired.
bool RAVazivuAccountManager::isOauthAndTokenNotExpired(const std::string& key) {
    auto account = ZAZUserManager::shareInstance().account(key);
    if (!account || !account->usid) {
        logUnknownPlatform(key);
        return false;
    }
    if (!account->expirationDate) return true;
    // The expiry moment itself still counts as valid: with an expiration of 1000, a clock at 1000
    // gives true and at 1001 gives false. Both values must be on the same time scale.
    return !(platform::Clock::current() > account->expirationDate->sinceReference);
}

// Checks only for an account with a usid and ignores expiry, so it can be true where
// isOauthAndTokenNotExpired is false.
bool RAVazivuAccountManager::isOauthWithPlatform(const std::string& key) {
    auto account = ZAZUserManager::shareInstance().account(key);
    if (account && account->usid) return true;
    logUnknownPlatform(key);
    return false;
}

// Read from the user defaults on each call and not held in the manager, so ZAZUserManager::reset()
// does not affect it.
bool RAVazivuAccountManager::isLoginWithAnonymous() {
    return platform::UserDefaults::standard()->boolForKey(kAnonymousDefault);
}

void RAVazivuAccountManager::setIsLoginWithAnonymous(bool value) {
    auto defaults = platform::UserDefaults::standard();
    (void)defaults->setBool(kAnonymousDefault, value);
    (void)defaults->synchronize();
}
