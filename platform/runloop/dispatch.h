#pragma once
// Dispatch queues: serial queues with a label, the main queue (its tasks run on the main run loop) and a global
// concurrent queue (a small pool of threads). Delayed tasks and timer sources go through the installed Clock; on the
// virtual clock they are delivered by VirtualClock::advance(), and a test observes their effect by flushing the
// queue with sync() afterwards.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace platform {

class DispatchQueue {
public:
    enum class Kind { Serial, Main, Concurrent };

    // A new serial queue: tasks run one at a time, in the order queued, on a thread of the queue's own. The queue's
    // thread ends once the last reference is dropped and the queued tasks have run.
    static std::shared_ptr<DispatchQueue> createSerial(std::string label);
    // The main queue (label "main"): its tasks are posted to RunLoop::main().
    static std::shared_ptr<DispatchQueue> main();
    // The global concurrent queue (label "global"): tasks run on a small pool of threads, several at a time.
    static std::shared_ptr<DispatchQueue> global();
    // The queue whose task the calling code runs in: the serial or global queue, or the queue a sync() on this
    // thread entered last; on the main thread outside any of those, the main queue; otherwise nullptr.
    static std::shared_ptr<DispatchQueue> current();
    // Blocks queued with async() on the global queue or on any serial queue, over the whole process, that have not
    // finished running (waiting, or running now; a block is finished once it has returned and its captures are
    // released). Any thread. The settle step (runMainLoopUntilSettled, platform/net/url_connection.h) waits until it
    // is 0, so that work handed to the background, and the work it posts in turn, is done before it returns. Main
    // queue blocks are the main run loop's tasks and are not counted here.
    static std::size_t backgroundBlocksInFlight();
    // How many of those blocks have finished since the process started; it only grows. Any thread. The settle step
    // counts its bound from the last block that finished (or load that ended).
    static std::uint64_t backgroundBlocksFinished();

    // Settled scheduling, for scripted runs (the host) and the tests that settle as it does, so that a run goes the
    // same way every time, whatever the speed of the machine, of its threads or of the servers. While it is on:
    // - blocks queued with async() on the global queue or a serial queue wait (counted in backgroundBlocksInFlight)
    //   until the settle step releases them with releaseHeldWork(), one at a time, once the main loop and every other
    //   background block are idle: those other threads queued (background work's own) first, then the main
    //   thread's, each group in the order queued; a serial queue's blocks always in their own order, and a sync()
    //   onto a serial queue first releases the blocks held for it;
    // - delayed blocks and timer sources that fall due are delivered only by VirtualClock::advance() and by the
    //   settle step (deliverDueTimers(), once no held block is left to run), never by the timer service's own thread;
    // - replies (asyncReply: a network load's events for the main loop, a request's completion) wait until nothing
    //   else is ready and no reply is still awaited, and are then released with releaseHeldReply(), the earliest
    //   request's first: so a reply never goes before work that was ready when it came, however fast the server.
    // So background work does not run alongside other work and logs in the same place in every run. Turning it off
    // releases every held block.
    static void setSettledScheduling(bool on);
    static bool settledScheduling();
    // What settled scheduling holds: blocks and replies (heldBlocks), of which the global and serial queue blocks
    // (heldBackgroundBlocks, also counted in backgroundBlocksInFlight) and the replies (heldReplies).
    static std::size_t heldBlocks();
    static std::size_t heldBackgroundBlocks();
    static std::size_t heldReplies();
    // A new request number, greater than every one taken before: a reply carried onward with asyncReply is released
    // in the order of its request's number. Take it where the request is made. Any thread.
    static std::uint64_t takeRequestNumber();
    // Hands the next held block that is no reply to its queue; false when none can go (a serial queue's block
    // waits behind a reply held before it).
    static bool releaseHeldWork();
    // Hands the next held reply to its queue (the main loop for the main queue); false when none is held.
    static bool releaseHeldReply();
    // Delivers the delayed blocks and timer firings due at the clock's present time to their queues; answers whether
    // any was due. Main thread.
    static bool deliverDueTimers();

    ~DispatchQueue();
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    const std::string& label() const;
    Kind kind() const;

    // Queues the task and returns at once.
    void async(std::function<void()> task);
    // Queues a task that carries a network reply onward (a load's event, a request's completion, its progress),
    // `request` being the request's number (takeRequestNumber). Under settled scheduling it is held with the replies
    // (see above); otherwise it is queued as async() queues it.
    void asyncReply(std::uint64_t request, std::function<void()> task);
    // Runs the task on the queue and waits for it. The task runs on the calling thread while the queue is held (on
    // the main thread for the main queue). When the calling thread already runs on this queue (it is inside one of
    // the queue's tasks, or inside a sync onto it further up), the task runs inline at once instead of deadlocking.
    // An exception thrown by the task reaches the caller.
    void sync(const std::function<void()>& task);
    // Queues the task once `delay` seconds of clock time have passed.
    void after(double delay, std::function<void()> task);

    // Queue-specific markers: a value stored under a key on the queue. currentSpecific(key) reads it from the queue
    // the caller runs on (current()), so code can tell whether it already runs on a given queue.
    void setSpecific(const void* key, void* value);
    void* specific(const void* key) const;
    static void* currentSpecific(const void* key);

    struct Core;  // the queue's state, shared with its thread and pending work

private:
    explicit DispatchQueue(std::shared_ptr<Core> core);
    std::shared_ptr<Core> core_;
};
using DispatchQueuePtr = std::shared_ptr<DispatchQueue>;

// Settled scheduling for as long as it lives (DispatchQueue::setSettledScheduling): the host's runs, and the tests
// that settle as the host does. Its end releases whatever is still held.
class SettledScheduling {
public:
    SettledScheduling() { DispatchQueue::setSettledScheduling(true); }
    ~SettledScheduling() { DispatchQueue::setSettledScheduling(false); }
    SettledScheduling(const SettledScheduling&) = delete;
    SettledScheduling& operator=(const SettledScheduling&) = delete;
};

// A timer source: once resumed, calls its event handler on its queue at the start time and then every `interval`
// seconds, until cancelled. A source is made suspended; nothing fires before resume(). Each firing queues one call
// of the handler (firings are not merged). Dropping the last reference to the source cancels it.
class DispatchTimerSource : public std::enable_shared_from_this<DispatchTimerSource> {
public:
    static std::shared_ptr<DispatchTimerSource> create(DispatchQueuePtr queue);
    ~DispatchTimerSource();
    DispatchTimerSource(const DispatchTimerSource&) = delete;
    DispatchTimerSource& operator=(const DispatchTimerSource&) = delete;

    // First firing `start` seconds from now, then every `interval` seconds; an interval of 0 fires once. Setting the
    // timer again replaces the schedule. std::invalid_argument for a start that is not a number or an interval that
    // is negative or not finite.
    void setTimer(double start, double interval);
    void setEventHandler(std::function<void()> handler);
    // Starts delivering firings; resuming a running source has no effect.
    void resume();
    // Stops the source for good: handler calls still queued are dropped, nothing fires again; a call already running
    // finishes.
    void cancel();
    bool isCancelled() const;

private:
    explicit DispatchTimerSource(DispatchQueuePtr queue);
    void scheduleLocked(double date);
    void unscheduleLocked();
    void fired(std::uint64_t generation, double date);
    void deliver();

    DispatchQueuePtr queue_;
    mutable std::mutex mutex_;
    std::function<void()> handler_;
    double start_ = 0;  // clock time of the next firing
    double interval_ = 0;
    bool timerSet_ = false;
    bool resumed_ = false;
    bool cancelled_ = false;
    std::uint64_t generation_ = 0;  // firings scheduled under an older generation are ignored
    double scheduledDate_ = 0;  // the pending firing with the timer service, when scheduledSequence_ is not 0
    std::uint64_t scheduledSequence_ = 0;
};
using DispatchTimerSourcePtr = std::shared_ptr<DispatchTimerSource>;

// Run-once: runs `fn` the first time it is called with a given flag, from whichever thread comes first; other callers
// wait until it has run.
using OnceFlag = std::once_flag;
template <class Fn>
void runOnce(OnceFlag& flag, Fn&& fn) {
    std::call_once(flag, std::forward<Fn>(fn));
}

}  // namespace platform
