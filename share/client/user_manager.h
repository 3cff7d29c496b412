#pragma once
// What the share service knows about the person using the application: the service user id of this installation
// (user defaults "RAVazivu_uid"), the display name (document list "userName"), the platform accounts and the
// comment-share accounts (disk-cache archives "RAVazivuAccountEntity" and "CommentShareAccountDic") and the friend
// lists per platform (`ZAZUserManager`), with the account-related requests; `RAVazivuAccountManager` is the facade
// for callers outside the client. Main thread only.

#include "platform/core/value.h"
#include "share/client/entities.h"
#include "share/client/response_entity.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using RAVazivuAccountMap = std::map<std::string, RAVazivuAccountEntityPtr>;
using ZAZFriendMap = std::map<std::string, ZAZFriendEntityPtr>;

// A dictionary from keys to class instances as one archived object (the accounts, a platform's friends).
class ZAZArchivedDictionary : public platform::Codable {
public:
    static constexpr const char* kClassName = "ZAZArchivedDictionary";
    std::string className() const override { return kClassName; }
    void encode(platform::KeyedArchiver& archiver) const override;
    static std::shared_ptr<ZAZArchivedDictionary> decode(platform::KeyedUnarchiver& unarchiver);

    std::vector<std::string> keys;
    std::vector<std::shared_ptr<platform::Codable>> objects;
};

class ZAZUserManager {
public:
    static ZAZUserManager& shareInstance();

    static bool isUidAvailable(const std::optional<std::string>& uid);
    void setUserName(const std::string& name);
    std::optional<std::string> userName();
    void setUid(const std::optional<std::string>& uid);
    // The held id when it passes isUidAvailable; else the user default, else the document's "uid-<appkey>".
    std::optional<std::string> uid();

    const RAVazivuAccountMap& snsAccountDictionary();
    void setSnsAccountDictionary(RAVazivuAccountMap accounts);
    // Removes the keys' accounts and stores the dictionary again.
    void removeAccounts(const std::vector<std::string>& keys);
    // The stored account of a platform key, or nullptr.
    RAVazivuAccountEntityPtr account(const std::string& key);
    const platform::Dictionary& commentShareAccountDic();
    // nil stores an empty dictionary.
    void setCommentShareAccountDic(const std::optional<platform::Dictionary>& accounts);

    std::optional<ZAZFriendMap> friendsDictionaryWithSnsName(const std::string& key);
    void setFriendsDictionary(const ZAZFriendMap& friends, const std::string& key);
    std::optional<ZAZFriendMap> atFriendsDictionaryWithSnsName(const std::string& key);
    void setAtFriendsArray(const ZAZFriendMap& friends, const std::string& key);
    std::map<std::string, ZAZFriendMap>& friendsDictionary() { return friends_; }
    std::map<std::string, ZAZFriendMap>& atFriendsDictionary() { return atFriends_; }

    bool isSyncWithPlatform(const std::string& key);
    bool useLocation();
    // Types 10-16 and 20 are valid; 0 is not (the registry logs); 1-9 log "snsType invalid!"; others log "This
    // platform can not do the action!".
    static bool isPlatformTypeValid(const std::string& key);

    // ---- requests (each one job on the current data manager) ----
    void requestSnsAccount(RAVazivuCompletion completion);
    void requestAddSnsAccount(const RAVazivuAccountEntityPtr& account, RAVazivuCompletion completion);
    void requestIsTokenValid(const std::vector<std::string>& keys, RAVazivuCompletion completion);
    void requestAppInfo(RAVazivuCompletion completion);
    void requestSnsInformation(const std::string& key, RAVazivuCompletion completion);
    void requestBindingSNSWithTye(const std::string& key, RAVazivuCompletion completion);
    void requestUnBindingSNS(RAVazivuCompletion completion);
    void requestUnOauthToPlatform(const std::string& key, RAVazivuCompletion completion);
    void requestGetFriends(const std::string& key, RAVazivuCompletion completion);
    void requestAddFollow(const std::string& key, const std::vector<std::string>& usids, RAVazivuCompletion completion);
    void requestAddCustomAccount(const RAVazivuCustomAccountPtr& account, RAVazivuCompletion completion);

    // Drops what is held in memory, so the next use loads from the stores again (tests: a restart).
    void reset();

private:
    ZAZUserManager() = default;
    void requestSnsAccount(RAVazivuCompletion completion, int barAttempts);
    std::string friendsKey(const std::string& key);

    std::optional<std::string> uid_;
    std::optional<std::string> userName_;
    std::optional<RAVazivuAccountMap> accounts_;
    std::optional<platform::Dictionary> commentShare_;
    std::map<std::string, ZAZFriendMap> friends_;
    std::map<std::string, ZAZFriendMap> atFriends_;
};

class RAVazivuAccountManager {
public:
    static const RAVazivuAccountMap& socialAccountDictionary();
    static void postSnsAccountInternal(const RAVazivuAccountEntityPtr& account, RAVazivuCompletion completion,
                                       const std::optional<std::string>& sourceRequestType);
    static void postSnsAccount(const RAVazivuAccountEntityPtr& account, RAVazivuCompletion completion);
    static void postAppInfo(const platform::Dictionary& info, RAVazivuCompletion completion);
    static void postCustomAccount(const RAVazivuCustomAccountPtr& account, RAVazivuCompletion completion);
    static void setSnsAccount(const RAVazivuAccountEntityPtr& account);
    static bool isLoginWithSnsAccount();
    static bool isLogin();
    static bool isOauthAndTokenNotExpired(const std::string& key);
    static bool isOauthWithPlatform(const std::string& key);
    static bool isLoginWithAnonymous();
    static void setIsLoginWithAnonymous(bool value);
};
