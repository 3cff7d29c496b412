/*
 * Runs one URL transfer as a queued operation and hands its result on. Control goes from the
 * queue's start to the shared network thread, which makes the connection; the connection's events
 * fill the output stream, and finishing, failing and cancelling meet in setState, which frees the
 * queue slot and queues the completion block. The operation's recursive lock guards this path, and
 * takesEventsOfLocked decides whether an event still counts. The HTTP class judges a reply when
 * error() is asked and turns a pause into a range request. Accepted codes and types sit in one
 * process-wide table under its own mutex.
 */
#include "share/client/hx_request_operation.h"

#include "platform/core/format.h"
#include "platform/core/string_encoding.h"
#include "platform/core/text.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/notification_center.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/application.h"

#include <map>

using namespace platform;

namespace {

// Fills "%@" and "%d" of a (localized) text in order with the given texts; nothing else in it is interpreted.
std::string fillText(std::string_view text, const std::vector<std::string>& arguments) {
    // Inserted arguments go to the output and are not scanned again, so a "%@" inside one stays as
    // it is. With "Expected status code in (%@), got %d" and {"200-299", "404"} the result is
    // "Expected status code in (200-299), got 404". Once the arguments run out, further
    // placeholders are copied unchanged.
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == '@' || text[i + 1] == 'd') &&
            next < arguments.size()) {
            out += arguments[next++];
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string localized(const char* english) {
    return Bundle::main().localizedString(english, english, kRAVazivuLocalizableTable);
}

std::string pointerText(const void* pointer) { return format("%p", pointer); }

DispatchQueuePtr orMain(const DispatchQueuePtr& queue) { return queue ? queue : DispatchQueue::main(); }

}  // namespace

// ---- The network thread ----

namespace {

// The network thread and whether it runs. It is made on first use; a start the system refuses (no thread can be had
// just then) is tried again by the next operation that needs the thread, and until then the operations that need it
// fail with the reason.
struct NetworkThread {
    std::mutex mutex;
    Thread thread{kRAVazivuHXNetworkingThreadName};  // never stopped
    bool running = false;
};

// The object is made with new and never deleted, so no destructor runs at process exit while the
// thread may still be working. The static's initialisation is thread-safe, so two first callers
// get the same object.
NetworkThread& networkThread() {
    static auto* made = new NetworkThread;
    return *made;
}

// The mutex covers both the check and the start, so two operations made at the same moment cannot
// start the thread twice. The flag is set only when the start succeeded, which is what lets a
// later call try again.
Status startNetworkThread() {
    NetworkThread& network = networkThread();
    std::lock_guard lock(network.mutex);
    if (network.running) return {};
    Status started = network.thread.start();
    network.running = started.ok();
    return started;
}

}  // namespace

// The start's status is dropped here, so the returned thread may not be running. Code that needs
// to know uses sendToNetworkThread, which returns the reason.
Thread& RAVazivuHXURLConnectionOperation::networkRequestThread() {
    (void)startNetworkThread();
    return networkThread().thread;
}

// On a failed start the work is neither run nor kept; it is destroyed with this call, along with
// the references it captured. Callers that must still finish the operation have to act on the
// returned status, as startLocked does.
Status RAVazivuHXURLConnectionOperation::sendToNetworkThread(std::function<void()> work) {
    if (Status started = startNetworkThread(); !started) return started;
    networkThread().thread.post(std::move(work));
    return {};
}

// ---- Life ----

RAVazivuHXURLConnectionOperation::RAVazivuHXURLConnectionOperation(URLRequest request)
    : runLoopModes_{"kCFRunLoopCommonModes"},
      request_(std::move(request)),
      outputStream_(std::make_shared<DataOutputStream>()) {
    // The first operation starts the network thread, which comes up while the operation is queued and started (work
    // sent to it meanwhile waits for it). When it cannot be started now, the operation's start tries again.
    (void)startNetworkThread();
}

// No lock is needed: the callbacks posted by this class hold a shared reference, and the
// background task's handler holds a weak one, so none of them can be using the object by now.
RAVazivuHXURLConnectionOperation::~RAVazivuHXURLConnectionOperation() {
    if (outputStream_) outputStream_->close();
    if (backgroundTaskIdentifier_ != kBackgroundTaskInvalid) {
        Application::shared().endBackgroundTask(backgroundTaskIdentifier_);
        backgroundTaskIdentifier_ = kBackgroundTaskInvalid;
    }
}

// ---- Output and background task ----

OutputStreamPtr RAVazivuHXURLConnectionOperation::outputStream() const {
    std::lock_guard guard(lock_);
    return outputStream_;
}

void RAVazivuHXURLConnectionOperation::setOutputStream(OutputStreamPtr stream) {
    std::lock_guard guard(lock_);
    // Setting the current stream again must be a no-op, because going on would close the very
    // stream that is to be kept. A null stream is accepted: the body is then counted but stored
    // nowhere, and responseData stays unset.
    if (stream == outputStream_) return;
    if (outputStream_) outputStream_->close();
    outputStream_ = std::move(stream);
}

void RAVazivuHXURLConnectionOperation::resetOutputStream() {
    std::lock_guard guard(lock_);
    if (!outputStream_) return;
    // The test is whether an offset exists, not whether it is above zero, so a file stream at
    // offset 0 also takes this branch and has its file cut. A stream without an offset is judged
    // by its bytes in memory and kept when it holds none.
    if (outputStream_->fileCurrentOffset()) {
        outputStream_->setFileCurrentOffset(0);
        outputStream_->truncateFile(0);  // the new body alone: no tail of a longer earlier one
    } else if (outputStream_->lengthWrittenToMemory().value_or(0) > 0) {
        outputStream_ = std::make_shared<DataOutputStream>();
    }
}

void RAVazivuHXURLConnectionOperation::setShouldExecuteAsBackgroundTaskWithExpirationHandler(
    std::function<void()> handler) {
    std::lock_guard guard(lock_);
    if (backgroundTaskIdentifier_ != kBackgroundTaskInvalid) return;
    // The application keeps this callback, so a strong reference would hold the operation for as
    // long as the task runs. When the lock on the weak pointer fails, the callback leaves the task
    // to the destructor, which ends it.
    std::weak_ptr<RAVazivuHXURLConnectionOperation> weak = weak_from_this();
    backgroundTaskIdentifier_ = Application::shared().beginBackgroundTask([weak, handler = std::move(handler)] {
        if (handler) handler();
        auto self = weak.lock();
        if (!self) return;
        self->cancel();
        BackgroundTaskIdentifier identifier;
        {
            std::lock_guard guard(self->lock_);
            // The identifier is taken and cleared in one step under the lock, so the destructor
            // finds it invalid and does not end the same task a second time.
            identifier = std::exchange(self->backgroundTaskIdentifier_, kBackgroundTaskInvalid);
        }
        Application::shared().endBackgroundTask(identifier);
    });
}

std::uint32_t RAVazivuHXURLConnectionOperation::backgroundTaskIdentifier() const {
    std::lock_guard guard(lock_);
    return backgroundTaskIdentifier_;
}

const char* RAVazivuHXURLConnectionOperation::stateName(std::int16_t state) {
    switch (state) {
        case RAVazivuHXOperationReadyState: return "isReady";
        case RAVazivuHXOperationExecutingState: return "isExecuting";
        case RAVazivuHXOperationFinishedState: return "isFinished";
        case RAVazivuHXOperationPausedState: return "isPaused";
        default: return "state";
    }
}

std::string RAVazivuHXURLConnectionOperation::description() const {
    std::lock_guard guard(lock_);
    std::string response =
        response_ ? format("<HTTPURLResponse: %d %s>", response_->statusCode, response_->url.c_str()) : "(null)";
    return format("<%s: %s, state: %s, cancelled: %s request: <URLRequest: %s>, response: %s>", className().c_str(),
                  pointerText(this).c_str(), stateName(state_), isCancelled() ? "YES" : "NO", request_.url.c_str(),
                  response.c_str());
}

// Only the change to finished consumes the block, and that change happens once. A block set after
// it is stored but not run.
void RAVazivuHXURLConnectionOperation::setCompletionBlock(std::function<void()> block) {
    std::lock_guard guard(lock_);
    completionBlock_ = std::move(block);
}

// ---- States ----

std::int16_t RAVazivuHXURLConnectionOperation::state() const {
    std::lock_guard guard(lock_);
    return state_;
}
bool RAVazivuHXURLConnectionOperation::isReady() const { return state() == RAVazivuHXOperationReadyState; }
bool RAVazivuHXURLConnectionOperation::isExecuting() const { return state() == RAVazivuHXOperationExecutingState; }
bool RAVazivuHXURLConnectionOperation::isFinished() const { return state() == RAVazivuHXOperationFinishedState; }
bool RAVazivuHXURLConnectionOperation::isPaused() const { return state() == RAVazivuHXOperationPausedState; }

// Every state change passes through this table, and a refused one returns silently, so callers
// need not check first. A second finish, for example, finds the state already finished and neither
// posts the notification nor queues the completion block again. The finishing path calls
// shared_from_this, so the operation has to be owned by a shared_ptr.
void RAVazivuHXURLConnectionOperation::setState(std::int16_t state) {
    std::lock_guard guard(lock_);
    bool allowed = true;
    switch (state_) {
        case RAVazivuHXOperationReadyState:
            allowed = state == RAVazivuHXOperationPausedState || state == RAVazivuHXOperationExecutingState ||
                      (state == RAVazivuHXOperationFinishedState && isCancelled());
            break;
        case RAVazivuHXOperationExecutingState:
            allowed = state == RAVazivuHXOperationPausedState || state == RAVazivuHXOperationFinishedState;
            break;
        case RAVazivuHXOperationFinishedState: allowed = false; break;
        case RAVazivuHXOperationPausedState: allowed = state == RAVazivuHXOperationReadyState; break;
        default: break;
    }
    if (!allowed) return;
    state_ = state;
    if (state == RAVazivuHXOperationExecutingState)
        NotificationCenter::defaultCenter().post(kRAVazivuHXNetworkingOperationDidStartNotification, this);
    if (state != RAVazivuHXOperationFinishedState) return;
    NotificationCenter::defaultCenter().post(kRAVazivuHXNetworkingOperationDidFinishNotification, this);
    // Finished: the queue slot is free, and the completion block runs once on a thread of the global queue, then is
    // cleared (it may hold the operation).
    auto self = shared_from_this();
    // The reply is in: the block carries it onward under a token that no longer waits for one. The operation's own
    // token goes only once the block is queued, so that the load never looks ended before its completion is queued.
    NetworkActivityToken activity = beginNetworkActivity(false);
    const NetworkActivityToken replyToken = std::exchange(activity_, nullptr);
    finishAsynchronous();
    // Taking the block out of the member under the lock makes it run once at most, and breaks the
    // cycle that arises when the block holds the operation that stores it. The lambda's self keeps
    // the operation alive while the block runs.
    if (std::function<void()> block = std::exchange(completionBlock_, nullptr))
        DispatchQueue::global()->asyncReply(requestNumber_, [self, block = std::move(block), activity]() mutable {
            block();
            // Lets go of what the block captured while self and the activity token are still held,
            // so those captures are gone before the network can count as idle on this token's
            // account.
            block = nullptr;
        });
}

void RAVazivuHXURLConnectionOperation::holdNetworkActivity(NetworkActivityToken token) {
    std::lock_guard guard(lock_);
    // The token is released by the change to finished. One stored after that would stay until the
    // operation is destroyed and keep the load looking active, so it is dropped instead.
    if (isFinished()) return;
    activity_ = std::move(token);
    requestNumber_ = DispatchQueue::takeRequestNumber();
}

// ---- Starting, finishing, cancelling ----

void RAVazivuHXURLConnectionOperation::beginAsynchronous() { startLocked(); }

void RAVazivuHXURLConnectionOperation::startLocked() {
    std::lock_guard guard(lock_);
    // A queue start that reaches a paused operation ends here; resume later makes it ready and
    // calls this method itself. In the same way a start that comes after a resume finds the
    // operation executing and does nothing.
    if (!isReady()) return;
    // A token given through holdNetworkActivity while the operation was queued is kept together
    // with its request number, so the replies keep the place taken then. After a pause the token
    // is gone, and the resumed run takes a new token and a new number.
    if (!activity_) {
        activity_ = beginNetworkActivity();
        requestNumber_ = DispatchQueue::takeRequestNumber();
    }
    // Executing has to come before the send. Ready may go to finished only when cancelled, so
    // without this step failLocked below would record the error but leave the operation
    // unfinished, with its completion block never queued.
    setState(RAVazivuHXOperationExecutingState);
    if (Status sent = sendToNetworkThread([self = shared_from_this()] { self->operationDidStart(); }); !sent) {
        // No network thread could be had: the operation fails with the reason, as a load that failed would, and its
        // failure reaches the caller.
        failLocked(URLLoadError{sent.error(), request_.url});
    }
}

// The connection's own lock is never taken while holding the operation's (its events take them the other way round):
// the connection is started, and cancelled, outside the operation's lock. Both happen on the network thread only, so
// nothing comes in between.
void RAVazivuHXURLConnectionOperation::operationDidStart() {
    std::shared_ptr<URLConnection> connection;
    {
        std::lock_guard guard(lock_);
        // This is where an operation cancelled while queued ends: the start still moves it to
        // executing, and here it finishes with no connection made and no error stored.
        if (isCancelled()) {
            finish();
            return;
        }
        if (!isExecuting()) return;  // paused before the network thread got here
        // The local copy keeps the connection alive through start() below, which runs without the
        // lock: a pause on another thread can empty connection_ in between.
        connection = connection_ = URLConnection::make(request_, shared_from_this());
    }
    connection->start();
}

void RAVazivuHXURLConnectionOperation::finish() { setState(RAVazivuHXOperationFinishedState); }

void RAVazivuHXURLConnectionOperation::cancel() {
    std::lock_guard guard(lock_);
    if (isFinished() || isCancelled()) return;
    // Marks the operation cancelled but leaves its state alone; the change to finished follows on
    // the network thread. A caller that needs the end must wait for finished, not for the return
    // of this call.
    Operation::cancel();
    // From here on no event of the connection is taken (takesEventsOfLocked), even one already queued on the network
    // thread. Without a network thread there is no connection: the queue's start finishes the operation.
    (void)sendToNetworkThread([self = shared_from_this()] { self->cancelConnection(); });
}

// Runs on the network thread after any operationDidStart posted before it, so a start already on
// its way has either made a connection or finished the operation. connection_ cannot change
// between the two holds of the lock: pause returns once the operation is cancelled, and the
// connection's own events are refused. The second hold then records the cancel error and finishes.
void RAVazivuHXURLConnectionOperation::cancelConnection() {
    std::shared_ptr<URLConnection> connection;
    {
        std::lock_guard guard(lock_);
        connection = connection_;
    }
    if (!connection) return;  // not connected: the start finishes it
    connection->cancel();
    std::lock_guard guard(lock_);
    failLocked(makeURLError(kURLErrorCancelled, request_.url));
}

void RAVazivuHXURLConnectionOperation::pause() {
    std::lock_guard guard(lock_);
    if (isPaused() || isFinished() || isCancelled()) return;
    if (isExecuting()) {
        // The connection stops being the operation's at once: its events still queued on the network thread (a chunk
        // that arrived before the cancel gets there) are dropped, so the output holds exactly what the resumed
        // request's range starts after.
        std::shared_ptr<URLConnection> connection = std::move(connection_);
        (void)sendToNetworkThread([connection = std::move(connection)] {
            if (connection) connection->cancel();
        });
        // The start notification was posted when the operation began executing, and resume will
        // post it again. Posting finish here keeps the two paired: a transfer paused once gives
        // start, finish, start, finish. An operation paused while still ready has posted no start,
        // so it skips this.
        NotificationCenter::defaultCenter().post(kRAVazivuHXNetworkingOperationDidFinishNotification, this);
    }
    setState(RAVazivuHXOperationPausedState);
    activity_.reset();  // a paused operation is not network activity; resuming takes a new token
}

// Restarts directly rather than through the queue. Both steps happen under one hold of the lock,
// so no other thread sees the operation ready in between and starts it too.
void RAVazivuHXURLConnectionOperation::resume() {
    std::lock_guard guard(lock_);
    if (!isPaused()) return;
    setState(RAVazivuHXOperationReadyState);
    startLocked();
}

// ---- Connection events (network thread) ----

bool RAVazivuHXURLConnectionOperation::takesEventsOfLocked(const URLConnection& connection) const {
    // The state alone would not be enough. After a pause and a resume it is executing again while
    // events of the old connection may still be queued; comparing addresses tells the two
    // connections apart. The caller must hold the lock through whatever it does with the answer.
    return connection_.get() == &connection && state_ == RAVazivuHXOperationExecutingState && !isCancelled();
}

Error RAVazivuHXURLConnectionOperation::outputFailureLocked() const {
    // A write can stop short without the stream reporting an error, and there may be no stream at
    // all; the general error below covers both.
    if (outputStream_)
        if (std::optional<Error> error = outputStream_->streamError()) return *error;
    return Error{kURLErrorDomain, kURLErrorCannotWriteToFile, "the output stream takes no more bytes"};
}

void RAVazivuHXURLConnectionOperation::didReceiveResponse(URLConnection& connection, const URLResponse& response) {
    {
        std::lock_guard guard(lock_);
        if (!takesEventsOfLocked(connection)) return;
        // Stored before the output is opened, so a load that fails at opening still has its
        // response for error() and description().
        response_ = response;
        if (!outputStream_) return;
        outputStream_->open();
        if (outputStream_->streamStatus() != StreamStatus::Error) return;
        // The output cannot be opened (a file the file layer refuses): the load stops here, failed with the reason.
        failLocked(URLLoadError{outputFailureLocked(), request_.url});
    }
    // Reached only when the output could not be opened, since the other paths returned inside the
    // block. failLocked has already let go of connection_, so a late event from this connection is
    // refused.
    connection.cancel();
}

void RAVazivuHXURLConnectionOperation::didReceiveData(URLConnection& connection, const Bytes& data) {
    // What the callback needs is copied out under the lock and used after it is released. If the
    // write fails, progress stays empty and no progress is reported for that chunk.
    ProgressBlock progress;
    std::uint64_t number = 0;
    std::int64_t expected = -1;
    bool writeFailed = false;
    {
        std::lock_guard guard(lock_);
        if (!takesEventsOfLocked(connection)) return;
        totalBytesRead_ += static_cast<std::int64_t>(data.size());
        if (outputStream_) {
            std::size_t done = 0;
            // A stream may take fewer bytes than offered, so the rest is offered again: for a
            // chunk of 10 where write takes 6, the next call starts at byte 6 with 4 left. A
            // result of zero or less ends the loop and leaves done short of the size, which marks
            // the failure.
            while (done < data.size()) {
                std::int64_t wrote = outputStream_->write(data.data() + done, data.size() - done);
                if (wrote <= 0) break;
                done += static_cast<std::size_t>(wrote);
            }
            // A write that failed (a full disk) fails the operation with the stream's error: the output is not
            // complete, and nothing reports it as if it were.
            writeFailed = done < data.size();
            if (writeFailed) failLocked(URLLoadError{outputFailureLocked(), request_.url});
        }
        if (!writeFailed) {
            progress = downloadProgress_;
            number = requestNumber_;
            if (response_) expected = response_->expectedContentLength();
        }
    }
    if (writeFailed) connection.cancel();
    // The chunk length is fixed now, but the total is read when the main queue gets to the
    // callback. If two chunks of 100 arrive before that, the first callback already reports a
    // total of 200. The counter is atomic because this read takes no lock.
    if (progress)
        DispatchQueue::main()->asyncReply(number, [self = shared_from_this(), progress, length = data.size(), expected] {
            progress(static_cast<std::uint32_t>(length), self->totalBytesRead(), expected);
        });
}

void RAVazivuHXURLConnectionOperation::didSendBodyData(URLConnection& connection, std::int64_t written,
                                                        std::int64_t total, std::int64_t expected) {
    ProgressBlock progress;
    std::uint64_t number = 0;
    {
        std::lock_guard guard(lock_);
        if (!takesEventsOfLocked(connection)) return;
        progress = uploadProgress_;
        number = requestNumber_;
    }
    // Unlike the download progress, all three numbers are captured by value, so each callback
    // reports the state at its own event and the operation need not be kept alive.
    if (progress)
        DispatchQueue::main()->asyncReply(number, [progress, written, total, expected] {
            progress(static_cast<std::uint32_t>(written), total, expected);
        });
}

void RAVazivuHXURLConnectionOperation::didFinishLoading(URLConnection& connection) {
    // Declared before the guard and so destroyed after it: the operation, and the mutex the guard
    // unlocks, outlive the unlocking even if the references released below were the last others.
    auto self = shared_from_this();
    std::lock_guard guard(lock_);
    if (!takesEventsOfLocked(connection)) return;
    if (outputStream_) {
        // The body is stored before finish(), because the completion block may start on another
        // thread at once and reads responseData. It is also taken before the stream is closed.
        responseData_ = outputStream_->dataWrittenToMemory();
        outputStream_->close();
    }
    connection_.reset();
    finish();
}

void RAVazivuHXURLConnectionOperation::didFailWithError(URLConnection& connection, const URLLoadError& error) {
    auto self = shared_from_this();
    std::lock_guard guard(lock_);
    if (!takesEventsOfLocked(connection)) return;
    failLocked(error);
}

// The shared end of failed and cancelled loads. The error is stored before finish() so that the
// completion block finds it. responseData_ is left unset, so a partial body does not appear as a
// result, though bytes in memory stay in the closed stream unless the load exceeded the maximum
// length.
void RAVazivuHXURLConnectionOperation::failLocked(const URLLoadError& error) {
    auto self = shared_from_this();
    error_ = RAVazivuHXError{error.error, error.failingURL, std::nullopt, std::nullopt, std::nullopt};
    if (outputStream_) {
        outputStream_->close();
        // What was read into memory goes; a file stream's file is its owner's.
        if (error.error.code == kURLErrorDataLengthExceedsMaximum && outputStream_->lengthWrittenToMemory())
            outputStream_ = std::make_shared<DataOutputStream>();
    }
    connection_.reset();
    finish();
}

std::optional<CachedURLResponse> RAVazivuHXURLConnectionOperation::willCacheResponse(
    URLConnection& connection, const CachedURLResponse& cachedResponse) {
    CacheResponseBlock block;
    {
        std::lock_guard guard(lock_);
        // Copied under the lock and called outside it, so the block can take its time or replace
        // itself through setCacheResponseBlock without holding up other threads.
        block = cacheResponse_;
    }
    if (block) return block(connection, cachedResponse);
    if (isCancelled()) return std::nullopt;
    return cachedResponse;
}

void RAVazivuHXURLConnectionOperation::setCacheResponseBlock(CacheResponseBlock block) {
    std::lock_guard guard(lock_);
    cacheResponse_ = std::move(block);
}

// ---- Results ----

std::optional<RAVazivuHXError> RAVazivuHXURLConnectionOperation::error() {
    std::lock_guard guard(lock_);
    return error_;
}

std::optional<std::string> RAVazivuHXURLConnectionOperation::responseString() {
    std::lock_guard guard(lock_);
    // Asking too early does no harm: until both the response and the body are there nothing is
    // cached, and a later call decodes then.
    if (!responseString_ && response_ && responseData_) {
        StringEncoding encoding =
            stringEncodingForIANACharsetName(response_->textEncodingName()).value_or(kUTF8StringEncoding);
        responseString_ = decodeString(responseData_->view(), encoding);
    }
    return responseString_;
}

std::uint64_t RAVazivuHXURLConnectionOperation::bytesReceived() const {
    std::lock_guard guard(lock_);
    if (!outputStream_) return 0;
    // A file stream answers even at offset 0, so the memory count is used only for streams without
    // an offset. With no stream the answer is 0.
    if (std::optional<std::uint64_t> offset = outputStream_->fileCurrentOffset()) return *offset;
    return outputStream_->lengthWrittenToMemory().value_or(0);
}

void RAVazivuHXURLConnectionOperation::setInputStream(std::shared_ptr<InputStream> stream, std::int64_t length) {
    std::lock_guard guard(lock_);
    URLRequest copy = request_;
    copy.httpBodyStream = std::move(stream);
    copy.httpBodyStreamLength = length;
    request_ = std::move(copy);
}

// ---- HTTP ----

namespace {

// Settings by class name. A missing entry differs from a stored one: without an entry the status
// codes fall back to the defaults and the content types are not restricted at all.
struct ClassSettings {
    std::mutex mutex;
    std::map<std::string, std::set<int>> statusCodes;
    std::map<std::string, std::set<std::string>> contentTypes;
};

ClassSettings& classSettings() {
    static auto* settings = new ClassSettings;
    return *settings;
}

std::set<int> defaultStatusCodes() {
    std::set<int> codes;
    for (int code = 200; code < 300; ++code) codes.insert(code);
    return codes;
}

// The first name in the chain with an entry wins outright; sets along the chain are not merged.
// The mutex must be held by the caller, as it is not recursive.
std::set<int> statusCodesLocked(ClassSettings& s, const std::vector<std::string>& chain) {
    for (const auto& name : chain)
        if (auto found = s.statusCodes.find(name); found != s.statusCodes.end()) return found->second;
    return defaultStatusCodes();
}

std::optional<std::set<std::string>> contentTypesLocked(ClassSettings& s, const std::vector<std::string>& chain) {
    for (const auto& name : chain)
        if (auto found = s.contentTypes.find(name); found != s.contentTypes.end()) return found->second;
    return std::nullopt;
}

// Gives "{(application/json, text/json)}" for those two types, in the set's sorted order, and
// "{()}" for an empty set.
std::string setText(const std::set<std::string>& items) {
    std::string text = "{(";
    bool first = true;
    for (const auto& item : items) {
        text += (first ? "" : ", ") + item;
        first = false;
    }
    return text + ")}";
}

}  // namespace

RAVazivuHXHTTPRequestOperation::RAVazivuHXHTTPRequestOperation(URLRequest request)
    : RAVazivuHXURLConnectionOperation(std::move(request)) {}

std::set<int> RAVazivuHXHTTPRequestOperation::acceptableStatusCodes(const std::vector<std::string>& chain) {
    std::lock_guard guard(classSettings().mutex);
    return statusCodesLocked(classSettings(), chain);
}

std::optional<std::set<std::string>> RAVazivuHXHTTPRequestOperation::acceptableContentTypes(
    const std::vector<std::string>& chain) {
    std::lock_guard guard(classSettings().mutex);
    return contentTypesLocked(classSettings(), chain);
}

void RAVazivuHXHTTPRequestOperation::addAcceptableStatusCodes(const std::set<int>& codes,
                                                              const std::vector<std::string>& chain) {
    if (chain.empty()) return;
    std::lock_guard guard(classSettings().mutex);
    // Starts from what the class answers now, inherited or its own, and stores the union under the
    // first name. From then on the class no longer follows its base: if it adds 404 it has 200-299
    // and 404, and a 304 added to the base afterwards does not reach it.
    std::set<int> all = statusCodesLocked(classSettings(), chain);
    all.insert(codes.begin(), codes.end());
    classSettings().statusCodes[chain.front()] = std::move(all);
}

void RAVazivuHXHTTPRequestOperation::addAcceptableContentTypes(const std::set<std::string>& types,
                                                               const std::vector<std::string>& chain) {
    if (chain.empty()) return;
    std::lock_guard guard(classSettings().mutex);
    // With no set anywhere in the chain this starts from an empty one, not from "everything". The
    // first addition therefore narrows the class: after adding "application/json" alone, a
    // "text/html" reply is no longer acceptable.
    std::set<std::string> all = contentTypesLocked(classSettings(), chain).value_or(std::set<std::string>{});
    all.insert(types.begin(), types.end());
    classSettings().contentTypes[chain.front()] = std::move(all);
}

bool RAVazivuHXHTTPRequestOperation::canProcessRequest(const URLRequest& request,
                                                       const std::vector<std::string>& chain) {
    if (chain.size() <= 1) return true;  // the class itself
    std::optional<std::set<std::string>> types = acceptableContentTypes(chain);
    std::optional<std::set<std::string>> accepted =
        RAVazivuHXContentTypesFromHeader(request.valueForHTTPHeaderField("Accept"));
    if (!types || !accepted) return false;
    for (const auto& type : *types)
        if (accepted->count(type)) return true;
    return false;
}

void RAVazivuHXHTTPRequestOperation::resetClassSettingsForTesting() {
    std::lock_guard guard(classSettings().mutex);
    classSettings().statusCodes.clear();
    classSettings().contentTypes.clear();
}

bool RAVazivuHXHTTPRequestOperation::hasAcceptableStatusCode() const {
    if (!response()) return false;
    std::set<int> codes = acceptableStatusCodes(classChain());
    // An empty set means that every status code is acceptable.
    return codes.empty() || codes.count(response()->statusCode) != 0;
}

bool RAVazivuHXHTTPRequestOperation::hasAcceptableContentType() const {
    if (!response()) return false;
    std::optional<std::set<std::string>> types = acceptableContentTypes(classChain());
    if (!types) return true;
    std::string type = response()->mimeType();
    return types->count(type.empty() ? "application/octet-stream" : type) != 0;
}

std::optional<RAVazivuHXError> RAVazivuHXHTTPRequestOperation::error() {
    std::lock_guard guard(lock());
    // An HTTP error, once built, is kept and takes precedence over a transport error of the same
    // load. For a 404 the first branch gives "Expected status code in (200-299), got 404". A wrong
    // content type with an empty body builds nothing, and the base class's error is the answer.
    if (response() && !HTTPError_ && (!hasAcceptableStatusCode() || !hasAcceptableContentType())) {
        auto userInfo = [&](std::string description, int code) {
            return RAVazivuHXError{Error{kRAVazivuHXNetworkingErrorDomain, code, std::move(description)},
                                   request().url, responseString(), request(), response()};
        };
        if (!hasAcceptableStatusCode()) {
            std::string description =
                fillText(localized("Expected status code in (%@), got %d"),
                         {RAVazivuHXStatusCodeRangesText(acceptableStatusCodes(classChain())),
                          std::to_string(response()->statusCode)});
            HTTPError_ = userInfo(std::move(description), kURLErrorBadServerResponse);
        } else if (responseData() && !responseData()->empty()) {
            std::string type = response()->mimeType();
            std::string description =
                fillText(localized("Expected content type %@, got %@"),
                         {setText(acceptableContentTypes(classChain()).value_or(std::set<std::string>{})),
                          type.empty() ? "application/octet-stream" : type});
            HTTPError_ = userInfo(std::move(description), kURLErrorCannotDecodeContentData);
        }
    }
    if (HTTPError_) return HTTPError_;
    return RAVazivuHXURLConnectionOperation::error();
}

void RAVazivuHXHTTPRequestOperation::didReceiveResponse(URLConnection& connection, const URLResponse& response) {
    std::lock_guard guard(lock());
    // Checked here as well as in the base method, because the reset below comes first: a late
    // response from a connection already paused would otherwise wipe the bytes that the resumed
    // request counts on.
    if (!takesEventsOfLocked(connection)) return;
    // A partial response (206) continues the bytes already received; any other starts the output afresh.
    if (response.statusCode != 206) resetOutputStream();
    RAVazivuHXURLConnectionOperation::didReceiveResponse(connection, response);
}

void RAVazivuHXHTTPRequestOperation::pause() {
    // One hold of the lock from the range to the pause: no chunk is written in between, so the range starts exactly
    // after what the output holds.
    std::lock_guard guard(lock());
    URLRequest ranged = request();
    // With 1000 bytes held, numbered 0 to 999, this asks for "bytes=1000-". If the ETag sent in
    // "If-Range" no longer matches, an HTTP server answers with the whole body and a status of
    // 200, and didReceiveResponse then starts the output afresh instead of appending.
    ranged.setValueForHTTPHeaderField(format("bytes=%llu-", static_cast<unsigned long long>(bytesReceived())),
                                      "Range");
    if (response())
        if (std::optional<std::string> tag = response()->valueForHTTPHeaderField("ETag"))
            ranged.setValueForHTTPHeaderField(*tag, "If-Range");
    // The new request must be in place before the operation can be resumed, since
    // operationDidStart builds the next connection from it.
    replaceRequest(std::move(ranged));
    RAVazivuHXURLConnectionOperation::pause();
}

void RAVazivuHXHTTPRequestOperation::setCompletionBlockWithSuccess(Success success, Failure failure) {
    // The block holds its own operation strongly, so the operation stays alive until it finishes
    // and setState takes the block out, or until another block replaces this one. It uses the same
    // slot as setCompletionBlock, so the later of the two calls wins.
    auto self = std::static_pointer_cast<RAVazivuHXHTTPRequestOperation>(shared_from_this());
    setCompletionBlock([self, success = std::move(success), failure = std::move(failure)] {
        if (self->isCancelled()) return;
        // Evaluated on the global queue's thread, so building the error and decoding the body do
        // not burden the callback queue. With an error but no failure callback nothing is called;
        // success is not used in its place.
        if (std::optional<RAVazivuHXError> error = self->error()) {
            if (failure)
                orMain(self->failureCallbackQueue())->async([self, failure, error = *error] { failure(*self, error); });
        } else if (success) {
            orMain(self->successCallbackQueue())->async(
                [self, success, data = self->responseData().value_or(Bytes())] { success(*self, data); });
        }
    });
}

// ---- Helpers ----

std::optional<std::set<std::string>> RAVazivuHXContentTypesFromHeader(const std::optional<std::string>& header) {
    if (!header) return std::nullopt;
    std::set<std::string> types;
    std::string_view rest(*header);
    for (;;) {
        std::size_t comma = rest.find(',');
        // Without a further comma the count is npos and substr takes all that is left, so the last
        // item needs no special case. The cut at ";" works the same way for an item without
        // parameters.
        std::string_view item = rest.substr(0, comma);
        item = item.substr(0, item.find(';'));
        std::string trimmed = trimWhitespace(item);
        if (!trimmed.empty()) types.insert(trimmed);
        // Has to come before the removal below: npos + 1 wraps to 0, nothing would be removed, and
        // the loop would never end.
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return types;
}

std::string RAVazivuHXStatusCodeRangesText(const std::set<int>& codes) {
    std::string text;
    for (auto it = codes.begin(); it != codes.end();) {
        int first = *it, last = *it;
        // Extends the run while the next code is exactly one higher, and leaves the iterator on
        // the first code after it, which is why the outer loop has no step of its own. For {200,
        // 204, 300, 301, 302} the runs are 200, 204 and 300 to 302, giving "200,204,300-302".
        for (++it; it != codes.end() && *it == last + 1; ++it) last = *it;
        if (!text.empty()) text += ",";
        text += first == last ? format("%lu", static_cast<unsigned long>(first))
                              : format("%lu-%lu", static_cast<unsigned long>(first), static_cast<unsigned long>(last));
    }
    return text;
}
