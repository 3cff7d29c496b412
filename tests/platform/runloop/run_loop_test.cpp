/*
 * Drives the main run loop with posted tasks, timers, delayed performs and stops, and checks what
 * ran, in which order and at what clock time. All tests but the last use a virtual clock: they add
 * work, move time with advance and compare the record, so no real time has to pass. Where a worker
 * feeds the loop, the main thread usually blocks in run until a stop arrives, then joins the
 * worker before reading results. The tests share one main loop, which a reset empties of tasks,
 * timers, performs and a pending stop.
 */
#include "platform/runloop/run_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/runloop/clock.h"

using namespace platform;

namespace {

class RunLoopTest : public ::testing::Test {
protected:
    // Starting at 100 rather than 0 keeps dates and delays apart: a delay of 1.5 must show up as
    // the date 101.5.
    void SetUp() override { clock = VirtualClock::installNew(100); }
    std::shared_ptr<VirtualClock> clock;
    RunLoop& loop = RunLoop::main();
};

TEST_F(RunLoopTest, PostedTasksRunInOrderOnTheMainThread) {
    std::vector<int> order;
    loop.post([&] { order.push_back(1); });
    loop.post([&] {
        order.push_back(2);
        // Task 3 is already queued when task 2 runs, so this one lands behind it and the order is
        // 1, 2, 3, 4.
        loop.post([&] { order.push_back(4); });  // posted while running: still runs in this pass
    });
    loop.post([&] { order.push_back(3); });
    EXPECT_TRUE(loop.hasPendingTasks());
    EXPECT_EQ(loop.runUntilIdle(), 4u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_FALSE(loop.hasPendingTasks());
    EXPECT_TRUE(RunLoop::isMainThread());
    EXPECT_EQ(RunLoop::current(), &loop);
}

TEST_F(RunLoopTest, WorkFromOtherThreadsWaitsUntilTheLoopsOwnTasksAndDueTimersHaveRun) {
    // What another thread posts (a load's event, a background block's result) arrives at a moment that depends on the
    // threads' timing; whenever that is, it never goes before the work the loop has ready of its own.
    std::vector<std::string> order;
    loop.addTimer(0, [&](Timer&) { order.push_back("timer due now"); });
    loop.addTimer(1, [&](Timer&) { order.push_back("timer in 1 s"); });
    // Joining here puts the foreign tasks in the loop before "own" is posted, so the expected
    // order cannot come from arrival time alone.
    std::thread([&] {
        loop.post([&] {
            order.push_back("from another thread");
            loop.post([&] { order.push_back("posted by it"); });
        });
        loop.post([&] { order.push_back("from another thread, second"); });
    }).join();
    loop.post([&] { order.push_back("own"); });
    EXPECT_TRUE(loop.hasPendingTasks());
    // Four posted tasks and the one due timer make 5. The clock stays at 100, so the timer for 101
    // is not run.
    EXPECT_EQ(loop.runUntilIdle(), 5u);
    // "posted by it" overtakes the second foreign task because it is posted on the loop's own
    // thread and so counts as the loop's own work.
    EXPECT_EQ(order, (std::vector<std::string>{"own", "timer due now", "from another thread", "posted by it",
                                               "from another thread, second"}));
    // The timer for 101 is still scheduled; a timer that is not yet due does not count as a
    // pending task.
    EXPECT_FALSE(loop.hasPendingTasks());
}

TEST_F(RunLoopTest, VirtualClockStartsWhereToldAndOnlyMovesOnAdvance) {
    EXPECT_EQ(Clock::current(), 100);
    EXPECT_EQ(&Clock::the(), clock.get());
    clock->advance(2.5);
    EXPECT_EQ(Clock::current(), 102.5);
    clock->advance(0);
    EXPECT_EQ(Clock::current(), 102.5);
    EXPECT_THROW(clock->advance(-1), std::invalid_argument);
    // NaN needs its own rejection, since a plain "less than zero" test is false for it. A refused
    // advance leaves the time as it was.
    EXPECT_THROW(clock->advance(NAN), std::invalid_argument);
    EXPECT_EQ(Clock::current(), 102.5);
}

TEST_F(RunLoopTest, OneShotTimerFiresAtItsDateWithTheClockSetToIt) {
    std::vector<double> firedAt;
    auto timer = loop.addTimer(1.5, [&](Timer& t) {
        firedAt.push_back(Clock::current());
        EXPECT_TRUE(t.isValid());  // valid during its own callback
    });
    EXPECT_EQ(timer->fireDate(), 101.5);
    EXPECT_EQ(timer->interval(), 0);
    EXPECT_EQ(loop.nextTimerDate(), 101.5);
    // The clock is still at 100, so running the loop must not fire a timer dated 101.5.
    loop.runUntilIdle();
    clock->advance(1.4);
    EXPECT_TRUE(firedAt.empty());
    // Time goes from 101.4 to 104.4, but the clock stands at 101.5 while the callback runs, which
    // is the value it records.
    clock->advance(3);
    EXPECT_EQ(firedAt, (std::vector<double>{101.5}));
    EXPECT_DOUBLE_EQ(Clock::current(), 104.4);
    EXPECT_FALSE(timer->isValid());
    // Infinity is the answer when no timer is scheduled.
    EXPECT_TRUE(std::isinf(loop.nextTimerDate()));
}

TEST_F(RunLoopTest, RepeatingOneSecondTimerFiresFiveTimesOverFiveSeconds) {
    std::vector<double> firedAt;
    // The last argument is the repeat interval; the first one only sets the first date, 101.
    auto timer = loop.addTimer(1, [&](Timer&) { firedAt.push_back(Clock::current()); }, 1);
    // The end of an advance is included: the fifth firing is due at exactly 105 and still belongs
    // to this call.
    clock->advance(5);
    EXPECT_EQ(firedAt, (std::vector<double>{101, 102, 103, 104, 105}));
    EXPECT_TRUE(timer->isValid());
    EXPECT_EQ(timer->fireDate(), 106);
    timer->invalidate();
    clock->advance(5);
    EXPECT_EQ(firedAt.size(), 5u);
}

TEST_F(RunLoopTest, TimerInvalidatedInsideItsCallbackStops) {
    int fired = 0;
    // Fires at 100.5, 101 and 101.5, then stops itself; left valid, it would go on firing up to
    // 110.
    loop.addTimer(0.5, [&](Timer& t) {
        if (++fired == 3) t.invalidate();
    }, 0.5);
    clock->advance(10);
    EXPECT_EQ(fired, 3);
    EXPECT_TRUE(std::isinf(loop.nextTimerDate()));
}

TEST_F(RunLoopTest, TimersFireInDateOrderAndTiesInScheduleOrder) {
    std::vector<std::string> order;
    loop.addTimer(2, [&](Timer&) { order.push_back("b@2"); });
    loop.addTimer(1, [&](Timer&) {
        order.push_back("a@1");
        // A timer made while firing falls in the same advance when due before its end.
        loop.addTimer(0.5, [&](Timer&) { order.push_back("c@1.5"); });
    });
    loop.addTimer(2, [&](Timer&) { order.push_back("d@2"); });
    loop.addTimer(0, [&](Timer&) { order.push_back("now"); });
    clock->advance(2);
    // The dates are 100, 101, 101.5, 102 and 102. Only the last two tie, and there "b" was added
    // before "d".
    EXPECT_EQ(order, (std::vector<std::string>{"now", "a@1", "c@1.5", "b@2", "d@2"}));
}

TEST_F(RunLoopTest, FireRunsAOneShotTimerNowAndInvalidatesIt) {
    int fired = 0;
    auto oneShot = loop.addTimer(10, [&](Timer&) { ++fired; });
    oneShot->fire();
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(oneShot->isValid());
    oneShot->fire();  // invalid: nothing
    auto repeating = loop.addTimer(10, [&](Timer&) { ++fired; }, 10);
    repeating->fire();
    EXPECT_TRUE(repeating->isValid());
    // Firing by hand does not move the schedule: the next date is still 110.
    EXPECT_EQ(repeating->fireDate(), 110);
    clock->advance(10);
    // One firing of the one-shot, one of the repeating timer by hand and one at 110. The one-shot
    // was also due at 110 but is no longer valid.
    EXPECT_EQ(fired, 3);
}

TEST_F(RunLoopTest, BadTimerArgumentsAreRejected) {
    EXPECT_THROW(loop.addTimer(NAN, [](Timer&) {}), std::invalid_argument);
    EXPECT_THROW(loop.addTimer(1, [](Timer&) {}, -1), std::invalid_argument);
    EXPECT_THROW(loop.addTimer(1, nullptr), std::invalid_argument);
    EXPECT_THROW(loop.performAfter(1, this, "x", nullptr), std::invalid_argument);
    // A rejected call must leave no timer behind.
    EXPECT_TRUE(std::isinf(loop.nextTimerDate()));
    // A negative delay means "now".
    int fired = 0;
    loop.addTimer(-5, [&](Timer&) { ++fired; });
    loop.runUntilIdle();
    EXPECT_EQ(fired, 1);
}

// Three delayed performs 0.1 s apart, each cancelling the one before, run exactly once, 0.3 s after the last.
TEST_F(RunLoopTest, DelayedPerformsCancellingThePreviousRunOnceAfterTheLast) {
    // Only the address of this variable matters: it identifies whose performs are to be cancelled.
    int target = 0;
    std::vector<double> ranAt;
    auto schedule = [&] {
        loop.cancelPerforms(&target, "refresh");
        loop.performAfter(0.3, &target, "refresh", [&] { ranAt.push_back(Clock::current()); });
    };
    schedule();
    clock->advance(0.1);
    schedule();
    clock->advance(0.1);
    schedule();
    const double last = Clock::current();
    // The last perform is due at 100.5 and this stops at 100.49. The first two were due at 100.3
    // and 100.4, so a failed cancel would show here.
    clock->advance(0.29);
    EXPECT_TRUE(ranAt.empty());
    clock->advance(1);
    ASSERT_EQ(ranAt.size(), 1u);
    // Repeated steps of 0.1 are not exact in binary, hence the tolerance.
    EXPECT_NEAR(ranAt[0], last + 0.3, 1e-9);
}

TEST_F(RunLoopTest, CancelPerformsMatchesTargetAndSelector) {
    int a = 0, b = 0;
    std::vector<std::string> ran;
    loop.performAfter(1, &a, "one", [&] { ran.push_back("a.one"); });
    loop.performAfter(1, &a, "two", [&] { ran.push_back("a.two"); });
    loop.performAfter(1, &b, "one", [&] { ran.push_back("b.one"); });
    loop.performAfter(1, &b, "two", [&] { ran.push_back("b.two"); });
    // Target and selector must both match, so "two" of a and "one" of b survive this call.
    loop.cancelPerforms(&a, "one");
    loop.cancelPerforms(&b);  // every selector of b
    clock->advance(1);
    EXPECT_EQ(ran, (std::vector<std::string>{"a.two"}));
}

TEST_F(RunLoopTest, RunEndsOnStopFromATask) {
    int ran = 0;
    loop.post([&] { ++ran; });
    loop.post([&] { loop.stop(); });
    loop.run();
    EXPECT_EQ(ran, 1);
    // A stop while not running ends the next run at once.
    loop.stop();
    // The stop made beforehand is kept until this call. Were it lost, run would wait here with
    // nobody left to end it.
    loop.run();
}

TEST_F(RunLoopTest, RunWaitsForTasksFromOtherThreads) {
    std::atomic<int> ran{0};
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) loop.post([&] { ++ran; });
        // Tasks from one thread keep their order, so the stop comes after the three increments.
        loop.post([&] { loop.stop(); });
    });
    loop.run();
    worker.join();
    EXPECT_EQ(ran.load(), 3);
}

TEST_F(RunLoopTest, RunWaitsForATimerMadeByAnotherThreadUntilAdvanced) {
    // The main loop waits; a worker schedules a timer on it and advances the clock (the hand-off path).
    std::atomic<bool> fired{false};
    std::thread worker([&] {
        loop.addTimer(2, [&](Timer&) {
            fired = true;
            loop.stop();
        });
        clock->advance(2);
    });
    loop.run();
    // The callback can end run while the worker is still inside advance; the join keeps the
    // captured locals alive until it is done.
    worker.join();
    EXPECT_TRUE(fired.load());
}

TEST_F(RunLoopTest, RunUntilIdleRefusesOtherThreads) {
    // The check sits inside the thread because an exception that escapes a thread's function
    // terminates the program.
    std::thread worker([&] { EXPECT_THROW(loop.runUntilIdle(), std::logic_error); });
    worker.join();
}

TEST_F(RunLoopTest, PerformOnMainAndWaitRunsInlineOnMain) {
    bool ran = false;
    // On the main thread the task is called directly. Queuing it and waiting would block the very
    // thread that has to run it.
    performOnMainAndWait([&] {
        ran = true;
        EXPECT_TRUE(RunLoop::isMainThread());
    });
    EXPECT_TRUE(ran);
    EXPECT_FALSE(loop.hasPendingTasks());
}

TEST_F(RunLoopTest, PerformOnMainAndWaitFromAWorkerRunsOnMainWhileMainRunsItsLoop) {
    std::thread::id ranOn;
    bool workerSawResult = false;
    std::thread worker([&] {
        EXPECT_FALSE(RunLoop::isMainThread());
        // A plain std::thread has no run loop of its own, so there is no current one.
        EXPECT_EQ(RunLoop::current(), nullptr);
        int value = 0;
        performOnMainAndWait([&] {
            ranOn = std::this_thread::get_id();
            value = 42;
        });
        workerSawResult = value == 42;  // the worker waited for the task
        // An exception thrown by the task on the main thread is handed to the waiting caller. The
        // loop survives it and still runs the stop posted next.
        EXPECT_THROW(performOnMainAndWait([] { throw std::runtime_error("boom"); }), std::runtime_error);
        performOnMain([&] { loop.stop(); });
    });
    loop.run();
    worker.join();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_TRUE(workerSawResult);
}

TEST_F(RunLoopTest, ResetDiscardsPendingWorkAndAWaiterLearnsIt) {
    int ran = 0;
    std::thread worker([&] {
        // The worker's task is queued, then discarded by the reset: its wait ends with a broken promise.
        EXPECT_THROW(performOnMainAndWait([&] { ++ran; }), std::future_error);
    });
    while (!loop.hasPendingTasks()) std::this_thread::yield();  // until the worker's task is queued
    auto timer = loop.addTimer(1, [&](Timer&) { ++ran; });
    loop.performAfter(1, this, "later", [&] { ++ran; });
    // No run is active, so this stop stays pending and gives the reset one more thing to discard.
    loop.stop();
    RunLoop::resetMainForTesting();
    // The worker can only finish because the reset dropped its task; the main thread has not run
    // the loop.
    worker.join();
    EXPECT_FALSE(loop.hasPendingTasks());
    EXPECT_FALSE(timer->isValid());
    EXPECT_TRUE(std::isinf(loop.nextTimerDate()));
    clock->advance(5);
    EXPECT_EQ(ran, 0);
    // The pending stop went too: this run ends only at the stop posted here.
    loop.post([&] { ++ran; });
    loop.post([&] { loop.stop(); });
    loop.run();
    EXPECT_EQ(ran, 1);
}

// The real clock, kept short: a 10 ms timer fires through runUntil.
TEST(RealClockRunLoop, TenMillisecondTimerFiresThroughRunUntil) {
    // The fixture's tests leave a virtual clock installed; a null clock brings the real one back.
    // This is a plain TEST so that the fixture does not install a virtual one again.
    Clock::install(nullptr);
    RunLoop::resetMainForTesting();
    RunLoop& loop = RunLoop::main();
    const double start = Clock::current();
    EXPECT_GT(start, 700'000'000);  // seconds since 2001: well past 2023
    bool fired = false;
    loop.addTimer(0.01, [&](Timer&) { fired = true; });
    // The limit makes a timer that does not fire a failed check instead of an endless loop.
    const double deadline = start + 5;
    while (!fired && Clock::current() < deadline) loop.runUntil(deadline);
    EXPECT_TRUE(fired);
    EXPECT_GE(Clock::current() - start, 0.01);
    EXPECT_LT(Clock::current() - start, 5);
}

}  // namespace
