#pragma once
// URL loading over HTTP and HTTPS (libcurl underneath).
//
// Two ways to load:
// - URLConnection: asynchronous. start() on a thread that has a run loop; the response, the data in chunks, the
//   upload progress and then exactly one of finish or failure arrive on that run loop, in that order, each as its own
//   run-loop task. They come from another thread, so they run after whatever the loop has ready of its own (its
//   tasks and its timers that are due; RunLoop::runUntilIdle), however fast the server answered. One loader thread
//   for the whole process drives every connection (a curl multi handle), so no thread is parked per transfer.
// - sendSynchronousRequest: loads on the calling thread and returns when the load has ended. It needs no run loop
//   (use it from a queue or a thread of your own; on the main thread it blocks the main loop for the whole load).
//
// What every load does:
// - Only "http:" and "https:" URLs load; any other scheme fails with -1002, a URL that cannot be parsed with -1000.
// - TLS is always verified, peer and host name, against the system's certificate authorities (plus the one extra
//   file a test may add with setAdditionalTrustedCAFileForTesting); there is no switch to turn it off. An untrusted
//   certificate fails with -1202, any other TLS failure with -1200.
// - The request's timeoutInterval is an idle limit and a total deadline: -1001 when nothing was sent or received for
//   that long, and also when the whole load has lasted that long (a server dripping a byte at a time cannot hold a
//   load longer).
// - A response body larger than the request's maxBodyLength (size_limits.h) fails with -1103 "resource exceeds
//   maximum size", as soon as its announced length or the bytes received pass the limit; nothing more is read, and a
//   synchronous send hands none of the body back. A connection's delegate has had at most the limit in chunks and
//   drops them on that failure.
// - The request's headers are sent as given; no "Expect: 100-continue" is ever sent; the body is not decoded
//   (a "Content-Encoding" the loader does not know, such as "rc4", reaches the caller as sent).
// - Redirects (301, 302, 303, 307, 308) are followed, at most 10 (then -1007); the response the caller sees is the
//   last one. A body stream is rewound for a resend through InputStream::reopened(). A 303, and a 301 or 302 of a
//   POST, go on as a GET without a body. A connection whose delegate responds to willSendRequest is asked before
//   each hop and may change or refuse it (see URLConnectionDelegate).
// - Other failures: -1003 host not found, -1004 cannot connect, -1005 connection lost, -1 anything else. Host names
//   under "invalid." (the built-in addresses) fail with -1003 at once, without a name lookup.
//   Errors carry the request's URL as the failing URL.
// - Nothing is cached. Cookies live in the shared cookie store (cookie_store.h): every load stores what servers set
//   and sends what matches.
//
// Cancelling: cancel() stops a connection. When it is called on the run loop that receives the events (the usual
// case), no event of that connection runs after it; called from another thread, no event runs after cancel()
// returns (an event already running finishes first). A cancelled connection reports nothing, not even a failure:
// the caller that cancels reports -999 itself when it needs to (makeURLError(kURLErrorCancelled, url)).
//
// Stopping: stopURLLoading() (the program's exit) ends every load under way, connections and synchronous sends on
// any thread, with -999, and every load started after it fails with -999 at once, until resumeURLLoading().
// Connections report that failure to their delegate like any other, so that whoever waits for them is let go.
//
// Waiting for the network: networkTransfersInFlight() counts loads that have not ended (a URLConnection ends when
// its last event has run on its run loop, or its cancel has been carried out; a synchronous send when it returns).
// runMainLoopUntilNetworkIdle() runs the main run loop until that count is 0 and the main loop has nothing left to do
// (dispatch timers that have fallen due are delivered first).
// runMainLoopUntilSettled() waits as well for the blocks of the background dispatch queues
// (DispatchQueue::backgroundBlocksInFlight): it is the platform's settle step, which the application host runs after
// every control-script command and tests call instead of sleeping. Both wait for real activity, never for the
// (possibly virtual) clock.

#include "platform/core/value.h"
#include "platform/net/url_error.h"
#include "platform/net/url_request.h"
#include "platform/net/url_response.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace platform {

class RunLoop;
class URLConnection;

// The events of a connection. All operations are optional (the base does nothing). They run on the run loop that
// started the connection.
class URLConnectionDelegate {
public:
    virtual ~URLConnectionDelegate() = default;
    // Redirects, hop by hop. A delegate that answers true here is asked before every redirect is followed, with the
    // request the hop leads to (its URL absolute) and the redirect response. It answers the request to load next
    // (normally the one given) or nothing to refuse the hop: the redirect response then becomes the final response
    // (without its body) and the load finishes. It may also cancel() the connection instead. The 10-hop limit
    // (-1007) holds either way. Delegates that answer false never hear of redirects: they are followed.
    virtual bool respondsToWillSendRequest() const { return false; }
    virtual std::optional<URLRequest> willSendRequest(URLConnection& connection, const URLRequest& request,
                                                      const URLResponse& redirectResponse) {
        (void)connection, (void)redirectResponse;
        return request;
    }
    // The final response's status line and headers (after any redirects). Runs once, before any data.
    virtual void didReceiveResponse(URLConnection& connection, const URLResponse& response) {
        (void)connection, (void)response;
    }
    // A chunk of the response body, as received (not decoded).
    virtual void didReceiveData(URLConnection& connection, const Bytes& data) { (void)connection, (void)data; }
    // Upload progress: bytes sent since the last call, bytes sent so far, and the body's length (-1 when unknown).
    virtual void didSendBodyData(URLConnection& connection, std::int64_t bytesWritten, std::int64_t totalBytesWritten,
                                 std::int64_t totalBytesExpectedToWrite) {
        (void)connection, (void)bytesWritten, (void)totalBytesWritten, (void)totalBytesExpectedToWrite;
    }
    // The load ended well (any status code counts: a 404 is a finished load).
    virtual void didFinishLoading(URLConnection& connection) { (void)connection; }
    // The load failed; nothing follows.
    virtual void didFailWithError(URLConnection& connection, const URLLoadError& error) {
        (void)connection, (void)error;
    }
};

class URLConnection : public std::enable_shared_from_this<URLConnection> {
public:
    // A connection for the request, not started. The connection holds its delegate from start() until its last event
    // has run or it is cancelled (as the platform's connections do), then lets go of it.
    static std::shared_ptr<URLConnection> make(URLRequest request, std::shared_ptr<URLConnectionDelegate> delegate);
    ~URLConnection();
    URLConnection(const URLConnection&) = delete;
    URLConnection& operator=(const URLConnection&) = delete;

    // Starts the load; its events go to the calling thread's run loop (std::logic_error when the thread has none).
    // A connection starts once; later calls, and a start after cancel(), do nothing. While it runs, the loader holds
    // the connection, so the caller need not keep it.
    void start();
    // Stops the load (see the file comment). Any thread; more than once is harmless.
    void cancel();

    const URLRequest& originalRequest() const { return request_; }

    struct Passkey;  // lets the implementation construct connections with make_shared
    URLConnection(const Passkey&, URLRequest request, std::shared_ptr<URLConnectionDelegate> delegate);

private:
    friend struct ConnectionEvents;
    // Runs `event` with the delegate unless the connection was cancelled or ended; `last` ends it.
    template <typename Event>
    void deliver(Event&& event, bool last);
    // A redirect response to `url` ended the current hop: asks the delegate and starts the next hop or ends.
    void followRedirect(const URLResponse& response, const std::string& url);
    // Starts a transfer of current_ (deliveryMutex_ held).
    void submitTransfer();

    const URLRequest request_;
    URLRequest current_;             // the request of the hop under way
    RunLoop* loop_ = nullptr;        // where the events go, from start()
    bool askRedirects_ = false;      // the delegate decides each hop
    int redirects_ = 0;
    std::recursive_mutex deliveryMutex_;  // held while an event runs, so cancel() waits for a running one
    std::shared_ptr<URLConnectionDelegate> delegate_;
    bool started_ = false;
    bool cancelled_ = false;
    bool ended_ = false;
    std::uint64_t transferId_ = 0;
};

// The outcome of a synchronous send: the response and the whole body, or the error (with whatever response had
// arrived before it, if any).
struct URLLoadResult {
    std::optional<URLResponse> response;
    Bytes data;
    std::optional<URLLoadError> error;

    bool ok() const { return !error; }
};

// Loads the request on the calling thread (see the file comment). Thread-safe; any number of threads may send at
// once. `onUploadProgress`, when given, hears (bytes sent since the last call, total sent, total expected) on the
// calling thread.
using UploadProgress = std::function<void(std::int64_t, std::int64_t, std::int64_t)>;
URLLoadResult sendSynchronousRequest(const URLRequest& request, const UploadProgress& onUploadProgress = {});

// Ends every load and refuses new ones (see the file comment). Any thread; returns at once, the loads end on their
// own threads (a connection's failure arrives on its run loop).
void stopURLLoading();
// Lets loads run again after stopURLLoading().
void resumeURLLoading();
bool isURLLoadingStopped();

// Loads not yet ended (see the file comment), plus the network activity tokens alive. Any thread.
std::size_t networkTransfersInFlight();

// A token that counts as one load in flight for as long as any copy of it exists. Code that carries a load's result
// onward through other threads and queues (a request operation that waits in a queue, then hands its result to the
// main queue) holds one until the result is on its way to the main loop, so that runMainLoopUntilNetworkIdle waits
// for it to land.
// A token made with `awaitingReply` (the default) also says that a reply may still come: while one exists, settled
// scheduling (runMainLoopUntilSettled) keeps the replies it holds waiting, so that they go in the order of their
// requests whichever came first (DispatchQueue::asyncReply). Code that has its reply and only carries it onward takes
// a token without it.
using NetworkActivityToken = std::shared_ptr<void>;
NetworkActivityToken beginNetworkActivity(bool awaitingReply = true);

// Main thread only: runs the main run loop until no load is in flight and the loop has nothing ready to run, or until
// `maxSeconds` of real time have passed. Answers whether the network became idle. Waits on network activity (a
// bounded wait, never a sleep); the clock is not moved.
bool runMainLoopUntilNetworkIdle(double maxSeconds = 30);
// Main thread only: the settle step. Runs the main run loop until, all at the same moment, no load is in flight, no
// block of the global or a serial dispatch queue is waiting or running, and the loop has nothing ready; work that
// posts work (a background block that posts to the main queue, which starts a load, ...) is followed to its end.
// Under settled scheduling it runs what is held one at a time (DispatchQueue::setSettledScheduling): held blocks,
// then dispatch timers due now, then, once no reply is awaited any more, the replies in the order of their requests.
// Answers false when that did not happen within `maxSeconds` of real time, and at once when work was lost to the
// process's own trouble (platform/core/lost_work.h): what it would wait for may never come. The clock is not moved.
bool runMainLoopUntilSettled(double maxSeconds = 30);
// The same, with the bound counted from the last progress: it answers false once `secondsWithoutProgress` of real
// time have gone by since the settle began or since its last progress (work the main loop ran, a transfer that
// ended: a reply came or failed, a background block that finished), and at the latest after `maxSeconds` in all. So a chain of requests each answered within the bound
// settles however long the chain, and a server that answers just in time, again and again, holds it no longer than
// `maxSeconds`. Once the bound has run out it stays run out for the rest of this settle. `reachedCap`, when given, is
// set to whether the wait ended at `maxSeconds` rather than for want of progress.
bool runMainLoopUntilSettled(double secondsWithoutProgress, double maxSeconds, bool* reachedCap = nullptr);

// Tests only: certificate authorities (a PEM file) trusted in addition to the system's, for the loads started after
// this call; an empty path removes them. Verification itself stays on.
void setAdditionalTrustedCAFileForTesting(const std::filesystem::path& pemFile);

}  // namespace platform
