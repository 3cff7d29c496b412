#pragma once
// The JY tasks (JYApi/jy_api_task.h runs one at a time): the preview download and upload of a URL share, which
// resend the share through the script when they end or after 5.0 seconds at the latest, and the presence query.
//
// Servers are JY-connect endpoints (jyconnectEndpoint): "shareImageServer" takes the upload
// ("/jyconnectopen/upload_share_image"), "presenceServer" answers the presence query ("/getonline?Type=1&...").

#include "JYApi/jy_api_object.h"
#include "JYApi/jy_api_task.h"
#include "jyconnect/Common/kestrel_request.h"
#include "jyconnect/jy_api_interface.h"

#include "platform/net/url_connection.h"
#include "platform/runloop/run_loop.h"

#include <memory>
#include <string>
#include <vector>

inline constexpr double kJYApiTaskTimeout = 5.0;
inline constexpr double kJYPresenceTimeout = 60.0;

// The common part of the two preview tasks: the request, the timeout and the resend.
class JYApiURLMessageTask : public JYApiTask, public KestrelRequestDelegate {
public:
    explicit JYApiURLMessageTask(std::shared_ptr<JYApiMessage> message) : message_(std::move(message)) {}  // initWithURLMessage:
    ~JYApiURLMessageTask() override;

    const std::shared_ptr<JYApiMessage>& message() const { return message_; }
    void cancel() override;

    bool respondsToDidFailWithError() const override { return true; }
    void requestDidFailWithError(KestrelRequest& request, const KestrelError& error) override;

protected:
    std::shared_ptr<JYApiURLObject> urlObject() const;
    // Starts the request and schedules onTimeout.
    void start(std::shared_ptr<KestrelRequest> request);
    void dropRequest();
    void onTimeout();
    // Marks the message with this task and sends it again (answer unused), then drops it; cancels the timeout.
    void resendShareMessage();

    std::shared_ptr<JYApiMessage> message_;
    std::shared_ptr<KestrelRequest> request_;
    platform::TimerPtr timeout_;
    // Keeps the task alive from start until the resend (released on the next turn of the main loop).
    std::shared_ptr<JYApiTask> keepAlive_;
};

class JYApiTaskDownloadURLObjectPreviewData : public JYApiURLMessageTask {
public:
    using JYApiURLMessageTask::JYApiURLMessageTask;
    void requestDidLoadRawResponse(KestrelRequest& request, const platform::Bytes& data) override;

protected:
    void main() override;
};

class JYApiTaskUploadURLObjectPreviewData : public JYApiURLMessageTask {
public:
    using JYApiURLMessageTask::JYApiURLMessageTask;
    bool respondsToDidLoad() const override { return true; }
    void requestDidLoad(KestrelRequest& request, const platform::Value& result, const platform::Bytes& data) override;

protected:
    void main() override;
};

class JYApiTaskGetJYUinOnlineStatues : public JYApiTask {
public:
    JYApiTaskGetJYUinOnlineStatues(std::vector<std::string> uins, JYApiInterfaceDelegate* delegate)  // initWithJYUins:delegate:
        : uins_(std::move(uins)), delegate_(delegate) {}
    ~JYApiTaskGetJYUinOnlineStatues() override;

protected:
    void main() override;

private:
    class Receiver;
    std::vector<std::string> uins_;
    JYApiInterfaceDelegate* delegate_;
    std::shared_ptr<platform::URLConnection> connection_;
    platform::Bytes data_;
};

