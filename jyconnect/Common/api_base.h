#pragma once
// APIBase: one Open API call. It merges the common parameters (the SDK information, "format" "json", the app id,
// token and open id) over the caller's, sends a KestrelRequest, turns the reply into an APIResponse and hands it to
// its target's selector. Calls are numbered from one process-wide counter that starts at 1000 (the first number is
// 1001). Target and delegate are weak references.

#include "jyconnect/Common/api_response.h"
#include "jyconnect/Common/kestrel_request.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class APIBase;
class KSAPIRequest;

// What a call's target may be asked. A JY-connect session answers the incremental-authorisation question and drops
// calls that were not delivered; other targets (the policy manager) do neither.
class APIBaseTarget {
public:
    virtual ~APIBaseTarget() = default;
    virtual bool isKestrelOAuth() const { return false; }
    virtual bool kestrelNeedPerformIncrAuth(const std::vector<std::string>& permissions) {
        (void)permissions;
        return true;
    }
    virtual void deleteAPIRequestBySeq(const std::string& key) { (void)key; }
};

// Upload and download progress of a call.
class APIBaseDelegate {
public:
    virtual ~APIBaseDelegate() = default;
    virtual void apiBaseDidSendBodyData(APIBase& call, std::int64_t written, std::int64_t total,
                                        std::int64_t expected) {
        (void)call, (void)written, (void)total, (void)expected;
    }
    virtual void apiBaseDidWriteData(APIBase& call, std::int64_t written, std::int64_t total,
                                     std::int64_t expected) {
        (void)call, (void)written, (void)total, (void)expected;
    }
};

class APIBase : public KestrelRequestDelegate, public std::enable_shared_from_this<APIBase> {
public:
    // The result operation of the target; called with the target and the record.
    using Selector = std::function<void(APIBaseTarget& target, const APIResponsePtr& response)>;

    static std::shared_ptr<APIBase> initWithTarget(std::weak_ptr<APIBaseTarget> target, Selector selector,
                                                   std::string httpMethod, KestrelUserData userData = nullptr,
                                                   std::weak_ptr<APIBaseDelegate> delegate = {});
    ~APIBase() override;

    // Sends the call (see the file comment); returns the started request. A request of an earlier send that still
    // runs goes on, and its reply is handled as well.
    std::shared_ptr<KestrelRequest> openUrl(const std::string& url, const std::optional<std::string>& token,
                                            const std::optional<std::string>& openid,
                                            const std::optional<std::string>& appid, KestrelParams params);
    std::shared_ptr<KestrelRequest> openUrlBySkey(const std::string& url, const std::optional<std::string>& skey,
                                                  const std::optional<std::string>& uin,
                                                  const std::optional<std::string>& appid, KestrelParams params);
    void cancel();

    int seq() const { return seq_; }
    const std::string& httpMethod() const { return httpMethod_; }
    std::shared_ptr<APIBaseTarget> target() const { return target_.lock(); }
    void setTarget(std::weak_ptr<APIBaseTarget> target) { target_ = std::move(target); }
    const Selector& selector() const { return selector_; }
    void setSelector(Selector selector) { selector_ = std::move(selector); }
    std::shared_ptr<APIBaseDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<APIBaseDelegate> delegate) { delegate_ = std::move(delegate); }
    const KestrelUserData& userData() const { return userData_; }
    void setUserData(KestrelUserData userData) { userData_ = std::move(userData); }
    const std::shared_ptr<KSAPIRequest>& cgiRequest() const { return cgiRequest_; }
    void setCgiRequest(std::shared_ptr<KSAPIRequest> request) { cgiRequest_ = std::move(request); }
    const std::shared_ptr<KestrelRequest>& request() const { return request_; }
    // A stored flag; nothing in the client reads it.
    bool allowProgress() const { return allowProgress_; }
    void setAllowProgress(bool allow) { allowProgress_ = allow; }

    // The next number of the process-wide counter (atomic; any thread).
    static int getApiBaseSeq();
    // The API name of a URL: its last path component after trimming "/" and white space; nothing without a "/".
    static std::optional<std::string> parsePermissionFromURL(const std::string& url);

    // KestrelRequestDelegate
    bool respondsToDidFailWithError() const override { return true; }
    void requestDidFailWithError(KestrelRequest& request, const KestrelError& error) override;
    bool respondsToDidLoad() const override { return true; }
    void requestDidLoad(KestrelRequest& request, const platform::Value& result, const platform::Bytes& data) override;
    void requestDidSendBodyData(KestrelRequest& request, std::int64_t written, std::int64_t total,
                                std::int64_t expected) override;
    void requestDidWriteData(KestrelRequest& request, std::int64_t written, std::int64_t total,
                             std::int64_t expected) override;

private:
    std::shared_ptr<KestrelRequest> send(const std::string& url, KestrelParams params,
                                         const std::optional<std::string>& appid, const char* tokenKey,
                                         const std::optional<std::string>& token, const char* idKey,
                                         const std::optional<std::string>& id, bool bySkey);
    void deliver(const APIResponsePtr& response);

    std::shared_ptr<KestrelRequest> request_;
    std::string httpMethod_;
    std::weak_ptr<APIBaseTarget> target_;
    Selector selector_;
    int seq_ = 0;
    std::weak_ptr<APIBaseDelegate> delegate_;
    KestrelUserData userData_;
    std::shared_ptr<KSAPIRequest> cgiRequest_;
    bool allowProgress_ = false;
};
