#pragma once
// How tests wait for the application's work, with the same step the application host takes after every command
// (runMainLoopUntilSettled: the main loop has nothing ready, no load is in flight, no background block is waiting or
// running) instead of sleeping or polling; and a way to make another thread's work arrive while the main thread is
// busy, as a descheduled main thread would see it.

#include "platform/net/url_connection.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace testsupport {

// Settles the work, then moves the virtual clock on by `seconds`, settling after every timer that fires (the clock's
// settle step, as the host sets it), so that what one timer starts (a load, a background block) has landed before the
// next timer fires, whatever the threads' timing. Each settle waits at most `maxSeconds` of real time.
inline ::testing::AssertionResult settleFor(platform::VirtualClock& clock, double seconds = 0,
                                            double maxSeconds = 20) {
    bool settled = platform::runMainLoopUntilSettled(maxSeconds);
    if (seconds > 0) {
        clock.setSettleStep([&settled, maxSeconds] { settled = platform::runMainLoopUntilSettled(maxSeconds) && settled; });
        clock.advance(seconds);
        clock.setSettleStep({});
    }
    if (settled) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the work did not settle within " << maxSeconds << " s";
}

// Main thread: holds the main thread (inside a task of the main loop or outside the loop) until a task is waiting on
// the main loop, at most `maxSeconds` of real time. Called when the main loop has nothing of its own queued, it
// returns once another thread has posted there: a load's event that arrived while the main thread was busy. Answers
// whether a task came.
inline bool holdMainThreadUntilATaskArrives(double maxSeconds = 10) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                              std::chrono::duration<double>(maxSeconds));
    while (!platform::RunLoop::main().hasPendingTasks()) {
        if (std::chrono::steady_clock::now() >= limit) return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace testsupport
