#include "platform/runloop/dispatch.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "platform/core/lost_work.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/runloop/thread.h"
#include "platform/runloop/timer_host.h"

namespace platform {

struct DispatchQueue::Core {
    Core(std::string label, Kind kind) : label(std::move(label)), kind(kind) {}
    virtual ~Core() = default;
    virtual void async(std::function<void()> task) = 0;
    virtual void sync(const std::function<void()>& task) = 0;
    // The last handle went away.
    virtual void close() {}
    // Queues a block that settled scheduling held, or a reply it does not hold (a global or serial queue's block is
    // already counted in backgroundBlocksInFlight).
    virtual void enqueueHeld(std::function<void()> /*task*/) {}

    const std::string label;
    const Kind kind;
    std::weak_ptr<DispatchQueue> handle;
    mutable std::mutex specificsMutex;
    std::map<const void*, void*> specifics;
};

namespace {

using Core = DispatchQueue::Core;

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kMinimumInterval = 1e-4;

// The queues the calling thread runs on, innermost last: pushed while a queue's task or a sync onto a queue runs.
thread_local std::vector<Core*> t_queues;

class OnQueue {
public:
    explicit OnQueue(Core* core) { t_queues.push_back(core); }
    ~OnQueue() { t_queues.pop_back(); }
    OnQueue(const OnQueue&) = delete;
    OnQueue& operator=(const OnQueue&) = delete;
};

bool runsOn(const Core* core) { return std::find(t_queues.begin(), t_queues.end(), core) != t_queues.end(); }

// Blocks queued with async() on the global queue or a serial queue that have not finished running: counted when
// queued, uncounted once the block has run and its captures are gone (see DispatchQueue::backgroundBlocksInFlight).
std::atomic<std::size_t> g_backgroundBlocks{0};
// Of those, the blocks that have finished since the process started (DispatchQueue::backgroundBlocksFinished).
std::atomic<std::uint64_t> g_backgroundBlocksFinished{0};

void backgroundBlockQueued() { g_backgroundBlocks.fetch_add(1); }
void backgroundBlockDone() {
    g_backgroundBlocksFinished.fetch_add(1);
    g_backgroundBlocks.fetch_sub(1);
    wakeMainThreadWaiter();
}

// ---- settled scheduling (DispatchQueue::setSettledScheduling) ----------------------------------------------------

// Set under HeldBlocks' mutex; read without it where a stale answer is harmless (the timer service's thread).
std::atomic<bool> g_settledScheduling{false};

// The blocks that wait for the settle step: global and serial queue blocks, and the replies bound for any queue
// (a network load's events for the main loop, a request's completion). A serial queue's blocks keep their order: a
// block is released only after every block held before it for the same queue.
class HeldBlocks {
public:
    // Holds the task while settled scheduling is on (answers true); otherwise leaves it to the caller. `reply` is
    // given for a task that carries a network reply onward (the request's number).
    bool hold(const std::shared_ptr<Core>& core, std::function<void()>& task,
              std::optional<std::uint64_t> reply = std::nullopt) {
        if (!g_settledScheduling.load()) return false;
        std::lock_guard lock(mutex_);
        if (!g_settledScheduling.load()) return false;
        blocks_.push_back(Block{core, std::move(task), RunLoop::isMainThread(), reply});
        countLocked();
        return true;
    }

    std::size_t count() const { return count_.load(); }
    std::size_t background() const { return background_.load(); }
    std::size_t replies() const { return replies_.load(); }

    // The next block of work that no reply brought: the blocks other threads queued (background work's own), then the
    // main thread's, each group in the order queued; or, with `reply`, the next reply: the earliest request's first,
    // each request's in the order they came. A serial queue's block goes only as its queue's earliest held block.
    bool releaseOne(bool reply) {
        Block block;
        {
            std::lock_guard lock(mutex_);
            auto first = [&](auto&& wanted) {
                return std::find_if(blocks_.begin(), blocks_.end(), [&](const Block& b) {
                    return bool(b.reply) == reply && wanted(b) && earliestOfItsQueueLocked(b);
                });
            };
            auto it = blocks_.end();
            if (reply) {
                for (auto b = blocks_.begin(); b != blocks_.end(); ++b) {
                    if (b->reply && earliestOfItsQueueLocked(*b) && (it == blocks_.end() || *b->reply < *it->reply))
                        it = b;
                }
            } else {
                it = first([](const Block& b) { return !b.fromMain; });
                if (it == blocks_.end()) it = first([](const Block&) { return true; });
            }
            if (it == blocks_.end()) return false;
            block = std::move(*it);
            blocks_.erase(it);
            countLocked();
        }
        block.core->enqueueHeld(std::move(block.task));
        return true;
    }

    // Every held block of `core`, in order (a sync() onto a serial queue waits behind them).
    void releaseFor(const Core* core) {
        if (count_.load() == 0) return;
        std::vector<Block> released;
        {
            std::lock_guard lock(mutex_);
            for (auto it = blocks_.begin(); it != blocks_.end();) {
                if (it->core.get() != core) {
                    ++it;
                    continue;
                }
                released.push_back(std::move(*it));
                it = blocks_.erase(it);
            }
            countLocked();
        }
        for (auto& block : released) block.core->enqueueHeld(std::move(block.task));
    }

    void setOn(bool on) {
        std::deque<Block> released;
        {
            std::lock_guard lock(mutex_);
            g_settledScheduling.store(on);
            if (!on) released.swap(blocks_);
            countLocked();
        }
        for (auto& block : released) block.core->enqueueHeld(std::move(block.task));
    }

private:
    struct Block {
        std::shared_ptr<Core> core;  // keeps a serial queue alive while its block waits
        std::function<void()> task;
        bool fromMain = false;
        std::optional<std::uint64_t> reply;  // the request's number, for a block that carries its reply
    };

    // Whether no block of the same serial queue is held before `block` (always, for the other kinds of queue).
    bool earliestOfItsQueueLocked(const Block& block) const {
        if (block.core->kind != DispatchQueue::Kind::Serial) return true;
        for (const Block& b : blocks_) {
            if (b.core == block.core) return &b == &block;
        }
        return true;
    }

    void countLocked() {
        count_.store(blocks_.size());
        background_.store(static_cast<std::size_t>(std::count_if(
            blocks_.begin(), blocks_.end(), [](const Block& b) { return b.core->kind != DispatchQueue::Kind::Main; })));
        replies_.store(static_cast<std::size_t>(
            std::count_if(blocks_.begin(), blocks_.end(), [](const Block& b) { return bool(b.reply); })));
    }

    std::mutex mutex_;
    std::deque<Block> blocks_;
    std::atomic<std::size_t> count_{0};
    std::atomic<std::size_t> background_{0};  // of count_, the global and serial queue blocks
    std::atomic<std::size_t> replies_{0};     // of count_, the replies
};

HeldBlocks& heldRegistry() {
    static auto* held = new HeldBlocks;  // lives as long as the process, like the queues' threads
    return *held;
}

// Blocks that cannot run because no thread could be started for them: nobody waits for an answer, so they are lost
// (lost_work.h), and let go of (and uncounted) here, outside any queue lock.
void dropBlocks(std::vector<std::function<void()>> blocks, const std::string& label, const Error& why) {
    if (blocks.empty()) return;
    const std::string count = blocks.size() == 1 ? "a block" : std::to_string(blocks.size()) + " blocks";
    noteLostWork(Error{why.domain, why.code,
                       count + " of the queue \"" + label + "\" not run: " + why.message});
    for (auto& block : blocks) {
        block = nullptr;
        backgroundBlockDone();
    }
}

// ---- serial queues ----------------------------------------------------------------------------------------------

class SerialCore final : public Core, public std::enable_shared_from_this<SerialCore> {
public:
    explicit SerialCore(std::string label)
        : Core(std::move(label), DispatchQueue::Kind::Serial), blockWhat_("a block of the queue \"" + this->label + "\"") {}

    void async(std::function<void()> task) override {
        if (!task) return;
        backgroundBlockQueued();
        if (heldRegistry().hold(shared_from_this(), task)) return;
        enqueueHeld(std::move(task));
    }

    void enqueueHeld(std::function<void()> task) override {
        std::vector<std::function<void()>> dropped;
        std::optional<Error> why;
        {
            std::lock_guard lock(mutex_);
            items_.push_back(Item{std::move(task), nullptr});
            if (Status worker = ensureWorkerLocked(); !worker) {
                // No worker: the blocks waiting for one cannot run (only sync() callers, who run their own, remain).
                why = worker.error();
                for (auto it = items_.begin(); it != items_.end();) {
                    if (it->syncGranted) {
                        ++it;
                        continue;
                    }
                    dropped.push_back(std::move(it->task));
                    it = items_.erase(it);
                }
            }
            cv_.notify_all();
        }
        if (why) dropBlocks(std::move(dropped), label, *why);
    }

    void sync(const std::function<void()>& task) override {
        if (!task) return;
        if (runsOn(this)) {  // already on this queue: inline
            task();
            return;
        }
        heldRegistry().releaseFor(this);  // the blocks queued before this call run before it
        {
            std::unique_lock lock(mutex_);
            if (items_.empty() && !busy_) {
                busy_ = true;  // the queue is idle: take it at once
            } else {
                // Wait for our turn; the worker hands the queue over to us when it reaches the ticket.
                bool granted = false;
                items_.push_back(Item{nullptr, &granted});
                if (ensureWorkerLocked().ok()) {
                    cv_.notify_all();
                    cv_.wait(lock, [&] { return granted; });
                } else {
                    // No worker can be had to hand the queue over: wait until whoever holds it lets go, and take it.
                    items_.erase(std::find_if(items_.begin(), items_.end(),
                                              [&](const Item& item) { return item.syncGranted == &granted; }));
                    cv_.wait(lock, [&] { return !busy_; });
                    busy_ = true;
                }
            }
        }
        struct Release {
            SerialCore* core;
            ~Release() {
                std::lock_guard lock(core->mutex_);
                core->busy_ = false;
                core->cv_.notify_all();
            }
        } release{this};
        OnQueue on(this);
        task();
    }

    void close() override {
        std::lock_guard lock(mutex_);
        closing_ = true;
        cv_.notify_all();
    }

private:
    struct Item {
        std::function<void()> task;
        bool* syncGranted;  // a waiting sync() call instead of a task
    };

    // Starts the worker unless it runs; the reason when the system cannot start a thread now (the next block tries
    // again).
    Status ensureWorkerLocked() {
        if (workerRunning_) return {};
        // The worker keeps the core alive while it runs; it is detached because the queue may be released from
        // its own thread. It cannot take the lock before this returns.
        Result<std::thread> worker = startSystemThread(label, [self = shared_from_this()] { self->work(); });
        if (!worker) return worker.error();
        worker->detach();
        workerRunning_ = true;
        return {};
    }

    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            cv_.wait(lock, [&] { return !busy_ && (!items_.empty() || closing_); });
            if (items_.empty()) {  // closing and drained
                workerRunning_ = false;
                return;
            }
            Item item = std::move(items_.front());
            items_.pop_front();
            busy_ = true;
            if (item.syncGranted) {
                *item.syncGranted = true;  // the caller runs its task and clears busy_
                cv_.notify_all();
                continue;
            }
            lock.unlock();
            {
                OnQueue on(this);
                // A block that runs out of memory is lost (and recorded); the queue goes on with the next.
                runNotingLostWork(blockWhat_, item.task);
            }
            item.task = nullptr;  // captures are released before the next task starts
            backgroundBlockDone();
            lock.lock();
            busy_ = false;
        }
    }

    const std::string blockWhat_;  // for the log of a block that runs out of memory
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Item> items_;
    bool busy_ = false;  // a task runs, or a sync() caller holds the queue
    bool workerRunning_ = false;
    bool closing_ = false;
};

// ---- the main queue ---------------------------------------------------------------------------------------------

class MainCore final : public Core {
public:
    MainCore() : Core("main", DispatchQueue::Kind::Main) {}

    void async(std::function<void()> task) override {
        if (task) enqueueHeld(std::move(task));
    }

    void enqueueHeld(std::function<void()> task) override {
        RunLoop::main().post([this, task = std::move(task)] {
            OnQueue on(this);
            task();
        });
    }

    void sync(const std::function<void()>& task) override {
        if (!task) return;
        if (RunLoop::isMainThread()) {
            OnQueue on(this);
            task();
            return;
        }
        performOnMainAndWait([&] {
            OnQueue on(this);
            task();
        });
    }
};

// ---- the global concurrent queue ----------------------------------------------------------------------------------

class GlobalCore final : public Core, public std::enable_shared_from_this<GlobalCore> {
public:
    GlobalCore() : Core("global", DispatchQueue::Kind::Concurrent) {}

    void async(std::function<void()> task) override {
        if (!task) return;
        backgroundBlockQueued();
        if (heldRegistry().hold(shared_from_this(), task)) return;
        enqueueHeld(std::move(task));
    }

    // A thread is started only when every thread there is already has a task: a program that queues a block now and
    // then starts one, not the whole pool. When none can be started, the pool's threads take the block in turn; with
    // no thread at all, the blocks cannot run and are lost.
    void enqueueHeld(std::function<void()> task) override {
        std::vector<std::function<void()>> dropped;
        std::optional<Error> why;
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
            if (idle_ < tasks_.size() && threads_ < std::clamp(std::thread::hardware_concurrency(), 2u, 4u)) {
                Result<std::thread> thread = startSystemThread(label, [this] { work(); });
                if (thread) {
                    thread->detach();
                    ++threads_;
                } else if (threads_ == 0) {
                    why = thread.error();
                    dropped.assign(std::make_move_iterator(tasks_.begin()), std::make_move_iterator(tasks_.end()));
                    tasks_.clear();
                }
            }
            cv_.notify_one();
        }
        if (why) dropBlocks(std::move(dropped), label, *why);
    }

    // A concurrent queue never needs to be held: the task runs on the calling thread.
    void sync(const std::function<void()>& task) override {
        if (!task) return;
        OnQueue on(this);
        task();
    }

private:
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            cv_.wait(lock, [&] { return !tasks_.empty(); });
            --idle_;
            auto task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            {
                OnQueue on(this);
                runNotingLostWork("a block of the queue \"global\"", task);
            }
            task = nullptr;
            backgroundBlockDone();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
    unsigned threads_ = 0;    // started (they never end)
    std::size_t idle_ = 0;    // waiting for a task
};

}  // namespace

// ---- the timer service ------------------------------------------------------------------------------------------

namespace {

// Delivers delayed tasks and timer-source firings when they fall due. On the real clock its own thread waits for the
// next date; on the virtual clock VirtualClock::advance() delivers them and waits until any firing the service's
// thread took meanwhile has been handed to its queue.
class DispatchTimerService final : public TimerHost {
public:
    using Fire = std::function<void(double date)>;

    static DispatchTimerService& instance() {
        static std::shared_ptr<DispatchTimerService>* service = [] {
            auto* made = new std::shared_ptr<DispatchTimerService>(std::make_shared<DispatchTimerService>());
            TimerRegistry::add(*made);
            return made;
        }();
        return **service;
    }

    // Returns the sequence number that, with the date, identifies the entry for unschedule().
    std::uint64_t schedule(double date, Fire fire) {
        std::lock_guard lock(mutex_);
        const auto sequence = ++sequence_;
        entries_.emplace(Key{date, sequence}, std::move(fire));
        if (!threadStarted_) {
            // Without its thread (the system could not start one now), what falls due is still delivered by
            // VirtualClock::advance() and the settle step; the next schedule tries the thread again.
            if (Result<std::thread> thread = startSystemThread("dispatch-timers", [this] { work(); })) {
                thread->detach();
                threadStarted_ = true;
            }
        }
        cv_.notify_all();
        return sequence;
    }

    void unschedule(double date, std::uint64_t sequence) {
        Fire removed;  // destroyed outside the lock
        std::lock_guard lock(mutex_);
        auto it = entries_.find(Key{date, sequence});
        if (it == entries_.end()) return;
        removed = std::move(it->second);
        entries_.erase(it);
    }

    double nextTimerDate() const override {
        std::lock_guard lock(mutex_);
        return entries_.empty() ? kInfinity : entries_.begin()->first.first;
    }

    void fireDueTimers(double now) override {
        std::unique_lock lock(mutex_);
        auto due = takeDueLocked(now);
        lock.unlock();
        for (auto& [date, fire] : due) fire(date);
        due.clear();
        lock.lock();
        cv_.wait(lock, [&] { return inFlight_ == 0; });
    }

    void resetForNewClock() override {
        std::map<Key, Fire> dropped;
        std::lock_guard lock(mutex_);
        dropped.swap(entries_);
    }

    void wake() override {
        std::lock_guard lock(mutex_);
        cv_.notify_all();
    }

private:
    using Key = std::pair<double, std::uint64_t>;

    std::vector<std::pair<double, Fire>> takeDueLocked(double now) {
        std::vector<std::pair<double, Fire>> due;
        while (!entries_.empty() && entries_.begin()->first.first <= now) {
            auto node = entries_.extract(entries_.begin());
            due.emplace_back(node.key().first, std::move(node.mapped()));
        }
        return due;
    }

    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (g_settledScheduling.load()) {  // advance() and the settle step deliver what falls due
                cv_.wait(lock);
                continue;
            }
            Clock& clock = Clock::the();
            const double now = clock.now();
            const double next = entries_.empty() ? kInfinity : entries_.begin()->first.first;
            if (now < next) {
                clock.waitUntil(lock, cv_, next);
                continue;
            }
            auto due = takeDueLocked(now);
            ++inFlight_;
            lock.unlock();
            // A firing that runs out of memory is lost (and recorded); the others are still delivered.
            for (auto& entry : due) runNotingLostWork("a dispatch timer's firing", [&] { entry.second(entry.first); });
            due.clear();
            lock.lock();
            --inFlight_;
            cv_.notify_all();
        }
    }

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::map<Key, Fire> entries_;
    std::uint64_t sequence_ = 0;
    int inFlight_ = 0;  // batches taken by the service's thread and not yet handed on
    bool threadStarted_ = false;
};

}  // namespace

// ---- DispatchQueue ----------------------------------------------------------------------------------------------

DispatchQueue::DispatchQueue(std::shared_ptr<Core> core) : core_(std::move(core)) {}

DispatchQueue::~DispatchQueue() { core_->close(); }

std::shared_ptr<DispatchQueue> DispatchQueue::createSerial(std::string label) {
    std::shared_ptr<DispatchQueue> queue(new DispatchQueue(std::make_shared<SerialCore>(std::move(label))));
    queue->core_->handle = queue;
    return queue;
}

std::shared_ptr<DispatchQueue> DispatchQueue::main() {
    static std::shared_ptr<DispatchQueue>* queue = [] {
        auto* made = new std::shared_ptr<DispatchQueue>(new DispatchQueue(std::make_shared<MainCore>()));
        (*made)->core_->handle = *made;
        return made;
    }();
    return *queue;
}

std::shared_ptr<DispatchQueue> DispatchQueue::global() {
    static std::shared_ptr<DispatchQueue>* queue = [] {
        auto* made = new std::shared_ptr<DispatchQueue>(new DispatchQueue(std::make_shared<GlobalCore>()));
        (*made)->core_->handle = *made;
        return made;
    }();
    return *queue;
}

void DispatchQueue::setSettledScheduling(bool on) {
    heldRegistry().setOn(on);
    DispatchTimerService::instance().wake();
}

bool DispatchQueue::settledScheduling() { return g_settledScheduling.load(); }

std::size_t DispatchQueue::heldBlocks() { return heldRegistry().count(); }

std::size_t DispatchQueue::heldBackgroundBlocks() { return heldRegistry().background(); }

std::size_t DispatchQueue::heldReplies() { return heldRegistry().replies(); }

std::uint64_t DispatchQueue::takeRequestNumber() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

bool DispatchQueue::releaseHeldWork() { return heldRegistry().releaseOne(false); }

bool DispatchQueue::releaseHeldReply() { return heldRegistry().releaseOne(true); }

bool DispatchQueue::deliverDueTimers() {
    auto& service = DispatchTimerService::instance();
    const double now = Clock::the().now();
    if (!(service.nextTimerDate() <= now)) return false;
    service.fireDueTimers(now);
    return true;
}

std::shared_ptr<DispatchQueue> DispatchQueue::current() {
    if (!t_queues.empty()) return t_queues.back()->handle.lock();
    if (RunLoop::isMainThread()) return main();
    return nullptr;
}

std::size_t DispatchQueue::backgroundBlocksInFlight() { return g_backgroundBlocks.load(); }

std::uint64_t DispatchQueue::backgroundBlocksFinished() { return g_backgroundBlocksFinished.load(); }

const std::string& DispatchQueue::label() const { return core_->label; }

DispatchQueue::Kind DispatchQueue::kind() const { return core_->kind; }

void DispatchQueue::async(std::function<void()> task) { core_->async(std::move(task)); }

void DispatchQueue::sync(const std::function<void()>& task) { core_->sync(task); }

void DispatchQueue::asyncReply(std::uint64_t request, std::function<void()> task) {
    if (!task) return;
    if (core_->kind != Kind::Main) backgroundBlockQueued();
    if (!heldRegistry().hold(core_, task, request)) core_->enqueueHeld(std::move(task));
}

void DispatchQueue::after(double delay, std::function<void()> task) {
    if (std::isnan(delay)) throw std::invalid_argument("DispatchQueue::after: the delay is not a number");
    if (!task) return;
    const double date = Clock::current() + std::max(delay, 0.0);
    DispatchTimerService::instance().schedule(
        date, [core = core_, task = std::move(task)](double) mutable { core->async(std::move(task)); });
}

void DispatchQueue::setSpecific(const void* key, void* value) {
    std::lock_guard lock(core_->specificsMutex);
    if (value) {
        core_->specifics[key] = value;
    } else {
        core_->specifics.erase(key);
    }
}

void* DispatchQueue::specific(const void* key) const {
    std::lock_guard lock(core_->specificsMutex);
    auto it = core_->specifics.find(key);
    return it == core_->specifics.end() ? nullptr : it->second;
}

void* DispatchQueue::currentSpecific(const void* key) {
    auto queue = current();
    return queue ? queue->specific(key) : nullptr;
}

// ---- DispatchTimerSource ----------------------------------------------------------------------------------------

DispatchTimerSource::DispatchTimerSource(DispatchQueuePtr queue) : queue_(std::move(queue)) {}

std::shared_ptr<DispatchTimerSource> DispatchTimerSource::create(DispatchQueuePtr queue) {
    if (!queue) throw std::invalid_argument("DispatchTimerSource::create: no queue");
    return std::shared_ptr<DispatchTimerSource>(new DispatchTimerSource(std::move(queue)));
}

DispatchTimerSource::~DispatchTimerSource() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    unscheduleLocked();
}

void DispatchTimerSource::setTimer(double start, double interval) {
    if (std::isnan(start)) throw std::invalid_argument("DispatchTimerSource::setTimer: the start is not a number");
    if (!std::isfinite(interval) || interval < 0)
        throw std::invalid_argument("DispatchTimerSource::setTimer: the interval must be finite and not negative");
    std::lock_guard lock(mutex_);
    start_ = Clock::current() + std::max(start, 0.0);
    interval_ = interval > 0 ? std::max(interval, kMinimumInterval) : 0;
    timerSet_ = true;
    if (resumed_ && !cancelled_) {
        unscheduleLocked();
        scheduleLocked(start_);
    }
}

void DispatchTimerSource::setEventHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void DispatchTimerSource::resume() {
    std::lock_guard lock(mutex_);
    if (cancelled_ || resumed_) return;
    resumed_ = true;
    if (timerSet_) scheduleLocked(start_);
}

void DispatchTimerSource::cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    unscheduleLocked();
}

bool DispatchTimerSource::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

void DispatchTimerSource::scheduleLocked(double date) {
    const auto generation = ++generation_;
    scheduledDate_ = date;
    scheduledSequence_ = DispatchTimerService::instance().schedule(
        date, [weak = weak_from_this(), generation](double firedDate) {
            if (auto self = weak.lock()) self->fired(generation, firedDate);
        });
}

void DispatchTimerSource::unscheduleLocked() {
    ++generation_;
    if (scheduledSequence_ == 0) return;
    DispatchTimerService::instance().unschedule(scheduledDate_, scheduledSequence_);
    scheduledSequence_ = 0;
}

void DispatchTimerSource::fired(std::uint64_t generation, double date) {
    {
        std::lock_guard lock(mutex_);
        if (cancelled_ || generation != generation_) return;
        scheduledSequence_ = 0;
        if (interval_ > 0) {
            // The next firing after now; firings missed on a late real clock are skipped, keeping the phase.
            const double now = Clock::current();
            double next = date + interval_;
            if (next <= now) next = date + interval_ * (std::floor((now - date) / interval_) + 1);
            if (next <= now) next = now + interval_;
            scheduleLocked(next);
        }
    }
    queue_->async([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->deliver();
    });
}

void DispatchTimerSource::deliver() {
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) return;
        handler = handler_;
    }
    if (handler) handler();
}

}  // namespace platform
