// The settle step: background dispatch blocks are counted from queued to finished, and runMainLoopUntilSettled
// follows work that posts work (background -> main -> background -> main) to its end; the virtual clock's advance
// settles after each timer it fires.

#include "platform/net/url_connection.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/dispatch.h"
#include "platform/runloop/run_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using platform::DispatchQueue;

class SettleTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock = platform::VirtualClock::installNew(100);
        ASSERT_TRUE(platform::runMainLoopUntilSettled(10));
    }
    void TearDown() override { clock->setSettleStep({}); }
    std::shared_ptr<platform::VirtualClock> clock;
};

TEST_F(SettleTest, BackgroundBlocksAreCountedUntilTheyHaveRun) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> started;
    auto serial = DispatchQueue::createSerial("settle.serial");
    DispatchQueue::global()->async([&started, released] {
        started.set_value();
        released.wait();
    });
    serial->async([released] { released.wait(); });
    serial->async([] {});
    started.get_future().wait();
    // One running on the global queue, one running and one waiting on the serial queue.
    EXPECT_EQ(DispatchQueue::backgroundBlocksInFlight(), 3u);
    EXPECT_FALSE(platform::runMainLoopUntilSettled(0.05));  // the bound holds while they wait
    release.set_value();
    EXPECT_TRUE(platform::runMainLoopUntilSettled(10));
    EXPECT_EQ(DispatchQueue::backgroundBlocksInFlight(), 0u);
}

TEST_F(SettleTest, WorkThatPostsWorkIsFollowedToItsEnd) {
    // Each kind of hand-off, repeated: the settle returns only once the last main-queue block has run.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::string> steps;  // touched on the main thread only
        auto serial = DispatchQueue::createSerial("settle.chain");
        DispatchQueue::global()->async([&steps, serial] {
            DispatchQueue::main()->async([&steps, serial] {
                steps.push_back("main 1");
                serial->async([&steps] {
                    DispatchQueue::global()->async([&steps] {
                        DispatchQueue::main()->async([&steps] { steps.push_back("main 2"); });
                    });
                });
            });
        });
        serial.reset();  // the queue's last block still runs
        ASSERT_TRUE(platform::runMainLoopUntilSettled(10));
        EXPECT_EQ(steps, (std::vector<std::string>{"main 1", "main 2"}));
        EXPECT_EQ(DispatchQueue::backgroundBlocksInFlight(), 0u);
    }
}

TEST_F(SettleTest, OnlyTheMainThreadSettles) {
    auto answer = std::async(std::launch::async, [] {
        try {
            platform::runMainLoopUntilSettled(1);
            return std::string("returned");
        } catch (const std::logic_error&) {
            return std::string("refused");
        }
    });
    EXPECT_EQ(answer.get(), "refused");
}

TEST_F(SettleTest, AdvanceSettlesAfterEachTimer) {
    // Each timer hands work to the background, which reports back on main; with the settle step installed, each
    // report has landed before the next timer fires, at that timer's own time.
    std::vector<double> reports;
    int settles = 0;
    clock->setSettleStep([&settles] {
        ++settles;
        ASSERT_TRUE(platform::runMainLoopUntilSettled(10));
    });
    for (double delay : {1.0, 2.0, 3.0}) {
        platform::RunLoop::main().addTimer(delay, [this, &reports](platform::Timer&) {
            const double firedAt = clock->now();
            DispatchQueue::global()->async([&reports, firedAt] {
                DispatchQueue::main()->async([&reports, firedAt] { reports.push_back(firedAt); });
            });
        });
    }
    DispatchQueue::main()->after(1.5, [&reports, this] {
        // Runs between the first and second timer: the first report is in.
        reports.push_back(reports.size() == 1 ? clock->now() : -1);
    });
    clock->advance(5);
    EXPECT_EQ(reports, (std::vector<double>{101, 101.5, 102, 103}));
    EXPECT_EQ(settles, 6);  // before, after each of the four firings, at the end
}

}  // namespace
