#pragma once
// The share client's HTTP request operations.
//
// `RAVazivuHXURLConnectionOperation` runs one URL connection (platform/net) as an asynchronous operation of a
// platform::OperationQueue: the queue's start returns at once and the operation keeps its queue slot until it has
// finished, so a queue limited to two operations runs two transfers without a parked thread each. All connection work
// and all connection events run on one process-wide network thread, "RAVazivuHXNetworking" (the system shows the
// first 15 bytes of the name). The body is gathered in memory.
//
// States (`state()`): ready 1 -> executing 2 -> finished 3, and paused -1. Allowed changes: ready to paused or
// executing, or to finished only when cancelled; executing to paused or finished; paused back to ready; nothing leaves
// finished; a refused change does nothing. Each allowed change posts, on the changing thread and under the lock,
// "com.hxnetworking.networking.operation.start" (executing) or "com.hxnetworking.networking.operation.finish"
// (finished) with the operation as object. One recursive lock guards the state changes, start, cancel, pause,
// resume, the completion block and responseString.
//
// Cancelling: a queued operation finishes without connecting when the queue starts it; a running one has its
// connection cancelled on the network thread and finishes at once with NSURLErrorDomain -999. Either way the
// success and failure callbacks never run. Cancelling twice, or after finishing, changes nothing.
//
// A connection's events are the operation's only while it runs that connection: from the moment a pause or a cancel
// is made (on any thread), events of the connection still queued on the network thread are dropped, so nothing is
// written to the output, counted or reported after either, and a resumed transfer's range starts exactly after what
// the output holds.
//
// Without a network thread (the system could not start one) an operation that starts fails with the reason; the next
// start tries again to have the thread.
//
// `RAVazivuHXHTTPRequestOperation` adds the HTTP rules: status codes 200-299 and (by default) every content type
// count as success; otherwise `error()` is "RAVazivuHXNetworkingErrorDomain" -1011 (status, checked first) or -1016
// (content type, only for a non-empty body), with a description from the string table "RAVazivuLocalizable" (the
// English text is the key) naming the acceptable ranges and the status received. Success and failure callbacks run
// on the main queue (or the queues given), after the operation has finished, never after a cancel.
//
// Output: the body is written into the operation's output stream, a new in-memory stream at creation; `responseData`
// is what an in-memory stream holds when loading has finished (nothing for a file stream). A stream that cannot be
// opened or that fails a write (a file stream on a full disk) stops the load: the operation fails with the stream's
// error (OutputStream::streamError), and its failure callback hears it. A reply other than 206
// (partial content) starts the output afresh: a file stream goes back to offset 0 (and its file is cut there, so no
// tail of an earlier, longer body stays behind it), an in-memory stream that holds data is replaced by a new one; a
// 206 reply keeps the stream, so that its bytes follow those already received. Pausing asks for the rest from the
// file stream's position, or from the number of bytes in memory.
//
// Background task: on request the operation begins an application background task (platform/ui/application.h);
// when the system expires it, the caller's handler runs, then the operation is cancelled and the task ended. A task
// still running when the operation goes is ended then.
//
// Caching: the URL loading keeps no response cache, so no connection asks the will-cache step (willCacheResponse)
// and nothing is ever cached; the step and its cacheResponse block are kept for a caller that asks them. There are no
// authentication challenges or redirect callbacks on this platform (redirects are followed by the loader). Upload progress is reported (uploadProgress, on the main queue), as the
// share client's uploads want byte counts.

#include "platform/core/result.h"
#include "platform/core/value.h"
#include "platform/net/output_stream.h"
#include "platform/net/url_connection.h"
#include "platform/runloop/dispatch.h"
#include "platform/runloop/operation_queue.h"
#include "platform/runloop/thread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

inline constexpr const char* kRAVazivuHXNetworkingErrorDomain = "RAVazivuHXNetworkingErrorDomain";
inline constexpr const char* kRAVazivuHXNetworkingOperationDidStartNotification =
    "com.hxnetworking.networking.operation.start";
inline constexpr const char* kRAVazivuHXNetworkingOperationDidFinishNotification =
    "com.hxnetworking.networking.operation.finish";
inline constexpr const char* kRAVazivuHXNetworkingOperationFailingURLRequestErrorKey =
    "RAVazivuHXNetworkingOperationFailingURLRequestErrorKey";
inline constexpr const char* kRAVazivuHXNetworkingOperationFailingURLResponseErrorKey =
    "RAVazivuHXNetworkingOperationFailingURLResponseErrorKey";
inline constexpr const char* kRAVazivuHXNetworkingThreadName = "RAVazivuHXNetworking";
inline constexpr const char* kRAVazivuHXOperationLockName = "com.hxnetworking.networking.operation.lock";
inline constexpr const char* kRAVazivuLocalizableTable = "RAVazivuLocalizable";

// An error of the HTTP stack with its user info: the description is error.message, the recovery suggestion the
// response text, the failing URL (the platform's failing-URL key), and the request and response under the keys
// above. Transport errors and cancellation carry only the error and the failing URL.
struct RAVazivuHXError {
    platform::Error error;
    std::string failingURL;
    std::optional<std::string> recoverySuggestion;
    std::optional<platform::URLRequest> failingRequest;    // kRAVazivuHXNetworkingOperationFailingURLRequestErrorKey
    std::optional<platform::URLResponse> failingResponse;  // kRAVazivuHXNetworkingOperationFailingURLResponseErrorKey
};

enum RAVazivuHXOperationState : std::int16_t {
    RAVazivuHXOperationPausedState = -1,
    RAVazivuHXOperationReadyState = 1,
    RAVazivuHXOperationExecutingState = 2,
    RAVazivuHXOperationFinishedState = 3,
};

class RAVazivuHXURLConnectionOperation : public platform::Operation,
                                         public platform::URLConnectionDelegate,
                                         public std::enable_shared_from_this<RAVazivuHXURLConnectionOperation> {
public:
    // (bytes in this chunk, total so far, expected total: -1 when unknown)
    using ProgressBlock = std::function<void(std::uint32_t, std::int64_t, std::int64_t)>;
    // (connection, the proposed cached response) -> the response to cache, or nothing to cache nothing
    using CacheResponseBlock = std::function<std::optional<platform::CachedURLResponse>(
        platform::URLConnection&, const platform::CachedURLResponse&)>;

    // initWithRequest: state ready, run-loop modes {common modes}, an empty in-memory output.
    explicit RAVazivuHXURLConnectionOperation(platform::URLRequest request);
    ~RAVazivuHXURLConnectionOperation() override;

    virtual std::string className() const { return "RAVazivuHXURLConnectionOperation"; }
    // "<Class: 0x..., state: isReady, cancelled: NO request: <url>, response: <status or (null)>>"
    std::string description() const;

    // The one network thread, made and started on first use (started again by the next use when the system could
    // not start it).
    static platform::Thread& networkRequestThread();

    // The completion block runs once, after the operation has finished (on a thread of the global queue), and is then
    // cleared, which frees what it holds. An empty block clears it.
    void setCompletionBlock(std::function<void()> block);

    void setState(std::int16_t state);
    std::int16_t state() const;
    bool isReady() const;
    bool isExecuting() const;
    bool isFinished() const;
    bool isPaused() const;
    bool isConcurrent() const { return true; }

    // Cancels (see the file comment). Any thread.
    void cancel() override;
    // Pausing cancels the connection (on the network thread) and parks the operation; resume makes it ready and
    // starts it again. A paused operation keeps its queue slot.
    virtual void pause();
    void resume();

    const platform::URLRequest& request() const { return request_; }
    const std::optional<platform::URLResponse>& response() const { return response_; }
    // The transport or cancellation error.
    virtual std::optional<RAVazivuHXError> error();
    const std::optional<platform::Bytes>& responseData() const { return responseData_; }
    // The body decoded once by the response's charset (UTF-8 when it names none or one not known); nothing without a
    // response or data.
    std::optional<std::string> responseString();
    std::int64_t totalBytesRead() const { return totalBytesRead_; }
    const std::set<std::string>& runLoopModes() const { return runLoopModes_; }

    // The request's body stream; setting one replaces the request by a copy with that stream.
    std::shared_ptr<platform::InputStream> inputStream() const { return request_.httpBodyStream; }
    void setInputStream(std::shared_ptr<platform::InputStream> stream, std::int64_t length);

    // Where the body goes (see the file comment). Setting a stream other than the current one closes the current one
    // and puts the new one in its place; set it before the operation starts.
    platform::OutputStreamPtr outputStream() const;
    void setOutputStream(platform::OutputStreamPtr stream);

    // Begins a background task unless one is running; when the system expires it, `handler` runs (when given), then
    // the operation is cancelled, the task ended and the identifier set back to 0.
    void setShouldExecuteAsBackgroundTaskWithExpirationHandler(std::function<void()> handler);
    // The running background task, or platform::kBackgroundTaskInvalid (0).
    std::uint32_t backgroundTaskIdentifier() const;

    // Holds a network activity token (platform/net/url_connection.h) until the operation has finished and handed
    // its completion on, so that runMainLoopUntilNetworkIdle also waits for an operation still in its queue.
    // RAVazivuHXHTTPClient::enqueueHTTPRequestOperation gives every operation one; starting takes one too. With the
    // token the operation takes its request number (platform::DispatchQueue::takeRequestNumber): its progress and
    // its completion are replies of that request (DispatchQueue::asyncReply), which a scripted run hands on in the
    // order the requests were made, whichever answered first.
    void holdNetworkActivity(platform::NetworkActivityToken token);

    // Progress, on the main queue: per received chunk, and per sent piece of the body.
    void setDownloadProgressBlock(ProgressBlock block) { downloadProgress_ = std::move(block); }
    void setUploadProgressBlock(ProgressBlock block) { uploadProgress_ = std::move(block); }
    // Asked by willCacheResponse, when set. Any thread.
    void setCacheResponseBlock(CacheResponseBlock block);

    // URL-connection events (network thread).
    void didReceiveResponse(platform::URLConnection& connection, const platform::URLResponse& response) override;
    void didReceiveData(platform::URLConnection& connection, const platform::Bytes& data) override;
    void didSendBodyData(platform::URLConnection& connection, std::int64_t bytesWritten,
                         std::int64_t totalBytesWritten, std::int64_t totalBytesExpectedToWrite) override;
    void didFinishLoading(platform::URLConnection& connection) override;
    void didFailWithError(platform::URLConnection& connection, const platform::URLLoadError& error) override;
    // The will-cache step: the cacheResponse block's answer when one is set; otherwise nothing (cache nothing) when
    // the operation is cancelled, else the proposed response.
    std::optional<platform::CachedURLResponse> willCacheResponse(platform::URLConnection& connection,
                                                                 const platform::CachedURLResponse& cachedResponse);

protected:
    bool isAsynchronous() const override { return true; }
    // The queue's start: when ready, executing, and operationDidStart on the network thread.
    void beginAsynchronous() override;
    void finish();
    // Where a resumed transfer continues: the file stream's position, or the number of bytes in memory.
    std::uint64_t bytesReceived() const;
    // Starts the output afresh (see the file comment).
    void resetOutputStream();
    void replaceRequest(platform::URLRequest request) { request_ = std::move(request); }
    std::recursive_mutex& lock() const { return lock_; }
    // Whether an event of `connection` is still the operation's (lock held): it comes from the running connection,
    // and the operation has been neither paused nor cancelled since.
    bool takesEventsOfLocked(const platform::URLConnection& connection) const;

private:
    void startLocked();
    void operationDidStart();
    void cancelConnection();
    // The load failed (lock held): the error is kept, the output closed, the connection let go of, the operation
    // finished.
    void failLocked(const platform::URLLoadError& error);
    // Why the output took no more bytes: the stream's error, else that it is not open.
    platform::Error outputFailureLocked() const;
    // Posts to the network thread, starting it when it is not running; the reason when it cannot be started.
    static platform::Status sendToNetworkThread(std::function<void()> work);
    static const char* stateName(std::int16_t state);

    mutable std::recursive_mutex lock_;
    std::int16_t state_ = RAVazivuHXOperationReadyState;
    std::shared_ptr<platform::URLConnection> connection_;
    std::set<std::string> runLoopModes_;
    platform::URLRequest request_;
    std::optional<platform::URLResponse> response_;
    std::optional<RAVazivuHXError> error_;
    std::optional<platform::Bytes> responseData_;
    std::optional<std::string> responseString_;
    platform::OutputStreamPtr outputStream_;
    std::uint32_t backgroundTaskIdentifier_ = 0;
    ProgressBlock downloadProgress_;
    ProgressBlock uploadProgress_;
    CacheResponseBlock cacheResponse_;
    std::function<void()> completionBlock_;
    platform::NetworkActivityToken activity_;
    std::uint64_t requestNumber_ = 0;  // taken with activity_
    std::atomic<std::int64_t> totalBytesRead_{0};
};

class RAVazivuHXHTTPRequestOperation : public RAVazivuHXURLConnectionOperation {
public:
    using Success = std::function<void(RAVazivuHXHTTPRequestOperation&, const platform::Bytes&)>;
    using Failure = std::function<void(RAVazivuHXHTTPRequestOperation&, const RAVazivuHXError&)>;

    static std::shared_ptr<RAVazivuHXHTTPRequestOperation> make(platform::URLRequest request) {
        return std::make_shared<RAVazivuHXHTTPRequestOperation>(std::move(request));
    }
    explicit RAVazivuHXHTTPRequestOperation(platform::URLRequest request);

    std::string className() const override { return "RAVazivuHXHTTPRequestOperation"; }
    // The names of the operation's class and its bases, most derived first; a subclass with class-level settings of
    // its own returns its name before its base's.
    virtual std::vector<std::string> classChain() const { return {"RAVazivuHXHTTPRequestOperation"}; }

    // The HTTP error (built once) or the transport error.
    std::optional<RAVazivuHXError> error() override;
    // Prepares a range request for resuming ("Range: bytes=<received>-", "If-Range" with the last ETag), then pauses.
    void pause() override;
    bool hasAcceptableStatusCode() const;
    bool hasAcceptableContentType() const;

    // Sets the completion block so that, once finished and not cancelled, failure(operation, error) or
    // success(operation, responseData) runs on its callback queue (the main queue when none is set).
    void setCompletionBlockWithSuccess(Success success, Failure failure);
    void setSuccessCallbackQueue(platform::DispatchQueuePtr queue) { successCallbackQueue_ = std::move(queue); }
    void setFailureCallbackQueue(platform::DispatchQueuePtr queue) { failureCallbackQueue_ = std::move(queue); }
    const platform::DispatchQueuePtr& successCallbackQueue() const { return successCallbackQueue_; }
    const platform::DispatchQueuePtr& failureCallbackQueue() const { return failureCallbackQueue_; }
    const std::optional<RAVazivuHXError>& HTTPError() const { return HTTPError_; }

    // Class-level settings, by class name (default: this class). A class without its own setting answers its base's:
    // status codes 200-299; content types none, which accepts every type.
    static std::set<int> acceptableStatusCodes(const std::vector<std::string>& chain = {"RAVazivuHXHTTPRequestOperation"});
    static std::optional<std::set<std::string>> acceptableContentTypes(
        const std::vector<std::string>& chain = {"RAVazivuHXHTTPRequestOperation"});
    // From now on the class (and subclasses without their own) answers the union of its current set and these.
    static void addAcceptableStatusCodes(const std::set<int>& codes,
                                         const std::vector<std::string>& chain = {"RAVazivuHXHTTPRequestOperation"});
    static void addAcceptableContentTypes(const std::set<std::string>& types,
                                          const std::vector<std::string>& chain = {"RAVazivuHXHTTPRequestOperation"});
    // Whether the class can process the request: always for this class itself; for a subclass (a chain longer than
    // one), whether its acceptable content types share a member with the request's "Accept" header.
    static bool canProcessRequest(const platform::URLRequest& request,
                                  const std::vector<std::string>& chain = {"RAVazivuHXHTTPRequestOperation"});
    // Forgets every added code and type (tests).
    static void resetClassSettingsForTesting();

    // The HTTP form of the response event: unless the status is 206 the output starts afresh; then the base event.
    void didReceiveResponse(platform::URLConnection& connection, const platform::URLResponse& response) override;

private:
    std::optional<RAVazivuHXError> HTTPError_;
    platform::DispatchQueuePtr successCallbackQueue_;
    platform::DispatchQueuePtr failureCallbackQueue_;
};

// The content types of a header value such as "text/html; q=0.9, application/json": split at ",", each cut before
// its ";" and trimmed, empty ones dropped. Nothing in, nothing out.
std::optional<std::set<std::string>> RAVazivuHXContentTypesFromHeader(const std::optional<std::string>& header);

// The acceptable codes as ascending ranges: "200-299", "200,204,300-302".
std::string RAVazivuHXStatusCodeRangesText(const std::set<int>& codes);
