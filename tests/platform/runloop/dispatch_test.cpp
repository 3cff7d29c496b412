#include "platform/runloop/dispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"

using namespace platform;

namespace {

class DispatchTest : public ::testing::Test {
protected:
    void SetUp() override { clock = VirtualClock::installNew(); }
    std::shared_ptr<VirtualClock> clock;
};

TEST_F(DispatchTest, SerialQueueRunsTasksInOrderOnItsOwnThread) {
    auto queue = DispatchQueue::createSerial("com.example.work");
    EXPECT_EQ(queue->label(), "com.example.work");
    EXPECT_EQ(queue->kind(), DispatchQueue::Kind::Serial);
    std::vector<int> order;  // touched only on the queue
    std::thread::id ranOn;
    std::string currentLabel;
    for (int i = 0; i < 100; ++i) queue->async([&, i] { order.push_back(i); });
    queue->async([&] {
        ranOn = std::this_thread::get_id();
        currentLabel = DispatchQueue::current()->label();
    });
    queue->sync([] {});  // flush
    std::vector<int> expected(100);
    for (int i = 0; i < 100; ++i) expected[i] = i;
    EXPECT_EQ(order, expected);
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_EQ(currentLabel, "com.example.work");
}

TEST_F(DispatchTest, SyncOntoTheCurrentSerialQueueRunsInline) {
    auto queue = DispatchQueue::createSerial("inline");
    std::vector<std::string> steps;
    std::promise<void> done;
    queue->async([&] {
        steps.push_back("task");
        // From inside one of the queue's own tasks: would deadlock if it waited for the queue.
        queue->sync([&] {
            steps.push_back("nested sync");
            queue->sync([&] { steps.push_back("deeper"); });
        });
        steps.push_back("after");
        done.set_value();
    });
    done.get_future().get();
    EXPECT_EQ(steps, (std::vector<std::string>{"task", "nested sync", "deeper", "after"}));

    // A sync that went through another queue and back still finds the first one held by this thread.
    auto other = DispatchQueue::createSerial("other");
    bool reached = false;
    queue->sync([&] { other->sync([&] { queue->sync([&] { reached = true; }); }); });
    EXPECT_TRUE(reached);
}

TEST_F(DispatchTest, SyncWaitsForEarlierTasksRunsOnTheCallerAndHoldsTheQueue) {
    auto queue = DispatchQueue::createSerial("fifo");
    std::atomic<bool> gateOpen{false};
    std::promise<void> blockerStarted;
    std::vector<int> order;
    queue->async([&] {
        blockerStarted.set_value();
        while (!gateOpen.load()) std::this_thread::yield();
        order.push_back(1);
    });
    blockerStarted.get_future().get();
    std::thread opener([&] { gateOpen = true; });
    std::thread::id syncRanOn;
    queue->sync([&] {
        order.push_back(2);
        syncRanOn = std::this_thread::get_id();
        EXPECT_EQ(DispatchQueue::current(), queue);
    });
    opener.join();
    queue->async([&] { order.push_back(3); });
    queue->sync([] {});
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(syncRanOn, std::this_thread::get_id());
    EXPECT_THROW(queue->sync([] { throw std::runtime_error("task failed"); }), std::runtime_error);
    // The queue is released after the exception.
    bool ran = false;
    queue->sync([&] { ran = true; });
    EXPECT_TRUE(ran);
}

// Four threads queue tasks at once, with async() and with sync() (which runs the task on the calling thread while it
// holds the queue). Every task counts itself in, and stays in until another task comes in beside it (two at once:
// both see it at that moment) or 1 ms of real time has passed, so that every other producer has queued behind it, or
// would have come in had the queue let it. A loaded machine only makes the run slower; it cannot make it pass or fail.
TEST_F(DispatchTest, SerialQueueNeverRunsTwoTasksAtOnce) {
    auto queue = DispatchQueue::createSerial("exclusive");
    std::mutex mutex;
    std::condition_variable changed;
    int inside = 0;  // under `mutex`
    int peak = 0;
    int ran = 0;
    auto task = [&] {
        std::unique_lock lock(mutex);
        peak = std::max(peak, ++inside);
        ++ran;
        changed.notify_all();
        changed.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(1),
                           [&] { return inside > 1; });
        --inside;
    };
    constexpr int kProducers = 4, kTasksEach = 25;
    std::latch start(kProducers);
    std::vector<std::thread> producers;
    for (int t = 0; t < kProducers; ++t)
        producers.emplace_back([&] {
            start.arrive_and_wait();
            for (int i = 0; i < kTasksEach; ++i) {
                if (i % 5 == 0) {
                    queue->sync(task);
                } else {
                    queue->async(task);
                }
            }
        });
    for (auto& p : producers) p.join();
    queue->sync([] {});
    std::lock_guard lock(mutex);
    EXPECT_EQ(ran, kProducers * kTasksEach);
    EXPECT_EQ(peak, 1);
}

TEST_F(DispatchTest, MainQueueTasksRunOnTheMainRunLoop) {
    auto main = DispatchQueue::main();
    EXPECT_EQ(main->label(), "main");
    EXPECT_EQ(main->kind(), DispatchQueue::Kind::Main);
    EXPECT_EQ(DispatchQueue::current(), main);  // the test thread is the main thread
    bool ran = false;
    main->async([&] {
        ran = true;
        EXPECT_TRUE(RunLoop::isMainThread());
        EXPECT_EQ(DispatchQueue::current(), main);
    });
    EXPECT_FALSE(ran);
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(ran);
    // Sync onto the main queue from the main thread runs inline.
    int value = 0;
    main->sync([&] { value = 1; });
    EXPECT_EQ(value, 1);
}

TEST_F(DispatchTest, MainQueueSyncFromAWorkerRunsOnMain) {
    auto queue = DispatchQueue::createSerial("worker");
    std::thread::id ranOn;
    queue->async([&] {
        DispatchQueue::main()->sync([&] { ranOn = std::this_thread::get_id(); });
        DispatchQueue::main()->async([] { RunLoop::main().stop(); });
    });
    RunLoop::main().run();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(DispatchTest, GlobalQueueRunsTasksConcurrently) {
    auto global = DispatchQueue::global();
    EXPECT_EQ(global->kind(), DispatchQueue::Kind::Concurrent);
    EXPECT_EQ(global, DispatchQueue::global());
    // Two tasks that each wait for the other can only finish when they run at the same time.
    std::latch bothRunning(2);
    std::latch finished(2);
    std::atomic<int> onGlobal{0};
    for (int i = 0; i < 2; ++i)
        global->async([&] {
            bothRunning.arrive_and_wait();
            if (DispatchQueue::current() == DispatchQueue::global()) ++onGlobal;
            finished.count_down();
        });
    finished.wait();
    EXPECT_EQ(onGlobal.load(), 2);
    // Sync onto the concurrent queue runs on the caller.
    std::thread::id ranOn;
    global->sync([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(DispatchTest, QueueSpecificMarksTheQueueCodeRunsOn) {
    static const char key = 0;
    auto queue = DispatchQueue::createSerial("marked");
    int marker = 7;
    queue->setSpecific(&key, &marker);
    EXPECT_EQ(queue->specific(&key), &marker);
    EXPECT_EQ(DispatchQueue::currentSpecific(&key), nullptr);  // the main thread is not on the queue
    void* seen = nullptr;
    queue->sync([&] { seen = DispatchQueue::currentSpecific(&key); });
    EXPECT_EQ(seen, &marker);
    // The pattern the marker exists for: run inline when already on the queue, else sync.
    auto runOnQueue = [&](const std::function<void()>& block) {
        if (DispatchQueue::currentSpecific(&key) == &marker) {
            block();
        } else {
            queue->sync(block);
        }
    };
    int ran = 0;
    queue->sync([&] { runOnQueue([&] { ++ran; }); });
    runOnQueue([&] { ++ran; });
    EXPECT_EQ(ran, 2);
    queue->setSpecific(&key, nullptr);
    EXPECT_EQ(queue->specific(&key), nullptr);
}

TEST_F(DispatchTest, AfterDeliversWhenTheVirtualClockPassesTheDelay) {
    // Work for another queue runs there asynchronously: the test flushes the queue with a sync to observe it.
    auto queue = DispatchQueue::createSerial("later");
    std::vector<std::string> ran;  // touched on the queue; read after a flushing sync
    queue->after(2, [&] { ran.push_back("two"); });
    queue->after(1, [&] { ran.push_back("one"); });
    queue->after(-1, [&] { ran.push_back("now"); });  // due at once
    clock->advance(0);
    queue->sync([] {});
    EXPECT_EQ(ran, (std::vector<std::string>{"now"}));
    clock->advance(0.5);
    queue->sync([] {});
    EXPECT_EQ(ran.size(), 1u);
    clock->advance(1);
    queue->sync([] {});
    EXPECT_EQ(ran, (std::vector<std::string>{"now", "one"}));
    clock->advance(10);
    queue->sync([] {});
    EXPECT_EQ(ran, (std::vector<std::string>{"now", "one", "two"}));
    EXPECT_THROW(queue->after(NAN, [] {}), std::invalid_argument);
}

TEST_F(DispatchTest, AfterOnTheMainQueueRunsWithinAdvance) {
    std::vector<double> ranAt;
    DispatchQueue::main()->after(0.25, [&] { ranAt.push_back(Clock::current()); });
    RunLoop::main().addTimer(0.5, [&](Timer&) { ranAt.push_back(-Clock::current()); });
    clock->advance(1);
    EXPECT_EQ(ranAt, (std::vector<double>{0.25, -0.5}));  // in fire-date order, each at its own time
}

TEST_F(DispatchTest, TimerSourceFiresOnItsQueueWhenTheVirtualClockPassesIt) {
    auto queue = DispatchQueue::createSerial("ticks");
    auto source = DispatchTimerSource::create(queue);
    int fired = 0;  // touched on the queue; read after a flushing sync
    bool onQueue = true;
    source->setEventHandler([&] {
        ++fired;
        onQueue = onQueue && DispatchQueue::current() == queue;
    });
    source->setTimer(1, 1);
    clock->advance(5);  // suspended: nothing fires
    queue->sync([] {});
    EXPECT_EQ(fired, 0);
    source->setTimer(1, 1);  // first firing at 6
    source->resume();
    clock->advance(0.9);
    queue->sync([] {});
    EXPECT_EQ(fired, 0);
    clock->advance(0.1);
    queue->sync([] {});
    EXPECT_EQ(fired, 1);
    clock->advance(2.5);  // to 8.5: fires at 7 and 8
    queue->sync([] {});
    EXPECT_EQ(fired, 3);
    EXPECT_TRUE(onQueue);
    source->cancel();
    EXPECT_TRUE(source->isCancelled());
    clock->advance(5);
    queue->sync([] {});
    EXPECT_EQ(fired, 3);
}

TEST_F(DispatchTest, TimerSourceOneShotRescheduleAndCancelFromItsHandler) {
    auto main = DispatchQueue::main();
    int oneShot = 0;
    auto once = DispatchTimerSource::create(main);
    once->setEventHandler([&] { ++oneShot; });
    once->setTimer(1, 0);
    once->resume();
    once->resume();  // no effect
    clock->advance(10);
    EXPECT_EQ(oneShot, 1);

    // Setting the timer again replaces the schedule.
    int moved = 0;
    auto later = DispatchTimerSource::create(main);
    later->setEventHandler([&] { ++moved; });
    later->setTimer(1, 0);
    later->resume();
    later->setTimer(3, 0);
    clock->advance(2);
    EXPECT_EQ(moved, 0);
    clock->advance(1);
    EXPECT_EQ(moved, 1);

    // Cancelled from inside its handler: stops.
    int ticks = 0;
    auto ticker = DispatchTimerSource::create(main);
    ticker->setEventHandler([&] {
        if (++ticks == 2) ticker->cancel();
    });
    ticker->setTimer(0.5, 0.5);
    ticker->resume();
    clock->advance(5);
    EXPECT_EQ(ticks, 2);

    // Dropping the last reference cancels.
    int dropped = 0;
    auto gone = DispatchTimerSource::create(main);
    gone->setEventHandler([&] { ++dropped; });
    gone->setTimer(1, 1);
    gone->resume();
    gone.reset();
    clock->advance(5);
    EXPECT_EQ(dropped, 0);

    EXPECT_THROW(DispatchTimerSource::create(nullptr), std::invalid_argument);
    EXPECT_THROW(ticker->setTimer(1, -1), std::invalid_argument);
    EXPECT_THROW(ticker->setTimer(NAN, 1), std::invalid_argument);
}

TEST_F(DispatchTest, RunOnceRunsExactlyOnceAcrossThreads) {
    OnceFlag flag;
    std::atomic<int> runs{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([&] { runOnce(flag, [&] { ++runs; }); });
    for (auto& t : threads) t.join();
    runOnce(flag, [&] { ++runs; });
    EXPECT_EQ(runs.load(), 1);
}

TEST_F(DispatchTest, ReleasedSerialQueueStillRunsWhatWasQueued) {
    std::promise<int> result;
    {
        auto queue = DispatchQueue::createSerial("short-lived");
        queue->async([&] { result.set_value(5); });
    }
    EXPECT_EQ(result.get_future().get(), 5);
}

// The real clock, kept short: a delayed task on a serial queue arrives through the timer service's own thread.
TEST(RealClockDispatch, AfterTenMillisecondsArrives) {
    Clock::install(nullptr);
    RunLoop::resetMainForTesting();
    auto queue = DispatchQueue::createSerial("real");
    const double start = Clock::current();
    std::promise<double> ranAt;
    queue->after(0.01, [&] { ranAt.set_value(Clock::current()); });
    auto future = ranAt.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_GE(future.get() - start, 0.01);
}

}  // namespace
