#include "platform/runloop/operation_queue.h"

#include "platform/core/log.h"
#include "platform/core/lost_work.h"
#include "platform/runloop/thread.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>

namespace platform {

void Operation::start() {
    auto expected = State::Ready;
    if (!state_.compare_exchange_strong(expected, State::Executing))
        throw std::logic_error("Operation::start: the operation was already started");
    if (isAsynchronous()) {
        beginAsynchronous();
        return;
    }
    struct Finish {
        std::atomic<State>& state;
        ~Finish() { state.store(State::Finished); }
    } finish{state_};
    if (!isCancelled()) main();
}

void Operation::finishAsynchronous() {
    std::function<void()> onFinished;
    {
        std::lock_guard lock(finishMutex_);
        auto expected = State::Executing;
        if (!state_.compare_exchange_strong(expected, State::Finished)) return;
        onFinished = std::move(onFinished_);
    }
    if (onFinished) onFinished();
}

// What a queue that could not have a worker thread leaves to the calling thread, outside the queue's lock.
struct WithoutWorkers {
    std::vector<OperationPtr> start;   // asynchronous operations that may start: started here
    std::vector<OperationPtr> refuse;  // operations that need a thread of the queue: cancelled and finished unrun
    std::optional<Error> why;

    void carryOut(const std::string& queue) {
        for (auto& operation : refuse) {
            logEvent("thread", "the queue \"" + queue + "\" cannot run an operation: " + why->message +
                                   "; it is cancelled");
            operation->cancel();
            operation->start();  // cancelled: finishes without running
        }
        for (auto& operation : start) operation->start();
    }
};

struct OperationQueue::Shared : std::enable_shared_from_this<OperationQueue::Shared> {
    std::string name;
    std::mutex mutex;
    std::condition_variable work;  // workers wait here for an operation they may start
    std::condition_variable done;  // waitUntilAllOperationsAreFinished waits here
    std::deque<OperationPtr> waiting;
    std::vector<OperationPtr> running;
    int maxCount = kDefaultMaxConcurrentOperationCount;
    int workers = 0;
    bool closing = false;
    bool abandoned = false;
    std::vector<std::thread> threads;

    int effectiveMaxLocked() const {
        if (maxCount > 0) return maxCount;
        return static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
    }

    bool mayStartLocked() const {
        return !waiting.empty() && static_cast<int>(running.size()) < effectiveMaxLocked();
    }

    // Makes worker threads until there are enough for what may run at once. When the system cannot start one and the
    // queue has none, nothing would take the waiting operations: the asynchronous ones that may start are handed to
    // the calling thread to start (their start only hands their work on), and the rest are refused (see
    // WithoutWorkers). A later call tries the threads again.
    WithoutWorkers spawnLocked(const std::shared_ptr<Shared>& self) {
        const int needed =
            std::min<int>(effectiveMaxLocked(), static_cast<int>(running.size() + waiting.size()));
        WithoutWorkers left;
        while (workers < needed) {
            Result<std::thread> thread =
                startSystemThread(name.empty() ? "OperationQueue" : name,
                                  [self, what = "an operation of the queue \"" + name + "\""] { self->workLoop(what); });
            if (!thread) {
                if (workers == 0) left = withoutWorkersLocked(thread.error());
                break;
            }
            ++workers;
            threads.push_back(std::move(*thread));
        }
        work.notify_all();
        return left;
    }

    WithoutWorkers withoutWorkersLocked(const Error& why) {
        WithoutWorkers left;
        left.why = why;
        for (auto it = waiting.begin(); it != waiting.end();) {
            if (!(*it)->isAsynchronous()) {
                left.refuse.push_back(std::move(*it));
            } else if (static_cast<int>(running.size()) < effectiveMaxLocked()) {
                running.push_back(*it);
                releaseWhenFinished(**it);
                left.start.push_back(std::move(*it));
            } else {
                ++it;
                continue;
            }
            it = waiting.erase(it);
        }
        done.notify_all();
        return left;
    }

    void workLoop(const std::string& what) {
        std::unique_lock lock(mutex);
        for (;;) {
            work.wait(lock, [&] { return closing || mayStartLocked(); });
            if (!mayStartLocked()) {
                --workers;
                return;  // closing
            }
            auto operation = std::move(waiting.front());
            waiting.pop_front();
            running.push_back(operation);
            const bool asynchronous = operation->isAsynchronous();
            if (asynchronous) releaseWhenFinished(*operation);
            lock.unlock();
            // An operation that runs out of memory is lost (and recorded): an asynchronous one gives its slot back.
            if (!runNotingLostWork(what, [&] { operation->start(); }) && asynchronous) operation->finishAsynchronous();
            if (!asynchronous) {
                lock.lock();
                removeRunningLocked(operation.get());
                lock.unlock();
            }
            operation.reset();  // released outside the lock
            lock.lock();
        }
    }

    // The slot of an asynchronous operation is freed when the operation says it has finished, whichever thread that
    // is on.
    void releaseWhenFinished(Operation& operation) {
        std::lock_guard finishLock(operation.finishMutex_);
        operation.onFinished_ = [weak = weak_from_this(), raw = &operation] {
            if (auto self = weak.lock()) self->release(raw);
        };
    }

    // Takes a finished operation out of the running ones and lets the next one start.
    void removeRunningLocked(Operation* operation) {
        auto found = std::find_if(running.begin(), running.end(),
                                  [&](const OperationPtr& o) { return o.get() == operation; });
        if (found != running.end()) running.erase(found);
        work.notify_all();
        done.notify_all();
    }

    void release(Operation* operation) {
        OperationPtr keep;  // released outside the lock
        WithoutWorkers left;
        {
            std::lock_guard lock(mutex);
            auto found = std::find_if(running.begin(), running.end(),
                                      [&](const OperationPtr& o) { return o.get() == operation; });
            if (found != running.end()) keep = *found;
            removeRunningLocked(operation);
            left = spawnLocked(shared_from_this());
        }
        left.carryOut(name);
    }
};

OperationQueue::OperationQueue(std::string name) : name_(std::move(name)), shared_(std::make_shared<Shared>()) {
    shared_->name = name_;
}

OperationQueue::~OperationQueue() {
    bool abandoned = false;
    {
        std::lock_guard lock(shared_->mutex);
        abandoned = shared_->abandoned;
    }
    if (!abandoned) waitUntilAllOperationsAreFinished();
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->closing = true;
        shared_->work.notify_all();
        threads.swap(shared_->threads);
    }
    for (auto& thread : threads) {
        if (abandoned || thread.get_id() == std::this_thread::get_id()) {
            thread.detach();  // the queue is destroyed by one of its own operations
        } else {
            thread.join();
        }
    }
}

void OperationQueue::setMaxConcurrentOperationCount(int count) {
    if (count < 1 && count != kDefaultMaxConcurrentOperationCount)
        throw std::invalid_argument("OperationQueue: the maximum number of concurrent operations must be 1 or more");
    WithoutWorkers left;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->maxCount = count;
        left = shared_->spawnLocked(shared_);
    }
    left.carryOut(name_);
}

int OperationQueue::maxConcurrentOperationCount() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->maxCount;
}

void OperationQueue::addOperation(OperationPtr operation) {
    if (!operation) throw std::invalid_argument("OperationQueue::addOperation: no operation");
    if (operation->state_.load() != Operation::State::Ready || operation->enqueued_.exchange(true))
        throw std::logic_error("OperationQueue::addOperation: the operation was already added or started");
    std::unique_lock lock(shared_->mutex);
    // An asynchronous operation that may start at once is started here: its start only hands the work on, so a queue
    // of transfers needs no thread of its own. Anything else waits for the queue's threads.
    const bool startHere = operation->isAsynchronous() && shared_->waiting.empty() &&
                           static_cast<int>(shared_->running.size()) < shared_->effectiveMaxLocked();
    if (!startHere) {
        shared_->waiting.push_back(std::move(operation));
        WithoutWorkers left = shared_->spawnLocked(shared_);
        lock.unlock();
        left.carryOut(name_);
        return;
    }
    shared_->running.push_back(operation);
    shared_->releaseWhenFinished(*operation);
    lock.unlock();
    try {
        operation->start();
    } catch (...) {
        // The start failed (out of memory): the caller hears it, and the operation gives its slot back.
        operation->finishAsynchronous();
        throw;
    }
}

OperationPtr OperationQueue::addOperation(std::function<void()> block) {
    auto operation = std::make_shared<BlockOperation>(std::move(block));
    addOperation(operation);
    return operation;
}

void OperationQueue::cancelAllOperations() {
    std::vector<OperationPtr> all;
    {
        std::lock_guard lock(shared_->mutex);
        all.assign(shared_->running.begin(), shared_->running.end());
        all.insert(all.end(), shared_->waiting.begin(), shared_->waiting.end());
    }
    // Outside the lock: a subclass's cancel() may call back into the queue.
    for (auto& operation : all) operation->cancel();
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
    std::unique_lock lock(shared_->mutex);
    shared_->done.wait(lock, [&] { return shared_->waiting.empty() && shared_->running.empty(); });
}

bool OperationQueue::waitUntilAllOperationsAreFinished(double maxSeconds) {
    const auto limit = std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(std::max(0.0, maxSeconds)));
    std::unique_lock lock(shared_->mutex);
    return shared_->done.wait_until(lock, limit, [&] { return shared_->waiting.empty() && shared_->running.empty(); });
}

void OperationQueue::abandonOperations() {
    std::lock_guard lock(shared_->mutex);
    shared_->abandoned = true;
}

std::size_t OperationQueue::operationCount() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->waiting.size() + shared_->running.size();
}

}  // namespace platform
