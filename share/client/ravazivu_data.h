#pragma once
// The public share objects of the share-service client.
//
// `RAVazivuData` is the share content of one identifier: its content properties are views on the bar entity of the
// identifier's data manager, so two objects with the same identifier see the same content. Its class operations
// register the application key (which asks the service for the application information at once) and switch the
// client's logging. `RAVazivuDataService` is the request object through which the application and the share screens
// ask the service for anything: shares, likes, comments, accounts; it also holds the share entry the editors use.
// Everything runs on the main thread.

#include "platform/core/value.h"
#include "platform/graphics/image.h"
#include "share/client/entities.h"
#include "share/client/response_entity.h"
#include "share/client/share_keys.h"
#include "share/client/user_manager.h"
#include "share/platforms/controller_service.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class ViewController;
}
class RAVazivuDataDelegate;

class RAVazivuData {
public:
    explicit RAVazivuData(std::string identifier);
    RAVazivuData(std::string identifier, std::string title);

    // The shared social data with the identifier "RAVazivuDefault", made once.
    static std::shared_ptr<RAVazivuData> defaultData();

    // Registers the application key: the registry and the document list keep it, the share handler gets it and asks
    // the service for the application information (action 16).
    static void setAppKey(const std::string& appKey);
    // The registry's key; empty before setAppKey in a run.
    static std::string appKey();
    // Switches the client's debug log (prefix "RAVazivu: ").
    static void openLog(bool on);

    const std::string& identifier() const { return identifier_; }
    // Registers the identifier (making it current) and asks for the bar information unless both the entity key and
    // the user id are known; when the account dictionary is then empty, the user's accounts are requested.
    void setIdentifier(const std::string& identifier);
    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::string title);

    // Views on the identifier's bar entity.
    std::optional<std::string> shareText() const;
    void setShareText(std::optional<std::string> text);
    RAVazivuShareImage shareImage() const;
    // An image, bytes or nothing.
    void setShareImage(RAVazivuShareImage image);
    std::optional<std::string> commentText() const;
    void setCommentText(std::optional<std::string> text);
    platform::ImagePtr commentImage() const;
    void setCommentImage(platform::ImagePtr image);
    RAVazivuUrlResourcePtr urlResource() const;
    // A resource without URL is not stored (logged); nullptr is ignored.
    void setUrlResource(const RAVazivuUrlResourcePtr& resource);
    RAVazivuExtConfigPtr extConfig() const;
    void setExtConfig(RAVazivuExtConfigPtr config);
    std::optional<std::string> hashIdentifier() const;
    bool isLike() const;
    // The user manager's accounts, by platform key.
    static const RAVazivuAccountMap& socialAccount();

    // Asks for the bar information when no entity key is known.
    void refresh();
    // 0 the like count, 1 the share count, 2 the comment count, anything else 0.
    int getNumber(int kind) const;
    static void setSdkType(const std::string& type, const std::string& version);

private:
    ZAZBarEntityPtr bar() const;
    std::string identifier_;
    std::optional<std::string> title_;
};

// The content a share hands to the service share (the optional keys of the original's dictionary form).
struct RAVazivuShareContent {
    std::optional<std::string> content;
    RAVazivuShareImage image;
    std::optional<RAVazivuLocation> location;
    RAVazivuUrlResourcePtr urlResource;
    RAVazivuCompletion completion;
    std::optional<std::string> sourceOpType;
};

class RAVazivuDataService : public RAVazivuUIDelegate, public std::enable_shared_from_this<RAVazivuDataService> {
public:
    explicit RAVazivuDataService(std::shared_ptr<RAVazivuData> socialData) : socialData_(std::move(socialData)) {}

    // The one shared data service of the process, on RAVazivuData::defaultData(); made once, under a lock.
    static std::shared_ptr<RAVazivuDataService> defaultDataService();

    std::shared_ptr<RAVazivuData> socialData() const;
    void setSocialData(std::shared_ptr<RAVazivuData> data);
    RAVazivuCompletion completion() const;
    void setCompletion(RAVazivuCompletion completion);
    void setRAVazivuDelegate(std::weak_ptr<RAVazivuDataDelegate> delegate);
    std::shared_ptr<RAVazivuDataDelegate> socialDataDelegate() const;
    // The user manager's accounts, by platform key.
    static const RAVazivuAccountMap& getRAVazivuAccount() { return RAVazivuData::socialAccount(); }

    // ---- requests: each public one runs its internal twin (which does the work, uncounted) and then counts its
    // operation ----
    void requestSocialDataWithCompletion(RAVazivuCompletion completion);
    void requestSocialDataWithCompletionInternal(RAVazivuCompletion completion);
    void postSNSWithTypes(const std::vector<std::string>& keys, const std::optional<std::string>& content,
                          const RAVazivuShareImage& image, const std::optional<RAVazivuLocation>& location,
                          const RAVazivuUrlResourcePtr& urlResource, RAVazivuCompletion completion);
    void postSNSWithTypesInternal(const std::vector<std::string>& keys, const RAVazivuShareContent& content);
    void postAddLikeOrCancelWithCompletion(RAVazivuCompletion completion);
    void postAddLikeOrCancelWithCompletionInternal(RAVazivuCompletion completion);
    void postCommentWithContent(const std::string& content, RAVazivuCompletion completion);
    void postCommentWithContentInternal(const std::string& content, RAVazivuCompletion completion);
    void postCommentWithContent(const std::string& content, const platform::ImagePtr& image,
                                const std::optional<std::string>& templateText,
                                const std::optional<RAVazivuLocation>& location, const platform::Dictionary& usids,
                                RAVazivuCompletion completion);
    void postCommentWithContentInternal(const std::string& content, const platform::ImagePtr& image,
                                        const std::optional<std::string>& templateText,
                                        const std::optional<RAVazivuLocation>& location,
                                        const platform::Dictionary& usids, RAVazivuCompletion completion);
    void requestCommentList(std::int64_t lastCommentTime, RAVazivuCompletion completion);
    void requestCommentListInternal(std::int64_t lastCommentTime, RAVazivuCompletion completion);
    void requestSocialAccountWithCompletion(RAVazivuCompletion completion);
    void requestSocialAccountWithCompletionInternal(RAVazivuCompletion completion);
    void requestUnOauthWithType(const std::string& key, RAVazivuCompletion completion);
    void requestUnOauthWithTypeInternal(const std::string& key, RAVazivuCompletion completion);
    void requestBindToSnsWithType(const std::string& key, RAVazivuCompletion completion);
    void requestBindToSnsWithTypeInternal(const std::string& key, RAVazivuCompletion completion);
    void requestUnBindToSnsWithCompletion(RAVazivuCompletion completion);
    void requestUnBindToSnsWithCompletionInternal(RAVazivuCompletion completion);
    void requestSnsInformation(const std::string& key, RAVazivuCompletion completion);
    void requestSnsInformationInternal(const std::string& key, RAVazivuCompletion completion);
    void requestSnsFriends(const std::string& key, RAVazivuCompletion completion);
    void requestSnsFriendsInternal(const std::string& key, RAVazivuCompletion completion);
    void requestAddFollow(const std::string& key, const std::vector<std::string>& usids,
                          RAVazivuCompletion completion);
    void requestAddFollowInternal(const std::string& key, const std::vector<std::string>& usids,
                                  RAVazivuCompletion completion);
    // Not counted, so its twin does the same.
    void requestIsTokenValid(const std::vector<std::string>& keys, RAVazivuCompletion completion);
    void requestIsTokenValidInternal(const std::vector<std::string>& keys, RAVazivuCompletion completion);
    // Cancels the current data manager's transfer in flight (it ends once with 5050 and -999) and empties its queue.
    void cancelAllRequestInQueueInternal();

    // ---- the UI-driven share ----
    static bool canDirectShare(int shareType);
    // The editors' entry: one key through its platform's click handler (content swapped in for the call) or, for
    // the service's own platforms, straight to the service after the sign-in check.
    void postSNSWithTypes(const std::vector<std::string>& keys, const std::optional<std::string>& content,
                          const RAVazivuShareImage& image, const std::optional<RAVazivuLocation>& location,
                          const RAVazivuUrlResourcePtr& urlResource,
                          const std::shared_ptr<platform::ViewController>& presentedController,
                          RAVazivuCompletion completion);
    // The icon sheet's share: "snsType" and the content, with the result toast.
    void postSnsWithDictionary(const std::string& snsType, const RAVazivuShareContent& content,
                               const std::shared_ptr<platform::ViewController>& controller);
    // The result toast's table key for a response (empty: no toast at once).
    static std::string toastKeyForResponse(const RAVazivuResponseEntity& response);

    bool respondsToDidFinishGetRAVazivuDataInViewController() const override { return true; }
    void didFinishGetRAVazivuDataInViewController(const RAVazivuResponseEntity& response) override;

private:
    void runServiceShare(const std::vector<std::string>& keys, const RAVazivuShareContent& content);
    mutable std::mutex mutex_;
    std::shared_ptr<RAVazivuData> socialData_;
    RAVazivuCompletion completion_;
};
