#include "platform/runloop/operation_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <semaphore>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace platform;

namespace {

// Operations that block until the test lets them go, counting how many run at once.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    int inside = 0;
    int peak = 0;
    int started = 0;
    int exited = 0;
    int released = 0;  // how many operations may leave

    void enter() {
        std::unique_lock lock(mutex);
        const int ticket = started++;
        peak = std::max(peak, ++inside);
        changed.notify_all();
        changed.wait(lock, [&] { return ticket < released; });
        --inside;
        ++exited;
        changed.notify_all();
    }
    // Waits until `count` operations are inside after `exits` have left.
    void waitUntilInside(int count, int exits = 0) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return inside == count && exited == exits; });
    }
    void release(int count = 1) {
        std::lock_guard lock(mutex);
        released += count;
        changed.notify_all();
    }
};

TEST(OperationQueue, MaximumOfTwoNeverRunsThreeAtOnce) {
    OperationQueue queue("limited");
    queue.setMaxConcurrentOperationCount(2);
    EXPECT_EQ(queue.maxConcurrentOperationCount(), 2);
    Gate gate;
    constexpr int kOperations = 7;
    for (int i = 0; i < kOperations; ++i) queue.addOperation([&] { gate.enter(); });
    gate.waitUntilInside(2);
    EXPECT_EQ(queue.operationCount(), static_cast<std::size_t>(kOperations));
    // Release the operations one at a time: each time, the queue refills to two running, never more.
    for (int exits = 0; exits < kOperations; ++exits) {
        gate.waitUntilInside(std::min(kOperations - exits, 2), exits);
        gate.release();
    }
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(gate.peak, 2);
    EXPECT_EQ(gate.started, kOperations);
    EXPECT_EQ(queue.operationCount(), 0u);
}

TEST(OperationQueue, UnlimitedQueueRunsManyAtOnceAndOneRunsInOrder) {
    OperationQueue wide;
    EXPECT_EQ(wide.maxConcurrentOperationCount(), OperationQueue::kDefaultMaxConcurrentOperationCount);
    Gate gate;
    wide.addOperation([&] { gate.enter(); });
    wide.addOperation([&] { gate.enter(); });
    gate.waitUntilInside(2);  // at least two at once by default
    gate.release(2);
    wide.waitUntilAllOperationsAreFinished();

    OperationQueue serial;
    serial.setMaxConcurrentOperationCount(1);
    std::vector<int> order;
    for (int i = 0; i < 50; ++i) serial.addOperation([&, i] { order.push_back(i); });
    serial.waitUntilAllOperationsAreFinished();
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
}

// A subclass with its own main() and cancel().
class CountingOperation : public Operation {
public:
    explicit CountingOperation(Gate* gate = nullptr) : gate_(gate) {}
    void main() override {
        ran = true;
        if (gate_) gate_->enter();
        sawCancelInside = isCancelled();
    }
    void cancel() override {
        ++cancelCalls;
        Operation::cancel();
    }
    std::atomic<bool> ran{false};
    std::atomic<bool> sawCancelInside{false};
    std::atomic<int> cancelCalls{0};

private:
    Gate* gate_;
};

TEST(OperationQueue, CancelAllStopsPendingOperations) {
    OperationQueue queue("cancelled");
    queue.setMaxConcurrentOperationCount(1);
    Gate gate;
    auto running = std::make_shared<CountingOperation>(&gate);
    queue.addOperation(running);
    gate.waitUntilInside(1);
    std::vector<std::shared_ptr<CountingOperation>> pending;
    for (int i = 0; i < 5; ++i) {
        pending.push_back(std::make_shared<CountingOperation>());
        queue.addOperation(pending.back());
    }
    EXPECT_EQ(queue.operationCount(), 6u);
    EXPECT_TRUE(running->isExecuting());
    queue.cancelAllOperations();
    gate.release();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(queue.operationCount(), 0u);
    // The running one was told (and saw it); the pending ones never ran.
    EXPECT_TRUE(running->ran);
    EXPECT_TRUE(running->sawCancelInside);
    EXPECT_TRUE(running->isFinished());
    for (auto& op : pending) {
        EXPECT_FALSE(op->ran);
        EXPECT_EQ(op->cancelCalls, 1);
        EXPECT_TRUE(op->isCancelled());
        EXPECT_TRUE(op->isFinished());
    }
    // The queue keeps working after a cancel-all.
    auto after = std::make_shared<CountingOperation>();
    queue.addOperation(after);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(after->ran);
    EXPECT_FALSE(after->isCancelled());
}

TEST(OperationQueue, MisuseIsRejected) {
    OperationQueue queue;
    EXPECT_THROW(queue.setMaxConcurrentOperationCount(0), std::invalid_argument);
    EXPECT_THROW(queue.setMaxConcurrentOperationCount(-2), std::invalid_argument);
    EXPECT_THROW(queue.addOperation(OperationPtr{}), std::invalid_argument);
    auto op = std::make_shared<CountingOperation>();
    queue.addOperation(op);
    EXPECT_THROW(queue.addOperation(op), std::logic_error);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_THROW(op->start(), std::logic_error);
    auto started = std::make_shared<CountingOperation>();
    started->start();  // an operation also runs without a queue
    EXPECT_TRUE(started->ran);
    EXPECT_THROW(queue.addOperation(started), std::logic_error);
    auto cancelled = std::make_shared<CountingOperation>();
    cancelled->cancel();
    cancelled->start();
    EXPECT_FALSE(cancelled->ran);
    EXPECT_TRUE(cancelled->isFinished());
}

TEST(OperationQueue, DestroyingTheQueueWaitsForItsOperations) {
    std::atomic<int> ran{0};
    {
        OperationQueue queue;
        queue.setMaxConcurrentOperationCount(2);
        for (int i = 0; i < 20; ++i) queue.addOperation([&] { ++ran; });
    }
    EXPECT_EQ(ran.load(), 20);
}

TEST(OperationQueue, ABoundedWaitAndAnAbandonedQueueLetTheCallerGoWhileAnOperationHangs) {
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
        std::atomic<bool> done{false};
    };
    auto gate = std::make_shared<Gate>();
    const auto start = std::chrono::steady_clock::now();
    {
        OperationQueue queue;
        queue.addOperation([gate] {
            std::unique_lock lock(gate->mutex);
            gate->opened.wait(lock, [&] { return gate->open; });
            gate->done.store(true);
        });
        EXPECT_FALSE(queue.waitUntilAllOperationsAreFinished(0.2));
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
        queue.abandonOperations();
    }  // returns with the operation still hanging
    // The queue went while its operation still hangs (it ends only when the gate opens below): a wait for it would
    // never have returned. That, not a time, shows the caller was let go.
    EXPECT_FALSE(gate->done.load());
    {
        std::lock_guard lock(gate->mutex);
        gate->open = true;
    }
    gate->opened.notify_all();
    // The abandoned operation finishes on its own thread.
    while (!gate->done.load()) std::this_thread::yield();

    OperationQueue quick;
    quick.addOperation([] {});
    EXPECT_TRUE(quick.waitUntilAllOperationsAreFinished(10));
}

// An asynchronous operation whose work ends when the test says so.
class PendingOperation : public Operation {
public:
    bool isAsynchronous() const override { return true; }
    void beginAsynchronous() override {
        std::lock_guard lock(mutex);
        begun = true;
        begunOn = std::this_thread::get_id();
        beganCancelled = isCancelled();
        changed.notify_all();
    }
    void end() { finishAsynchronous(); }
    bool waitBegun() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return begun; });
    }
    bool hasBegun() {
        std::lock_guard lock(mutex);
        return begun;
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool begun = false;
    bool beganCancelled = false;
    std::thread::id begunOn;
};

TEST(OperationQueue, AsynchronousOperationsHoldTheirSlotUntilTheyFinishWithoutAThreadEach) {
    OperationQueue queue("async");
    queue.setMaxConcurrentOperationCount(2);
    std::vector<std::shared_ptr<PendingOperation>> ops;
    for (int i = 0; i < 5; ++i) {
        ops.push_back(std::make_shared<PendingOperation>());
        queue.addOperation(ops.back());
    }
    // The first two found a slot free and nothing waiting: the adding thread began them.
    ASSERT_TRUE(ops[0]->hasBegun());
    ASSERT_TRUE(ops[1]->hasBegun());
    EXPECT_EQ(ops[0]->begunOn, std::this_thread::get_id());
    // begin returned at once, yet the third waits: both slots are taken by work in flight.
    EXPECT_TRUE(ops[0]->isExecuting());
    EXPECT_FALSE(ops[2]->hasBegun());
    EXPECT_EQ(queue.operationCount(), 5u);

    ops[3]->cancel();  // cancelled while waiting: still begun, so it can wind down
    ops[1]->end();
    ops[1]->end();     // a second finish changes nothing
    EXPECT_TRUE(ops[1]->isFinished());
    ASSERT_TRUE(ops[2]->waitBegun());
    EXPECT_NE(ops[2]->begunOn, std::this_thread::get_id());  // it waited: a thread of the queue began it
    ops[0]->end();
    ASSERT_TRUE(ops[3]->waitBegun());
    EXPECT_TRUE(ops[3]->beganCancelled);
    for (auto& op : ops) {
        ASSERT_TRUE(op->waitBegun());
        op->end();
    }
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(queue.operationCount(), 0u);
}

}  // namespace
