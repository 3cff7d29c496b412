#include "platform/net/url_connection.h"

#include "platform/core/lost_work.h"
#include "platform/core/planted_state.h"
#include "platform/net/curl_transfer.h"
#include "platform/runloop/dispatch.h"
#include "platform/runloop/run_loop.h"
#include "platform/runloop/thread.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace platform {

namespace {

// ---- Loads in flight, and waking whoever waits for them ----

struct IdleState {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t inFlight = 0;
    std::size_t transfers = 0;  // of inFlight, those whose reply may still come (a load, or a token awaiting one)
    std::size_t syncSends = 0;  // of transfers, the synchronous sends made inside background dispatch blocks
    std::uint64_t activity = 0;  // bumped on every event posted and every load that ends
    std::uint64_t transfersEnded = 0;  // transfers that have ended since the process started: replies that came
};

IdleState& idleState() {
    static auto* state = new IdleState;  // lives as long as the process: loads may end during exit
    return *state;
}

void noteActivity() {
    IdleState& state = idleState();
    std::lock_guard lock(state.mutex);
    ++state.activity;
    state.changed.notify_all();
}

// Counts one load in flight while any copy of it exists; a transfer is one whose reply may still come.
class InFlight {
public:
    static std::shared_ptr<InFlight> begin(bool transfer = false) {
        IdleState& state = idleState();
        std::lock_guard lock(state.mutex);
        ++state.inFlight;
        if (transfer) ++state.transfers;
        return std::shared_ptr<InFlight>(new InFlight(transfer));
    }
    ~InFlight() {
        IdleState& state = idleState();
        std::lock_guard lock(state.mutex);
        --state.inFlight;
        if (transfer_) {
            --state.transfers;
            ++state.transfersEnded;
        }
        ++state.activity;
        state.changed.notify_all();
    }

private:
    explicit InFlight(bool transfer) : transfer_(transfer) {}
    const bool transfer_;
};

// ---- Stopping every load (the program's exit) ----

// A synchronous send under way, so that stopURLLoading() can end it from another thread.
struct SyncSend {
    net_detail::TransferDriver* driver = nullptr;
    std::atomic<bool> cancelled{false};
};

struct StopState {
    std::mutex mutex;
    bool stopped = false;
    std::set<SyncSend*> sends;
};

StopState& stopState() {
    static auto* state = new StopState;  // lives as long as the process
    return *state;
}

bool loadingStopped() {
    StopState& state = stopState();
    std::lock_guard lock(state.mutex);
    return state.stopped;
}

std::mutex& caFileMutex() {
    static std::mutex mutex;
    return mutex;
}
std::string& caFile() {
    static std::string file;
    return file;
}

// ---- The loader thread ----

class Loader {
public:
    // The loader with its thread running, made on first use. When the system cannot start the thread (or the loader
    // cannot be set up) just now, the reason: the load that asked fails with it, and the next load tries again.
    static Result<Loader*> shared() {
        if (Loader* running = started().load()) return running;
        static std::mutex mutex;
        std::lock_guard lock(mutex);
        if (Loader* running = started().load()) return running;
        std::unique_ptr<Loader> made;
        try {
            made.reset(new Loader);
        } catch (const std::bad_alloc& e) {
            return processTroubleError("cannot set up the URL loading", e);
        } catch (const std::runtime_error& e) {  // libcurl could not make its handle (out of memory)
            return Error{kProcessErrorDomain, ENOMEM, std::string("cannot set up the URL loading: ") + e.what()};
        }
        Loader* loader = made.get();
        Result<std::thread> thread = startSystemThread("URL loader", [loader] { loader->run(); });
        if (!thread) return thread.error();
        thread->detach();
        started().store(made.release());  // never stopped: connections may run until the process ends
        return loader;
    }
    // The loader, when a load has started it.
    static Loader* ifStarted() { return started().load(); }

    void submit(std::function<void(net_detail::TransferDriver&)> command) {
        {
            std::lock_guard lock(mutex_);
            commands_.push_back(std::move(command));
        }
        driver_.wakeup();
    }

private:
    static std::atomic<Loader*>& started() {
        static std::atomic<Loader*> loader{nullptr};
        return loader;
    }

    Loader() = default;

    // A command or a step that runs out of memory is lost (and recorded: a load it leaves without its end is work
    // nobody will finish); the loader goes on with the next.
    void run() {
        for (;;) {
            std::vector<std::function<void(net_detail::TransferDriver&)>> commands;
            {
                std::lock_guard lock(mutex_);
                commands.swap(commands_);
            }
            for (auto& command : commands) runNotingLostWork("a command of the URL loader", [&] { command(driver_); });
            commands.clear();
            runNotingLostWork("the URL loader", [&] { driver_.step(1000); });
        }
    }

    std::mutex mutex_;
    std::vector<std::function<void(net_detail::TransferDriver&)>> commands_;
    net_detail::TransferDriver driver_;
};

}  // namespace

std::string additionalTrustedCAFile() {
    std::lock_guard lock(caFileMutex());
    return caFile();
}

void setAdditionalTrustedCAFileForTesting(const std::filesystem::path& pemFile) {
    forgetAfterEveryTest([] { setAdditionalTrustedCAFileForTesting({}); });
    std::lock_guard lock(caFileMutex());
    caFile() = pemFile.string();
}

// ---- Connections ----

struct URLConnection::Passkey {};

// A connection's events as the loader reports them: each is posted to the connection's run loop.
struct ConnectionEvents : net_detail::TransferEvents {
    ConnectionEvents(std::shared_ptr<URLConnection> connection, RunLoop& loop, std::uint64_t number)
        : connection(std::move(connection)), loop(loop), number(number), inFlight(InFlight::begin(true)) {}

    template <typename Event>
    void post(Event event, bool last) {
        send([connection = connection, event = std::move(event), last] {
            connection->deliver([&](URLConnectionDelegate& delegate) { event(*connection, delegate); }, last);
        });
    }

    // Posts the task to the connection's loop; an event for the main loop is a reply of the main queue, which settled
    // scheduling holds for the settle step (DispatchQueue::asyncReply), in the order of the transfers. The task keeps
    // the load counted in flight until it has run, though no longer as a transfer once the transfer itself has ended.
    void send(std::function<void()> task) {
        std::function<void()> counted = [task = std::move(task), delivery = InFlight::begin(false)] { task(); };
        if (&loop == &RunLoop::main())
            DispatchQueue::main()->asyncReply(number, std::move(counted));
        else
            loop.post(std::move(counted));
        noteActivity();
    }

    void response(URLResponse response) override {
        if (redirectURL) {
            redirectResponse = std::move(response);
            return;
        }
        post([response = std::move(response)](URLConnection& c, URLConnectionDelegate& d) {
            d.didReceiveResponse(c, response);
        }, false);
    }
    void data(const char* bytes, std::size_t size) override {
        if (redirectURL) return;
        post([data = Bytes(bytes, size)](URLConnection& c, URLConnectionDelegate& d) { d.didReceiveData(c, data); },
             false);
    }
    void sent(std::int64_t written, std::int64_t total, std::int64_t expected) override {
        post([=](URLConnection& c, URLConnectionDelegate& d) { d.didSendBodyData(c, written, total, expected); },
             false);
    }
    // A hop that ends in a redirect (the connection decides its redirects itself): its response and body are held
    // back, and when it has ended the connection is told on its run loop.
    void redirect(std::string url) override { redirectURL = std::move(url); }

    void complete(std::optional<URLLoadError> error) override {
        if (redirectURL && !error) {
            send([connection = connection, response = std::move(redirectResponse), url = std::move(*redirectURL)] {
                connection->followRedirect(response, url);
            });
            return;
        }
        post([error = std::move(error)](URLConnection& c, URLConnectionDelegate& d) {
            if (error)
                d.didFailWithError(c, *error);
            else
                d.didFinishLoading(c);
        }, true);
    }

    std::shared_ptr<URLConnection> connection;
    RunLoop& loop;
    const std::uint64_t number;  // the transfer's id, a request number: the order of its replies
    std::shared_ptr<InFlight> inFlight;  // the transfer, until the loader lets go of these events
    // Loader thread only.
    std::optional<std::string> redirectURL;
    URLResponse redirectResponse;
};

namespace {

constexpr int kMaxRedirects = 10;

// The request a redirect of `status` to `url` leads to: a 303 (other than of a HEAD), and a 301 or 302 of a POST, go
// on as a GET without a body; others keep the method and send the body again. Nothing when a body stream that has to
// be sent again cannot be reopened.
std::optional<URLRequest> redirectedRequest(const URLRequest& previous, const std::string& url, int status) {
    URLRequest next = previous;
    next.url = url;
    bool toGet = (status == 303 && previous.httpMethod != "HEAD") ||
                 ((status == 301 || status == 302) && previous.httpMethod == "POST");
    if (toGet) {
        next.httpMethod = "GET";
        next.httpBody = Bytes();
        next.httpBodyStream.reset();
        next.httpBodyStreamLength = -1;
        next.setValueForHTTPHeaderField("", "Content-Type");
    } else if (next.httpBodyStream) {
        next.httpBodyStream = next.httpBodyStream->reopened();
        if (!next.httpBodyStream) return std::nullopt;
    }
    return next;
}

}  // namespace

std::shared_ptr<URLConnection> URLConnection::make(URLRequest request, std::shared_ptr<URLConnectionDelegate> delegate) {
    return std::make_shared<URLConnection>(Passkey{}, std::move(request), std::move(delegate));
}

URLConnection::URLConnection(const Passkey&, URLRequest request, std::shared_ptr<URLConnectionDelegate> delegate)
    : request_(std::move(request)), current_(request_), delegate_(std::move(delegate)) {}

URLConnection::~URLConnection() = default;

template <typename Event>
void URLConnection::deliver(Event&& event, bool last) {
    std::shared_ptr<URLConnectionDelegate> released;  // let go of outside the lock
    std::lock_guard lock(deliveryMutex_);
    if (cancelled_ || ended_) return;
    if (last) ended_ = true;
    if (std::shared_ptr<URLConnectionDelegate> delegate = delegate_) event(*delegate);
    if (last) released = std::move(delegate_);
}

void URLConnection::start() {
    RunLoop* loop = RunLoop::current();
    if (!loop) throw std::logic_error("URLConnection::start: the calling thread has no run loop");
    std::lock_guard lock(deliveryMutex_);
    if (started_ || cancelled_) return;
    started_ = true;
    loop_ = loop;
    askRedirects_ = delegate_ && delegate_->respondsToWillSendRequest();
    submitTransfer();
}

void URLConnection::submitTransfer() {
    std::uint64_t id = transferId_ = DispatchQueue::takeRequestNumber();
    auto events = std::make_shared<ConnectionEvents>(shared_from_this(), *loop_, id);
    // A request that can never load fails here, as the loader would fail it, without starting the loader (and the
    // network libraries) for it; its events still reach the delegate through the run loop.
    if (std::optional<int> refused = net_detail::refusedBeforeLoading(current_); refused && !loadingStopped()) {
        transferId_ = 0;
        events->complete(makeURLError(*refused, current_.url));
        return;
    }
    Result<Loader*> loader = Loader::shared();
    if (!loader) {
        // No loader thread can be had now: the load fails with the reason, through the run loop like any failure.
        transferId_ = 0;
        events->complete(URLLoadError{loader.error(), current_.url});
        return;
    }
    // Submitted under the lock, so that a cancel() from another thread is carried out after the add.
    (*loader)->submit([id, request = current_, events, follow = !askRedirects_](net_detail::TransferDriver& driver) {
        if (loadingStopped()) {
            events->complete(makeURLError(kURLErrorCancelled, request.url));
            return;
        }
        try {
            driver.add(id, request, events, follow);
        } catch (const std::bad_alloc& e) {
            driver.remove(id);
            events->complete(URLLoadError{processTroubleError("cannot start the load", e), request.url});
        }
    });
}

void URLConnection::followRedirect(const URLResponse& response, const std::string& url) {
    std::shared_ptr<URLConnectionDelegate> released;  // let go of outside the lock
    std::lock_guard lock(deliveryMutex_);
    if (cancelled_ || ended_ || !delegate_) return;
    std::shared_ptr<URLConnectionDelegate> delegate = delegate_;
    auto fail = [&](int code) {
        ended_ = true;
        delegate->didFailWithError(*this, makeURLError(code, current_.url));
        released = std::move(delegate_);
    };
    if (++redirects_ > kMaxRedirects) return fail(kURLErrorHTTPTooManyRedirects);
    std::optional<URLRequest> next = redirectedRequest(current_, url, response.statusCode);
    if (!next) return fail(kURLErrorNetworkConnectionLost);
    std::optional<URLRequest> answer = delegate->willSendRequest(*this, *next, response);
    if (cancelled_) return;
    if (!answer) {
        delegate->didReceiveResponse(*this, response);
        if (cancelled_) return;
        ended_ = true;
        delegate->didFinishLoading(*this);
        released = std::move(delegate_);
        return;
    }
    current_ = std::move(*answer);
    submitTransfer();
}

void URLConnection::cancel() {
    std::shared_ptr<URLConnectionDelegate> released;  // let go of outside the lock
    std::uint64_t id = 0;
    {
        std::lock_guard lock(deliveryMutex_);
        if (cancelled_) return;
        cancelled_ = true;
        released = std::move(delegate_);
        if (!started_ || ended_ || transferId_ == 0) return;  // 0: failed before reaching the loader
        id = transferId_;
    }
    if (Loader* loader = Loader::ifStarted())
        loader->submit([id](net_detail::TransferDriver& driver) { driver.remove(id); });
}

// ---- Synchronous sends ----

URLLoadResult sendSynchronousRequest(const URLRequest& request, const UploadProgress& onUploadProgress) {
    struct Collect : net_detail::TransferEvents {
        URLLoadResult result;
        const UploadProgress* progress = nullptr;
        bool done = false;
        void response(URLResponse response) override { result.response = std::move(response); }
        void data(const char* bytes, std::size_t size) override { result.data.append(bytes, size); }
        void sent(std::int64_t written, std::int64_t total, std::int64_t expected) override {
            if (*progress) (*progress)(written, total, expected);
        }
        void complete(std::optional<URLLoadError> error) override {
            // A body over its limit is not handed on in part: what was read goes.
            if (error && error->error.code == kURLErrorDataLengthExceedsMaximum) result.data = Bytes();
            result.error = std::move(error);
            done = true;
        }
    };
    if (std::optional<int> refused = net_detail::refusedBeforeLoading(request); refused && !loadingStopped())
        return URLLoadResult{std::nullopt, Bytes(), makeURLError(*refused, request.url)};
    std::shared_ptr<InFlight> inFlight = InFlight::begin(true);
    // A background dispatch block that sends waits for the network until the send ends: the settle step may count
    // it as waiting, not as running.
    struct SyncSendCounted {
        SyncSendCounted() {
            auto queue = DispatchQueue::current();
            if (!queue || queue->kind() == DispatchQueue::Kind::Main) return;
            counted = true;
            IdleState& idle = idleState();
            std::lock_guard lock(idle.mutex);
            ++idle.syncSends;
        }
        ~SyncSendCounted() {
            if (!counted) return;
            IdleState& idle = idleState();
            std::lock_guard lock(idle.mutex);
            --idle.syncSends;
            ++idle.activity;
            idle.changed.notify_all();
        }
        SyncSendCounted(const SyncSendCounted&) = delete;
        SyncSendCounted& operator=(const SyncSendCounted&) = delete;
        bool counted = false;
    } syncSendCounted;
    auto collect = std::make_shared<Collect>();
    collect->progress = &onUploadProgress;
    StopState& state = stopState();
    SyncSend send;
    try {
        std::optional<net_detail::TransferDriver> made;
        try {
            made.emplace();
        } catch (const std::runtime_error& e) {  // libcurl could not make its handle (out of memory)
            Error error{kProcessErrorDomain, ENOMEM, std::string("the load failed: ") + e.what()};
            return URLLoadResult{std::nullopt, Bytes(), URLLoadError{std::move(error), request.url}};
        }
        net_detail::TransferDriver& driver = *made;
        send.driver = &driver;
        {
            std::lock_guard lock(state.mutex);
            if (state.stopped)
                return URLLoadResult{std::nullopt, Bytes(), makeURLError(kURLErrorCancelled, request.url)};
            state.sends.insert(&send);
        }
        struct Unlisted {
            StopState& state;
            SyncSend& send;
            ~Unlisted() {
                std::lock_guard lock(state.mutex);
                state.sends.erase(&send);
            }
        } unlisted{state, send};
        driver.add(1, request, collect);
        while (!collect->done) {
            if (send.cancelled.load())
                driver.failAll(kURLErrorCancelled);
            else
                driver.step(1000);
        }
    } catch (const std::bad_alloc& e) {
        // Out of memory: the load fails with the reason, which reaches the caller like any failure of the load.
        return URLLoadResult{std::nullopt, Bytes(),
                             URLLoadError{processTroubleError("the load failed", e), request.url}};
    }
    return std::move(collect->result);
}

// ---- Stopping every load ----

void stopURLLoading() {
    StopState& state = stopState();
    {
        std::lock_guard lock(state.mutex);
        state.stopped = true;
        for (SyncSend* send : state.sends) {
            send->cancelled.store(true);
            send->driver->wakeup();
        }
    }
    if (Loader* loader = Loader::ifStarted())
        loader->submit([](net_detail::TransferDriver& driver) { driver.failAll(kURLErrorCancelled); });
}

void resumeURLLoading() {
    StopState& state = stopState();
    std::lock_guard lock(state.mutex);
    state.stopped = false;
}

bool isURLLoadingStopped() { return loadingStopped(); }

// ---- Waiting for the network ----

NetworkActivityToken beginNetworkActivity(bool awaitingReply) { return InFlight::begin(awaitingReply); }

std::size_t networkTransfersInFlight() {
    IdleState& state = idleState();
    std::lock_guard lock(state.mutex);
    return state.inFlight;
}

namespace {

// Runs the main loop until it has nothing ready, no load is in flight and, when `background` is set, no dispatch
// block is waiting or running: all at once, checked after the loop ran, so work that posts work is followed to its
// end. Bounded by `quietSeconds` of real time without progress (work the main loop ran, a transfer that ended, a
// background block that finished) and by `maxSeconds` of real time in all.
bool runMainLoopUntilQuiet(double quietSeconds, double maxSeconds, bool background, const char* caller,
                           bool* reachedCap = nullptr) {
    if (reachedCap) *reachedCap = false;
    if (!RunLoop::isMainThread())
        throw std::logic_error(std::string(caller) + ": called from a thread other than the main thread");
    using Steady = std::chrono::steady_clock;
    auto after = [](Steady::time_point from, double seconds) {
        return from + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(std::max(0.0, seconds)));
    };
    const auto started = Steady::now();
    const auto capEnds = after(started, std::max(quietSeconds, maxSeconds));
    // The bound: `quietSeconds` from the last progress, never past the cap. Once it has run out it stays run out, so
    // that once this settle has let replies go past the bound it never waits for the others again.
    auto deadline = std::min(after(started, quietSeconds), capEnds);
    IdleState& state = idleState();
    auto progressSoFar = [&] {
        std::lock_guard lock(state.mutex);
        return state.transfersEnded + DispatchQueue::backgroundBlocksFinished();
    };
    std::uint64_t progress = progressSoFar();
    RunLoop& main = RunLoop::main();
    // Tasks posted to the main loop and background blocks that end wake the wait below at once.
    setMainThreadWaker(&noteActivity);
    // The bound limits only the waiting for the network. The work that is ready (the main loop's, held blocks, timers
    // due now, and the blocks released to run) runs to its end in every settle, however short its bound (once the host
    // has given up on a server that never answers, a settle may have no time left at all), so that what a script sees
    // follows the clock, not the number of commands or how long each one waited. Past the bound, work this settle set
    // going gets a second more, never more (a block of the application's is a matter of milliseconds; one that runs
    // on, as after a failure, does not hold the run).
    bool releasedAny = false;  // a held block was handed on to run: it is waited for past the bound (up to workEnds)
    bool ranOut = false;       // the bound has run out: progress no longer lengthens it
    for (;;) {
        // Work lost to the process's own trouble may be what the settle waits for, which then never comes.
        if (background && anyWorkLost()) return false;
        std::uint64_t seen = 0;
        {
            std::lock_guard lock(state.mutex);
            seen = state.activity;
        }
        const std::size_t ranOnMain = main.runUntilIdle();
        const auto now = Steady::now();
        // Progress: the main loop's work, a transfer that ended, a background block that finished.
        if (!ranOut) {
            if (const std::uint64_t made = progressSoFar(); made != progress || ranOnMain != 0) {
                progress = made;
                deadline = std::min(after(now, quietSeconds), capEnds);
            }
        }
        const bool pastBound = now >= deadline;
        ranOut = pastBound;
        const auto workEnds = deadline + std::chrono::seconds(1);
        const std::size_t blocks = background ? DispatchQueue::backgroundBlocksInFlight() : 0;
        const std::size_t held = background ? DispatchQueue::heldBlocks() : 0;
        const std::size_t running = blocks - std::min(blocks, DispatchQueue::heldBackgroundBlocks());
        std::size_t transfers = 0, syncSends = 0;
        {
            std::lock_guard lock(state.mutex);
            transfers = state.transfers;
            syncSends = state.syncSends;
        }
        // A running background block holds the rest until it ends, also while it waits in a synchronous send (its
        // reply, however late, decides what it does next). Only past the bound does such a block count as waiting
        // for the network, not as running: what else is ready then runs beside it.
        const bool working = pastBound ? running > syncSends : running != 0;
        if (background && DispatchQueue::settledScheduling() && !working && !main.hasPendingTasks()) {
            // Settled scheduling, one at a time, each once nothing else runs: the held blocks first, then the
            // dispatch timers due now, and the replies last, once no other reply is awaited (or the bound has run
            // out), the earliest request's first. So what goes before a reply never depends on how fast it came.
            if (DispatchQueue::releaseHeldWork()) {
                releasedAny = true;
                continue;
            }
            if (DispatchQueue::deliverDueTimers()) continue;
            if ((transfers == 0 || pastBound) && DispatchQueue::releaseHeldReply()) {
                releasedAny = true;
                continue;
            }
        }
        const bool backgroundBusy = blocks != 0 || held != 0;
        std::unique_lock lock(state.mutex);
        if (!backgroundBusy && !main.hasPendingTasks() && (state.inFlight == 0 || (background && pastBound))) {
            const bool idle = state.inFlight == 0;
            lock.unlock();
            // Dispatch timers that have fallen due (a block queued to run after a delay of 0, or at the instant the
            // clock was moved to) are delivered here, once everything else is idle (past the bound, also while loads
            // are still in flight): under settled scheduling nobody else delivers them, and otherwise the timer
            // service's thread may not have got to them yet. Either way the loop does not look idle while such a
            // block has still to come.
            if (DispatchQueue::deliverDueTimers()) continue;
            if (idle) return true;
            lock.lock();
        }
        // Past the bound, what is left waits for the network only (the loads in flight and the blocks that wait in a
        // synchronous send), or was at work before this settle: the bound holds for it.
        if (pastBound && (!releasedAny || (!working && !main.hasPendingTasks()) || now >= workEnds)) {
            if (reachedCap) *reachedCap = quietSeconds < maxSeconds && deadline == capEnds;
            return false;
        }
        // Woken by the next event, an ended load, a task another thread posts to the main loop or a background
        // block that ends (setMainThreadWaker); the bounded wait is only a safety net.
        state.changed.wait_until(lock, std::min(pastBound ? workEnds : deadline, now + std::chrono::milliseconds(10)),
                                 [&] { return state.activity != seen; });
    }
}

}  // namespace

bool runMainLoopUntilNetworkIdle(double maxSeconds) {
    return runMainLoopUntilQuiet(maxSeconds, maxSeconds, false, "runMainLoopUntilNetworkIdle");
}

bool runMainLoopUntilSettled(double maxSeconds) {
    return runMainLoopUntilQuiet(maxSeconds, maxSeconds, true, "runMainLoopUntilSettled");
}

bool runMainLoopUntilSettled(double secondsWithoutProgress, double maxSeconds, bool* reachedCap) {
    return runMainLoopUntilQuiet(secondsWithoutProgress, maxSeconds, true, "runMainLoopUntilSettled", reachedCap);
}

}  // namespace platform
