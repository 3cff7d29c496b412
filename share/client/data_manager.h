#pragma once
// Per-identifier state and the request queue.
//
// `ZAZDataManagerSet` maps identifiers to data managers, remembers the current identifier (every lookup moves it) and
// holds the application key. `ZAZDataManager` holds one identifier's bar entity (backed by the disk cache under
// "ZAZBarEntity-<identifier>"), the share being sent, the comment being posted, the last response and a queue of jobs
// of which only the first is in flight. Requests bound to the identifier's content fetch the entity key first, in the
// same queue. Main thread only.

#include "platform/core/value.h"
#include "share/client/entities.h"
#include "share/client/job.h"
#include "share/client/response_entity.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Receives every job's end; in practice the data manager itself.
class ZAZNetworkDelegate {
public:
    virtual ~ZAZNetworkDelegate() = default;
    virtual bool respondsToDidFinishGetResponseInSDK() const { return false; }
    virtual void didFinishGetResponseInSDK(const RAVazivuResponseEntity&) {}
};

// The application's data delegate.
class RAVazivuDataDelegate {
public:
    virtual ~RAVazivuDataDelegate() = default;
    virtual bool respondsToDidFinishGetRAVazivuDataResponse() const { return false; }
    virtual void didFinishGetRAVazivuDataResponse(const RAVazivuResponseEntity&) {}
};

class ZAZDataManager;
using ZAZDataManagerPtr = std::shared_ptr<ZAZDataManager>;

class ZAZDataManagerSet {
public:
    static ZAZDataManagerSet& shareInstance();

    // Stores the key in the document property list under "appkey", then keeps it.
    void setAppkey(const std::string& key);
    // The key set in this run; the empty string before.
    std::string appkey() const;

    // Makes the identifier current, creating its data manager on first use; an empty identifier is ignored.
    void setDataManagerWithHash(const std::string& identifier);
    // Makes the identifier current and returns its data manager, or nullptr (creating nothing).
    ZAZDataManagerPtr getDataManager(const std::string& identifier);
    // The current identifier's data manager, or nullptr.
    ZAZDataManagerPtr dataManager() const;
    // Every data manager made so far, in the order they were made.
    std::vector<ZAZDataManagerPtr> dataManagers() const;
    const std::string& currentDataHash() const { return currentDataHash_; }
    void setCurrentDataHash(std::string identifier) { currentDataHash_ = std::move(identifier); }

    std::optional<std::string> cocos2dxVersion;
    std::optional<std::string> sdkType;

    // Forgets every data manager and the key (tests).
    void reset();

private:
    ZAZDataManagerSet() = default;
    // Points the persistence manager's bar-entity key at the current identifier.
    static void installIdentifierProvider();
    std::string currentDataHash_;
    std::vector<std::pair<std::string, ZAZDataManagerPtr>> socialDataDictionary_;
    std::optional<std::string> appkey_ = std::string();
};

class ZAZDataManager : public ZAZNetworkDelegate, public std::enable_shared_from_this<ZAZDataManager> {
public:
    explicit ZAZDataManager(std::string identifier) : identifier_(std::move(identifier)) {}

    // The registry's current data manager; "RAVazivuDefault" is registered and made current when there is none.
    static ZAZDataManagerPtr currentDataManager();
    static ZAZDataManagerPtr getDataManager(const std::string& identifier);

    const std::string& identifier() const { return identifier_; }
    std::optional<std::string> title;
    ZAZCommentEntityPtr currentComment;
    RZSSNSEntityPtr snsEntity;
    RAVazivuResponseEntityPtr responseEntity = std::make_shared<RAVazivuResponseEntity>();
    std::vector<RAVazivuJobPtr> actionArray;

    std::shared_ptr<ZAZNetworkDelegate> netWorkDelegate() const { return netWorkDelegate_.lock(); }
    void setNetWorkDelegate(std::weak_ptr<ZAZNetworkDelegate> delegate) { netWorkDelegate_ = std::move(delegate); }
    std::shared_ptr<RAVazivuDataDelegate> socialDelegate() const { return socialDelegate_.lock(); }
    void setSocialDelegate(std::weak_ptr<RAVazivuDataDelegate> delegate) { socialDelegate_ = std::move(delegate); }

    // The bar entity, from the cache of the current identifier on first use, a new one when there is none.
    ZAZBarEntityPtr barEntity();
    // Takes the entity and stores its archive under the current identifier's key.
    void setBarEntity(ZAZBarEntityPtr entity);

    // ---- queue and requests ----
    void doActionWithType(int action, const RAVazivuJobParams& params);
    void requestSocialEntityKey();
    void requestBarInfo(RAVazivuCompletion completion);
    void requestCommentList(std::int64_t lastCommentTime, RAVazivuCompletion completion);
    void requestAddlikeOrDislike(bool like, RAVazivuCompletion completion);
    void addOrMinusLike(RAVazivuCompletion completion);
    void requestAddComment(RAVazivuCompletion completion);
    void requestShareToMultiSNS(const std::vector<std::string>& keys, RAVazivuCompletion completion);
    void postAppInfo(const platform::Dictionary& info, RAVazivuCompletion completion);
    void postOpAnalyticsWithDictionary(const platform::Dictionary& counts, RAVazivuCompletion completion);

    // ---- shares and comments ----
    void setSnsEntity(int shareType, const std::optional<std::string>& content, const RAVazivuShareImage& image,
                      const std::optional<RAVazivuLocation>& location, const RAVazivuUrlResourcePtr& urlResource);
    void postSNSWithTypes(const std::vector<std::string>& keys, const std::optional<std::string>& content,
                          const RAVazivuShareImage& image, const std::optional<RAVazivuLocation>& location,
                          const RAVazivuUrlResourcePtr& urlResource, RAVazivuCompletion completion,
                          const std::optional<std::string>& from);
    void postCommentForDeveloperWithContent(const std::string& content, RAVazivuCompletion completion);
    void postCommentWithContent(const std::string& content, const platform::ImagePtr& image,
                                const std::optional<std::string>& templateText,
                                const std::optional<RAVazivuLocation>& location, const platform::Dictionary& usids,
                                RAVazivuCompletion completion);
    void postCommentWithContent(const std::string& content, const std::optional<RAVazivuLocation>& location,
                                const platform::Dictionary& usids, RAVazivuCompletion completion);
    void postCommentWithContent(const std::string& content, const std::optional<RAVazivuLocation>& location,
                                RAVazivuCompletion completion);

    bool respondsToDidFinishGetResponseInSDK() const override { return true; }
    void didFinishGetResponseInSDK(const RAVazivuResponseEntity& response) override;

    // Only A-Z a-z 0-9 - _ . stay; every other byte of the (unescaped) identifier becomes %XX.
    static std::string encodeDescriptor(const std::string& identifier);

private:
    std::string identifier_;
    ZAZBarEntityPtr barEntity_;
    std::weak_ptr<ZAZNetworkDelegate> netWorkDelegate_;
    std::weak_ptr<RAVazivuDataDelegate> socialDelegate_;
};
