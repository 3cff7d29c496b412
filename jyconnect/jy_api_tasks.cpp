/*
 * Completes the preview of a URL share, by fetching its picture or by uploading it, and asks a
 * presence server about a list of users. Both preview tasks follow one path: main calls start,
 * which keeps the task alive and arms a timeout, and the answer, the failure or the timeout then
 * leads to resendShareMessage, which gives the message up as it sends it. The presence query
 * gathers its reply in data_ through a Receiver and hands the parsed statuses to its delegate. A
 * started task lets go of itself on a later turn of the main loop.
 */
#include "jyconnect/jy_api_tasks.h"

#include "JYApi/jy_api_fit_image.h"
#include "JYApi/jy_api_incoming.h"
#include "jyconnect/Common/config_manager.h"
#include "jyconnect/js_jy_api.h"

#include "platform/core/log.h"
#include "platform/graphics/image.h"

namespace {

constexpr double kUploadSide = 140;
constexpr double kUploadQuality = 0.8;

// Every trailing slash of the base is removed because the path brings its own: a base ending in
// "//" still meets "/jyconnectopen/upload_share_image" in exactly one slash.
std::string serverURL(const char* endpoint, const std::string& path) {
    std::string base = jyconnectEndpoint(endpoint);
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + path;
}

}  // namespace

// ---- the preview tasks ----

JYApiURLMessageTask::~JYApiURLMessageTask() {
    if (timeout_) timeout_->invalidate();
    dropRequest();
}

// Stops nothing: a started task still ends through its answer, its failure or its timeout, and
// resends then.
void JYApiURLMessageTask::cancel() {}

// Null once resendShareMessage has taken message_, so a late answer has no object to change.
std::shared_ptr<JYApiURLObject> JYApiURLMessageTask::urlObject() const {
    return message_ ? std::dynamic_pointer_cast<JYApiURLObject>(message_->object()) : nullptr;
}

void JYApiURLMessageTask::dropRequest() {
    if (!request_) return;
    // The delegate is cleared before the cancel, so nothing the request reports from here on
    // reaches this task.
    request_->setDelegate({});
    request_->cancel();
    request_.reset();
}

void JYApiURLMessageTask::start(std::shared_ptr<KestrelRequest> request) {
    dropRequest();
    // The task now owns itself; resendShareMessage has to run to break this cycle.
    keepAlive_ = shared_from_this();
    request_ = std::move(request);
    // The request and the timer get weak pointers, so neither prolongs the task's life.
    std::weak_ptr<JYApiURLMessageTask> weak = std::static_pointer_cast<JYApiURLMessageTask>(keepAlive_);
    request_->setDelegate(weak);
    request_->connect();
    timeout_ = platform::RunLoop::main().addTimer(kJYApiTaskTimeout, [weak](platform::Timer&) {
        if (auto self = weak.lock()) self->onTimeout();
    });
}

void JYApiURLMessageTask::onTimeout() {
    platform::logEvent("jyapi", "task timed out");
    // Dropped before the resend, so an answer arriving later cannot act on a share that has
    // already gone out.
    dropRequest();
    resendShareMessage();
}

void JYApiURLMessageTask::requestDidFailWithError(KestrelRequest&, const KestrelError& error) {
    platform::logEvent("jyapi", "task request failed: " + error.error.message);
    resendShareMessage();
}

void JYApiURLMessageTask::resendShareMessage() {
    // Moving message_ out limits the resend to once: a second call finds null and only clears up.
    if (auto message = std::move(message_); message && std::dynamic_pointer_cast<JYApiURLObject>(message->object())) {
        message->setAssociatedTask(this);
        const auto answer = JSJYApi::js_sendMessageToJY(message);
        platform::logEvent("jyapi", "share resent: " + (answer ? std::to_string(*answer) : std::string("no answer")));
    }
    if (timeout_) timeout_->invalidate();
    // The task ends on the next turn of the main loop, after the callback that got here has returned.
    if (keepAlive_) platform::performOnMain([keep = std::move(keepAlive_)] {});
}

void JYApiTaskDownloadURLObjectPreviewData::main() {
    auto object = urlObject();
    if (!object || object->previewImageURL().empty()) return;
    start(KestrelRequest::getRequestWithParams({}, "GET", {}, object->previewImageURL()));
}

void JYApiTaskDownloadURLObjectPreviewData::requestDidLoadRawResponse(KestrelRequest&, const platform::Bytes& data) {
    // Decoding is only a test; the bytes are stored as received. Bytes that do not decode leave
    // the object unchanged, and the share is still resent.
    if (auto object = urlObject(); object && platform::Image::decode(data).ok()) object->setPreviewImageData(data);
    dropRequest();
    resendShareMessage();
}

void JYApiTaskUploadURLObjectPreviewData::main() {
    auto object = urlObject();
    if (!object || !object->previewImageData()) return;
    auto image = platform::Image::decode(*object->previewImageData());
    // A failed decode, a null fit and a failed encode all end as an empty jpeg, so one check below
    // covers the three.
    auto fitted = image ? JYApiFitImageToSize(*image, kUploadSide, kUploadSide) : nullptr;
    auto jpeg = fitted ? fitted->encodeJpeg(kUploadQuality) : platform::Result<platform::Bytes>(platform::Error{"jyapi", -1, "no image"});
    if (!jpeg) {
        // A preview that is no picture is dropped, and the share resent without it.
        object->setPreviewImageData(std::nullopt);
        // This path skips start, so it must take the self-reference itself, or the task could be
        // gone before the posted resend runs.
        keepAlive_ = shared_from_this();
        std::weak_ptr<JYApiTaskUploadURLObjectPreviewData> weak =
            std::static_pointer_cast<JYApiTaskUploadURLObjectPreviewData>(keepAlive_);
        platform::performOnMain([weak] {
            if (auto self = weak.lock()) self->resendShareMessage();
        });
        return;
    }
    KestrelParams params;
    params.set("share_image", platform::Value(std::move(*jpeg)));
    start(KestrelRequest::getRequestWithParams(params, "POST", {},
                                               serverURL("shareImageServer", "/jyconnectopen/upload_share_image")));
}

void JYApiTaskUploadURLObjectPreviewData::requestDidLoad(KestrelRequest&, const platform::Value& result,
                                                         const platform::Bytes&) {
    // The address is expected as {"result": {"url": "..."}}. If a level is missing or has another
    // type, the object's URL stays as it was.
    if (const auto* reply = result.dictionaryIf()) {
        if (const auto* inner = reply->get("result").dictionaryIf()) {
            if (const auto* url = inner->get("url").stringIf(); url && !url->empty()) {
                if (auto object = urlObject()) object->setPreviewImageURL(*url);
            }
        }
    }
    dropRequest();
    resendShareMessage();
}

// ---- presence ----

class JYApiTaskGetJYUinOnlineStatues::Receiver : public platform::URLConnectionDelegate {
public:
    explicit Receiver(std::shared_ptr<JYApiTaskGetJYUinOnlineStatues> task) : task_(std::move(task)) {}
    void didReceiveData(platform::URLConnection&, const platform::Bytes& data) override { task_->data_.append(data); }
    void didFinishLoading(platform::URLConnection&) override {
        // Taking the task out of the receiver ends the receiver's hold on it; the local pointer
        // keeps it valid through the delegate call.
        auto task = std::move(task_);
        const auto statuses = JYPresence::dictionaryWithReturnString(task->data_.str(), task->uins_);
        using Operation = JYApiInterfaceDelegate::Operation;
        // delegate_ is a plain pointer, so the delegate must outlive the query.
        if (task->delegate_ && task->delegate_->respondsTo(Operation::isOnlineResponse)) {
            task->delegate_->isOnlineResponse(statuses);
        }
        release(std::move(task));
    }
    void didFailWithError(platform::URLConnection&, const platform::URLLoadError& error) override {
        platform::logEvent("jyapi", "presence query failed: " + error.error.message);
        release(std::move(task_));
    }

private:
    // The task (and its connection) ends on the next turn of the main loop, not inside the connection's event.
    static void release(std::shared_ptr<JYApiTaskGetJYUinOnlineStatues> task) {
        if (task) platform::performOnMain([task = std::move(task)] {});
    }

    std::shared_ptr<JYApiTaskGetJYUinOnlineStatues> task_;
};

JYApiTaskGetJYUinOnlineStatues::~JYApiTaskGetJYUinOnlineStatues() {
    if (connection_) connection_->cancel();
}

void JYApiTaskGetJYUinOnlineStatues::main() {
    if (connection_) connection_->cancel();
    connection_.reset();
    // A fresh buffer keeps text of an earlier run out of this reply; the reserve sets capacity
    // only.
    data_ = platform::Bytes();
    data_.str().reserve(2048);
    const auto url = JYPresence::urlStringWithJYUinsArray(jyconnectEndpoint("presenceServer"), uins_);
    auto self = std::static_pointer_cast<JYApiTaskGetJYUinOnlineStatues>(shared_from_this());
    connection_ = platform::URLConnection::make(
        platform::URLRequest(url, platform::URLRequestCachePolicy::UseProtocolCachePolicy, kJYPresenceTimeout),
        std::make_shared<Receiver>(self));
    connection_->start();
}
