#pragma once
// Run loops: one per thread that wants one (the main thread always has one). A run loop runs posted tasks in order and
// fires timers against the installed Clock.

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

class RunLoop;

// A one-shot or repeating timer, made by RunLoop::addTimer. Invalidating a timer (from any thread) stops it; a timer
// invalidated from inside its own callback does not fire again.
class Timer {
public:
    virtual ~Timer() = default;
    virtual void invalidate() = 0;
    virtual bool isValid() const = 0;
    virtual double fireDate() const = 0;   // clock time of the next firing
    virtual double interval() const = 0;   // 0 for one-shot timers
    // Fires now (if valid), as the platform's "fire" does; a one-shot timer is then invalid.
    virtual void fire() = 0;
};
using TimerPtr = std::shared_ptr<Timer>;

class RunLoop {
public:
    virtual ~RunLoop() = default;

    // The main thread's run loop. The main thread is the thread that first calls main() (programs call it at start;
    // test fixtures on the test thread).
    static RunLoop& main();
    // The calling thread's run loop, or nullptr if the thread has none.
    static RunLoop* current();
    static bool isMainThread();

    // Queues a task; thread-safe. Tasks run in the order posted, on this loop's thread.
    virtual void post(std::function<void()> task) = 0;

    // A timer that fires `delay` seconds from now and then, when `repeat` > 0, every `repeat` seconds.
    virtual TimerPtr addTimer(double delay, std::function<void(Timer&)> fire, double repeat = 0) = 0;

    // "perform selector after delay": runs `task` after `delay` seconds, remembering the target and selector name so
    // that cancelPerforms can cancel it.
    virtual void performAfter(double delay, const void* target, std::string selector, std::function<void()> task) = 0;
    // Cancels every pending performAfter for the target (and, when given, only for that selector).
    virtual void cancelPerforms(const void* target, std::string_view selector = {}) = 0;

    // Runs ready tasks and due timers until none are left ready; returns how many it ran. Must be called on this
    // loop's thread.
    virtual std::size_t runUntilIdle() = 0;
    // Runs until stop() is called; waits for tasks and timers in between.
    virtual void run() = 0;
    // Waits at most until clock time `deadline` for something to do, runs what is ready, and returns.
    virtual void runUntil(double deadline) = 0;
    virtual void stop() = 0;

    // Earliest fire date of a pending timer, or infinity.
    virtual double nextTimerDate() const = 0;
    virtual bool hasPendingTasks() const = 0;
};

// Runs the task on the main thread and waits for it; runs it inline when already on the main thread.
void performOnMainAndWait(const std::function<void()>& task);
// Posts the task to the main run loop.
void performOnMain(std::function<void()> task);

}  // namespace platform
