/*
 * Checks that a JYApiTask claims a shared slot when the main run loop runs it and keeps it until
 * the object is destroyed, and that a task posted meanwhile is dropped instead of queued.
 */
#include "JYApi/jy_api_task.h"

#include "platform/runloop/run_loop.h"

#include <gtest/gtest.h>

namespace {

class CountingTask : public JYApiTask {
public:
    explicit CountingTask(int& runs) : runs_(runs) {}

protected:
    void main() override { ++runs_; }

private:
    int& runs_;
};

}  // namespace

TEST(JYApiTask, OneTaskHoldsTheSlotAndOthersAreDiscarded) {
    int firstRuns = 0, secondRuns = 0, thirdRuns = 0;
    auto first = std::make_shared<CountingTask>(firstRuns);
    first->postOnMainThread();
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(firstRuns, 1);
    EXPECT_EQ(JYApiTask::runningTask(), first.get());

    {
        auto second = std::make_shared<CountingTask>(secondRuns);
        second->postOnMainThread();
    }
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(secondRuns, 0) << "posted while the slot is held";
    EXPECT_EQ(JYApiTask::runningTask(), first.get()) << "a discarded task leaves the holder in place";

    // The slot is freed by destroying its holder, not by main() returning: first had already
    // finished its run and still counted as the running task.
    first.reset();
    EXPECT_EQ(JYApiTask::runningTask(), nullptr);
    auto third = std::make_shared<CountingTask>(thirdRuns);
    third->postOnMainThread();
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(thirdRuns, 1);
    third.reset();
    EXPECT_EQ(JYApiTask::runningTask(), nullptr);
}
