/*
 * Runs one API call over HTTP: it completes the parameters, starts a KestrelRequest and turns the
 * outcome into an APIResponse for the target's selector. Both open functions go through send(),
 * and the request reports back through a weak reference to this call. Failures go straight to
 * deliver(), while a loaded reply may first be held back by the session for further authorisation.
 * Each response carries the call's sequence number and user data, so the receiver can match it to
 * its call. Progress goes to the separate delegate.
 */
#include "jyconnect/Common/api_base.h"

#include "jyconnect/CGIParamsWrap/ks_api_request.h"
#include "jyconnect/Common/ks_api_tool.h"

#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/core/text.h"

#include <atomic>

namespace {
std::atomic<int> apiBaseSeq{1000};
}

// The increment comes before the read, so the first number handed out is 1001; the atomic counter
// keeps numbers distinct across threads.
int APIBase::getApiBaseSeq() { return ++apiBaseSeq; }

std::shared_ptr<APIBase> APIBase::initWithTarget(std::weak_ptr<APIBaseTarget> target, Selector selector,
                                                 std::string httpMethod, KestrelUserData userData,
                                                 std::weak_ptr<APIBaseDelegate> delegate) {
    // The call must be owned by a shared_ptr, because send() and the reply handlers use
    // weak_from_this() and shared_from_this().
    auto call = std::make_shared<APIBase>();
    call->target_ = std::move(target);
    call->selector_ = std::move(selector);
    call->httpMethod_ = std::move(httpMethod);
    call->userData_ = std::move(userData);
    call->delegate_ = std::move(delegate);
    call->seq_ = getApiBaseSeq();
    return call;
}

APIBase::~APIBase() {
    // The delegate is cleared before the cancel, so the request no longer refers to this call
    // while it stops.
    if (request_) {
        request_->setDelegate({});
        request_->cancel();
    }
    // Without a key and session, a later cancel() on the request dictionary only changes its own
    // state and does not ask the session to stop a call that is gone.
    if (cgiRequest_) {
        cgiRequest_->setRequestKey(std::nullopt);
        cgiRequest_->setKestrelOAuth({});
    }
}

std::shared_ptr<KestrelRequest> APIBase::send(const std::string& url, KestrelParams params,
                                              const std::optional<std::string>& appid, const char* tokenKey,
                                              const std::optional<std::string>& token, const char* idKey,
                                              const std::optional<std::string>& id, bool bySkey) {
    // User data belongs to the caller and must not be sent. It is copied into userData_ before the
    // removal because data points into params. A plain value is wrapped in a handle; with no such
    // entry, the handle from creation or an earlier send stays.
    if (const auto* data = params.find("userData")) {
        if (const auto* handle = std::get_if<KestrelUserData>(data)) {
            userData_ = *handle;
        } else if (const auto* value = std::get_if<platform::Value>(data)) {
            userData_ = std::make_shared<const platform::Value>(*value);
        }
        params.remove("userData");
    }
    // These entries are written after the caller's own, so the SDK's values are the ones that
    // stand under a shared key. Absent credentials add no entry.
    for (const auto& [key, value] : KsApiTool::SDKInfo()) params.set(key, value);
    params.set("format", "json");
    if (appid) params.set("oauth_consumer_key", *appid);
    if (token) params.set(tokenKey, *token);
    if (id) params.set(idKey, *id);
    if (cgiRequest_) {
        // The skey path only unlinks the request dictionary and leaves its state as it was. The
        // other path cancels it, which can call into its session, and keeps it attached.
        if (bySkey) {
            cgiRequest_->reset();
            cgiRequest_ = nullptr;
        } else {
            cgiRequest_->cancel();
        }
    }
    // A request still running from an earlier send is let go, not cancelled: its connection keeps it until it ends,
    // and its reply still reaches this call (a reused call, such as the policy request's, applies every reply).
    request_ = KestrelRequest::getRequestWithParams(params, httpMethod_, weak_from_this(), url);
    request_->connect();
    return request_;
}

std::shared_ptr<KestrelRequest> APIBase::openUrl(const std::string& url, const std::optional<std::string>& token,
                                                 const std::optional<std::string>& openid,
                                                 const std::optional<std::string>& appid, KestrelParams params) {
    return send(url, std::move(params), appid, "access_token", token, "openid", openid, false);
}

std::shared_ptr<KestrelRequest> APIBase::openUrlBySkey(const std::string& url, const std::optional<std::string>& skey,
                                                       const std::optional<std::string>& uin,
                                                       const std::optional<std::string>& appid,
                                                       KestrelParams params) {
    return send(url, std::move(params), appid, "skey", skey, "uin", uin, true);
}

void APIBase::cancel() {
    if (request_) request_->cancel();
    if (cgiRequest_) {
        // The member is emptied first and the local keeps the request alive through the reset.
        // reset() is used because KSAPIRequest::cancel() would call back into the session; the
        // request's state therefore stays unchanged.
        auto request = std::move(cgiRequest_);
        cgiRequest_ = nullptr;
        request->reset();
    }
}

void APIBase::deliver(const APIResponsePtr& response) {
    // The locked pointer keeps the target alive while the selector runs. If the target is gone or
    // no selector is set, the response is dropped silently.
    auto target = target_.lock();
    if (selector_ && target) selector_(*target, response);
}

void APIBase::requestDidFailWithError(KestrelRequest&, const KestrelError& error) {
    // Holds the call alive until the handler returns, since the target may release its last
    // reference while handling the response.
    auto self = shared_from_this();
    auto response = std::make_shared<APIResponse>();
    response->retCode = APIResponse::kFailure;
    response->errorMsg = error.error.message;
    response->seq = seq_;
    response->userData = userData_;
    deliver(response);
}

void APIBase::requestDidLoad(KestrelRequest& request, const platform::Value& result, const platform::Bytes& data) {
    auto self = shared_from_this();
    auto response = std::make_shared<APIResponse>();
    response->seq = seq_;
    response->message = KestrelRequest::replyText(data);
    response->userData = userData_;
    const auto* dictionary = result.dictionaryIf();
    // Success means only that the reply is a non-empty dictionary: {"ret":5} counts as kSuccess,
    // while {} or a list is kFailure with no jsonResponse. The raw text is in message either way.
    if (dictionary && !dictionary->empty()) {
        response->retCode = APIResponse::kSuccess;
        response->jsonResponse = *dictionary;
    } else {
        response->retCode = APIResponse::kFailure;
        response->errorMsg = "服务器返回内容不正确";
    }
    const auto apiName = parsePermissionFromURL(request.url());
    auto target = target_.lock();
    bool deliverIt = true;
    if (target && target->isKestrelOAuth() && apiName && dictionary) {
        const auto* ret = dictionary->find("ret");
        // For a numeric ret of 100030, the session is asked about authorisation for this API name,
        // and its answer decides whether the response is delivered. A ret held as a string does
        // not trigger this.
        if (ret && ret->isNumber() && ret->toInt64() == 100030) {
            deliverIt = target->kestrelNeedPerformIncrAuth({*apiName});
        }
    }
    if (deliverIt && selector_) {
        deliver(response);
        return;
    }
    platform::logEvent("jyconnect", platform::format("call %d result not delivered", seq_));
    // An undelivered call is removed from the session by its sequence number in text form. The
    // delivered path returns earlier and leaves that removal out.
    if (target && target->isKestrelOAuth()) target->deleteAPIRequestBySeq(platform::format("%d", seq_));
}

void APIBase::requestDidSendBodyData(KestrelRequest&, std::int64_t written, std::int64_t total,
                                     std::int64_t expected) {
    if (auto d = delegate_.lock()) d->apiBaseDidSendBodyData(*this, written, total, expected);
}

void APIBase::requestDidWriteData(KestrelRequest&, std::int64_t written, std::int64_t total, std::int64_t expected) {
    if (auto d = delegate_.lock()) d->apiBaseDidWriteData(*this, written, total, expected);
}

// Takes the last path segment as the API name: "/user/get_info/" is trimmed to "user/get_info" and
// gives "get_info". A text without an inner slash gives nothing. Trimming trailing slashes first
// means a returned name is never empty.
std::optional<std::string> APIBase::parsePermissionFromURL(const std::string& url) {
    std::size_t begin = 0, end = url.size();
    auto trims = [](char c) { return c == '/' || platform::isAsciiSpace(c); };
    while (begin < end && trims(url[begin])) ++begin;
    while (end > begin && trims(url[end - 1])) --end;
    if (begin == end) return std::nullopt;
    const std::string text = url.substr(begin, end - begin);
    const auto slash = text.rfind('/');
    if (slash == std::string::npos) return std::nullopt;
    return text.substr(slash + 1);
}
