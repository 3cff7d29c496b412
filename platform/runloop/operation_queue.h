#pragma once
// Operation queues: run operations on threads of the queue's own, at most maxConcurrentOperationCount at a time, in
// the order added.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {

// A unit of work. Subclasses implement main(); main() of a long operation checks isCancelled() now and then and
// returns early when it is set.
//
// Asynchronous operations (isAsynchronous() answers true) do their work elsewhere, for example on a network thread:
// the queue calls beginAsynchronous() (also for an operation cancelled while it waited, so that it can wind down) and
// the operation keeps its slot in the queue until it calls finishAsynchronous(), from any thread. One added while a
// slot is free and nothing waits is begun at once on the thread that adds it; the others on one of the queue's
// threads. No queue thread waits for them in between, so a queue limited to two operations runs two transfers
// without parking a thread on each, and a queue that never has more than it may run makes no thread at all.
//
// A queue whose thread the system cannot start (platform/runloop/thread.h) and that has none: asynchronous operations
// are begun on the thread that adds them or frees a slot, within the limit, and other operations cannot run: each is
// cancelled and finished without running (logged). An operation whose start runs out of memory on a queue thread is
// recorded as lost work (platform/core/lost_work.h) and finished; on the adding thread the exception reaches the
// caller and the operation's slot is freed.
class Operation {
public:
    virtual ~Operation() = default;

    virtual void main() {}
    virtual bool isAsynchronous() const { return false; }
    // Marks the operation cancelled. A cancelled operation that has not started never runs main(); it finishes as
    // soon as its queue reaches it. Subclasses that override cancel() call this one.
    virtual void cancel() { cancelled_.store(true); }
    bool isCancelled() const { return cancelled_.load(); }
    bool isExecuting() const { return state_.load() == State::Executing; }
    bool isFinished() const { return state_.load() == State::Finished; }

    // Runs main() (unless cancelled) and marks the operation finished; for an asynchronous operation, marks it
    // executing and calls beginAsynchronous(). The queue calls it. Starting an operation twice throws
    // std::logic_error.
    void start();

protected:
    // Asynchronous operations: starts the work and returns at once.
    virtual void beginAsynchronous() {}
    // Asynchronous operations: the work is over; the operation is finished and its queue slot is free. Any thread;
    // later calls do nothing.
    void finishAsynchronous();

private:
    friend class OperationQueue;
    enum class State { Ready, Executing, Finished };
    std::atomic<bool> cancelled_{false};
    std::atomic<State> state_{State::Ready};
    std::atomic<bool> enqueued_{false};
    std::mutex finishMutex_;
    std::function<void()> onFinished_;  // set by the queue before start(); guarded by finishMutex_
};
using OperationPtr = std::shared_ptr<Operation>;

// An operation made of a function.
class BlockOperation : public Operation {
public:
    explicit BlockOperation(std::function<void()> block) : block_(std::move(block)) {}
    void main() override {
        if (block_) block_();
    }

private:
    std::function<void()> block_;
};

class OperationQueue {
public:
    // The default maximum: as many operations at once as the machine has cores (at least two).
    static constexpr int kDefaultMaxConcurrentOperationCount = -1;

    explicit OperationQueue(std::string name = {});
    // Waits for every queued operation to finish (cancel them first to make that quick), unless the queue was
    // abandoned: then it returns at once and the operations finish on the queue's threads, which end by themselves.
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    const std::string& name() const { return name_; }

    // A count below 1 other than kDefaultMaxConcurrentOperationCount throws std::invalid_argument.
    void setMaxConcurrentOperationCount(int count);
    int maxConcurrentOperationCount() const;

    // Queues the operation (an asynchronous one may be begun before this returns, see Operation). An operation already
    // added to a queue, or already started, throws std::logic_error.
    void addOperation(OperationPtr operation);
    // Queues a BlockOperation running `block`, and returns it.
    OperationPtr addOperation(std::function<void()> block);

    // Cancels every operation in the queue, waiting or running.
    void cancelAllOperations();
    // Blocks until every operation added so far has finished (never call it from one of the queue's operations).
    void waitUntilAllOperationsAreFinished();
    // The same, for at most `maxSeconds` of real time; answers whether every operation finished.
    bool waitUntilAllOperationsAreFinished(double maxSeconds);
    // Makes the destructor leave the operations still queued or running to finish by themselves instead of waiting
    // for them (for queues of network work that a bounded wait could not empty).
    void abandonOperations();
    // Operations added and not yet finished.
    std::size_t operationCount() const;

private:
    struct Shared;
    std::string name_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace platform
