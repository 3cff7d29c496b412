#include "platform/runloop/thread.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <vector>

#include "platform/runloop/clock.h"

using namespace platform;

namespace {

class ThreadTest : public ::testing::Test {
protected:
    void SetUp() override { clock = VirtualClock::installNew(); }
    // Runs `task` on the thread's loop and waits for it (after everything posted before it).
    template <class F>
    static auto on(Thread& thread, F task) {
        std::packaged_task<decltype(task())()> packaged(std::move(task));
        auto result = packaged.get_future();
        thread.runLoop().post([&packaged] { packaged(); });
        return result.get();
    }
    std::shared_ptr<VirtualClock> clock;
};

TEST_F(ThreadTest, StartRunsTheStartFunctionOnTheThreadWithItsLoop) {
    Thread thread("network");
    EXPECT_EQ(thread.name(), "network");
    EXPECT_FALSE(thread.isRunning());
    EXPECT_THROW(thread.runLoop(), std::logic_error);
    RunLoop* loopSeenAtStart = nullptr;
    std::string nameSeen;
    std::thread::id startedOn;
    thread.start([&] {
        loopSeenAtStart = RunLoop::current();
        nameSeen = Thread::currentName();
        startedOn = std::this_thread::get_id();
    });
    EXPECT_TRUE(thread.isRunning());
    EXPECT_THROW(thread.start(), std::logic_error);
    // Posted tasks run on the thread, after the start function, in order.
    auto seen = on(thread, [&] {
        return std::make_tuple(RunLoop::current(), std::this_thread::get_id(), RunLoop::isMainThread());
    });
    EXPECT_EQ(std::get<0>(seen), &thread.runLoop());
    EXPECT_EQ(loopSeenAtStart, &thread.runLoop());
    EXPECT_EQ(std::get<1>(seen), startedOn);
    EXPECT_NE(startedOn, std::this_thread::get_id());
    EXPECT_FALSE(std::get<2>(seen));
    EXPECT_EQ(nameSeen, "network");
    EXPECT_EQ(Thread::currentName(), "");
    thread.stop();
    EXPECT_FALSE(thread.isRunning());
    thread.stop();  // twice: no effect
}

// start() returns without waiting for the thread: tasks posted before it has made its loop wait for it and run first,
// in the order posted, after the start function.
TEST_F(ThreadTest, TasksPostedAsTheThreadStartsRunInOrder) {
    Thread thread("network");
    EXPECT_THROW(thread.post([] {}), std::logic_error);
    std::vector<int> seen;  // written on the thread only
    std::promise<void> started;
    thread.start([&] { seen.push_back(-1); });
    for (int i = 0; i < 200; ++i) thread.post([&seen, i] { seen.push_back(i); });
    thread.post([&] { started.set_value(); });
    started.get_future().get();
    ASSERT_EQ(seen.size(), 201u);
    for (int i = 0; i <= 200; ++i) EXPECT_EQ(seen[i], i - 1);
    thread.stop();
}

TEST_F(ThreadTest, TimersOfTheThreadsLoopFireWhenTheVirtualClockPassesThem) {
    Thread thread("timers");
    thread.start();
    std::vector<double> fired;  // touched on the thread
    int target = 0;
    on(thread, [&] {
        thread.runLoop().addTimer(1, [&](Timer&) { fired.push_back(1); }, 1);
        thread.runLoop().performAfter(2.5, &target, "later", [&] { fired.push_back(2.5); });
        return 0;
    });
    clock->advance(0.5);
    EXPECT_TRUE(on(thread, [&] { return fired; }).empty());
    clock->advance(2.5);  // to 3: the timer at 1, 2 and 3, the perform at 2.5
    EXPECT_EQ(on(thread, [&] { return fired; }), (std::vector<double>{1, 1, 2.5, 1}));
    thread.stop();
    clock->advance(5);  // a stopped thread's timers do not run
}

TEST_F(ThreadTest, ThreadTaskCanWaitForTheMainThread) {
    Thread thread("waiter");
    thread.start();
    std::thread::id ranOn;
    thread.runLoop().post([&] {
        performOnMainAndWait([&] { ranOn = std::this_thread::get_id(); });
        performOnMain([] { RunLoop::main().stop(); });
    });
    RunLoop::main().run();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(ThreadTest, StopFromItsOwnTaskAndDestructionJoin) {
    std::promise<void> reached;
    {
        Thread thread("self-stopping");
        thread.start();
        thread.runLoop().post([&] {
            thread.stop();  // on the thread: only ends the loop
            reached.set_value();
        });
        reached.get_future().get();
    }  // the destructor joins
    Thread neverStarted("idle");
    neverStarted.stop();  // no effect
}

}  // namespace
