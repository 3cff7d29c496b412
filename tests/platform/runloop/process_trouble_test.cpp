// The process's own trouble in the threads and queues: a thread the system cannot start is an error for whoever
// wanted it, never an exception that ends the process; work that nobody waits for and that cannot run for want of a
// thread or of memory is recorded as lost (platform/core/lost_work.h), and the queues go on with the next.

#include "platform/core/log.h"
#include "platform/core/lost_work.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/dispatch.h"
#include "platform/runloop/operation_queue.h"
#include "platform/runloop/thread.h"
#include "tests/support/fresh_process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <future>
#include <mutex>
#include <new>
#include <thread>

using namespace platform;

namespace {

class ProcessTroubleTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock = VirtualClock::installNew();
        forgetLostWorkForTesting();
    }
    void TearDown() override {
        forgetLostWorkForTesting();
        refuseThreadStartsForTesting("trouble", 0);
    }
    std::string lostMessage() const {
        std::optional<Error> lost = lostWork();
        return lost ? lost->message : "(nothing lost)";
    }
    std::shared_ptr<VirtualClock> clock;
    LogCapture log;
};

TEST_F(ProcessTroubleTest, AThreadThatCannotStartIsAnErrorAndCanBeStartedLater) {
    refuseThreadStartsForTesting("trouble", 1);
    Thread thread("trouble");
    Status refused = thread.start();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().domain, kProcessErrorDomain);
    EXPECT_EQ(refused.error().code, EAGAIN);
    EXPECT_EQ(refused.error().message, "cannot start the thread \"trouble\": Resource temporarily unavailable");
    EXPECT_EQ(log.messages("thread"), std::vector<std::string>{refused.error().message});
    EXPECT_FALSE(thread.isRunning());
    EXPECT_THROW(thread.post([] {}), std::logic_error);
    EXPECT_FALSE(lostWork());  // the caller heard it: nothing was lost

    ASSERT_TRUE(thread.start().ok());
    // A task that runs out of memory is lost, and recorded; the loop goes on with the next task.
    std::promise<bool> next;
    thread.post([] { throw std::bad_alloc(); });
    thread.post([&] { next.set_value(true); });
    EXPECT_TRUE(next.get_future().get());
    EXPECT_EQ(lostMessage(), "a task of the thread \"trouble\": out of memory (std::bad_alloc)");
    thread.stop();
}

TEST_F(ProcessTroubleTest, ASerialQueueWithoutAWorkerLosesItsBlockAndRunsTheNextOnceOneStarts) {
    auto queue = DispatchQueue::createSerial("trouble");
    const std::size_t before = DispatchQueue::backgroundBlocksInFlight();
    refuseThreadStartsForTesting("trouble", 1);
    bool ran = false;
    queue->async([&] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_EQ(lostMessage(), "a block of the queue \"trouble\" not run: cannot start the thread \"trouble\": "
                             "Resource temporarily unavailable");
    EXPECT_EQ(DispatchQueue::backgroundBlocksInFlight(), before);  // nothing left for a settle to wait for
    // sync() runs its task on the calling thread, without the worker.
    queue->sync([&] { ran = true; });
    EXPECT_TRUE(ran);

    // The next block starts the worker; a block that runs out of memory is lost and the queue goes on.
    forgetLostWorkForTesting();
    std::atomic<int> runs{0};
    queue->async([] { throw std::bad_alloc(); });
    queue->async([&] { ++runs; });
    queue->sync([] {});
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(lostMessage(), "a block of the queue \"trouble\": out of memory (std::bad_alloc)");
}

// An asynchronous operation that records where it began, and ends when the test says.
class Transfer : public Operation {
public:
    bool isAsynchronous() const override { return true; }
    void beginAsynchronous() override {
        std::lock_guard lock(mutex);
        begunOn = std::this_thread::get_id();
        begun = true;
    }
    void end() { finishAsynchronous(); }
    bool hasBegun() {
        std::lock_guard lock(mutex);
        return begun;
    }
    std::mutex mutex;
    bool begun = false;
    std::thread::id begunOn;
};

// A queue that can have no thread: asynchronous operations begin on the thread that adds them or frees a slot, within
// the limit; an operation that needs a queue thread is cancelled and finished without running.
TEST_F(ProcessTroubleTest, AQueueWithoutThreadsBeginsTransfersWhereASlotFreesAndCancelsTheRest) {
    OperationQueue queue("trouble");
    queue.setMaxConcurrentOperationCount(1);
    refuseThreadStartsForTesting("trouble", 100);
    auto first = std::make_shared<Transfer>();
    auto second = std::make_shared<Transfer>();
    bool ran = false;
    auto block = std::make_shared<BlockOperation>([&] { ran = true; });
    queue.addOperation(first);   // a slot is free: begun here
    queue.addOperation(second);  // waits for the slot, no thread can take it
    queue.addOperation(block);   // needs a thread: cancelled, finished unrun
    EXPECT_TRUE(first->hasBegun());
    EXPECT_FALSE(second->hasBegun());
    EXPECT_TRUE(block->isCancelled());
    EXPECT_TRUE(block->isFinished());
    EXPECT_FALSE(ran);
    std::thread freeing([&] { first->end(); });  // the thread that frees the slot begins the next one
    const std::thread::id freeingId = freeing.get_id();
    freeing.join();
    ASSERT_TRUE(second->hasBegun());
    EXPECT_EQ(second->begunOn, freeingId);
    second->end();
    EXPECT_TRUE(queue.waitUntilAllOperationsAreFinished(10));
    EXPECT_FALSE(lostWork());

    // With threads again, an operation that runs out of memory on one of them is lost, and finished.
    refuseThreadStartsForTesting("trouble", 0);
    queue.addOperation([] { throw std::bad_alloc(); });
    EXPECT_TRUE(queue.waitUntilAllOperationsAreFinished(10));
    EXPECT_EQ(lostMessage(), "an operation of the queue \"trouble\": out of memory (std::bad_alloc)");
}

// The global queue and the timer service are the process's: their first thread is refused in a process of its own.
// Without any thread the global queue's blocks cannot run and are lost; without its thread the timer service's
// firings are still delivered when the virtual clock moves.
TEST_F(ProcessTroubleTest, WithoutTheirFirstThreadsGlobalBlocksAreLostAndTimersStillFire) {
    if (!testsupport::inAFreshProcess()) return;
    refuseThreadStartsForTesting("global", 1);
    refuseThreadStartsForTesting("dispatch-timers", 100);
    bool ran = false;
    DispatchQueue::global()->async([&] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_EQ(lostMessage(), "a block of the queue \"global\" not run: cannot start the thread \"global\": "
                             "Resource temporarily unavailable");
    EXPECT_EQ(DispatchQueue::backgroundBlocksInFlight(), 0u);

    auto queue = DispatchQueue::createSerial("timed");
    std::atomic<bool> fired{false};
    queue->after(0.5, [&] { fired = true; });
    clock->advance(1);
    queue->sync([] {});
    EXPECT_TRUE(fired.load());
    refuseThreadStartsForTesting("dispatch-timers", 0);
}

}  // namespace
