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
// invalidated from inside its own callback does not fire again. A repeating timer that fell behind (real clock) skips
// the firings it missed and keeps its phase. A one-shot timer stays valid during its callback and is invalid after.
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
    // Gives each test a fresh main loop: discards the main loop's pending tasks, timers and delayed performs, and a
    // pending stop. VirtualClock::installNew() calls it (and also discards pending dispatch timers); a test that runs
    // on the real clock calls it itself after Clock::install(nullptr). Run loops of other threads are left alone:
    // tests stop the threads they start.
    static void resetMainForTesting();

    // Queues a task; thread-safe. Tasks run on this loop's thread: those the loop's own thread posted in the order
    // posted, and those other threads posted in the order they arrived, after the loop's own work (see runUntilIdle).
    virtual void post(std::function<void()> task) = 0;

    // A timer that fires `delay` seconds from now and then, when `repeat` > 0, every `repeat` seconds. A negative
    // delay means now; repeat intervals shorter than 0.1 ms are raised to it. A missing callback, a delay that is not
    // a number or a negative or infinite repeat throws std::invalid_argument.
    virtual TimerPtr addTimer(double delay, std::function<void(Timer&)> fire, double repeat = 0) = 0;

    // "perform selector after delay": runs `task` after `delay` seconds, remembering the target and selector name so
    // that cancelPerforms can cancel it.
    virtual void performAfter(double delay, const void* target, std::string selector, std::function<void()> task) = 0;
    // Cancels every pending performAfter for the target (and, when given, only for that selector).
    virtual void cancelPerforms(const void* target, std::string_view selector = {}) = 0;

    // Runs ready tasks and due timers until none are left ready; returns how many it ran. Must be called on this
    // loop's thread (std::logic_error otherwise). Each step takes, in this order: the next task the loop's own thread
    // posted; else the next due timer (in fire-date order); else the next task another thread posted. So work from
    // other threads (a network load's event, a background block's result) never overtakes what the loop already has
    // ready of its own, however early it arrives: a timer due now (a transition of no duration) fires before a reply
    // that came in while the loop was busy, whatever the threads' timing. (A loop whose own work never runs out would
    // keep other threads' tasks waiting; such a loop never returns from here either.)
    virtual std::size_t runUntilIdle() = 0;
    // Runs until stop() is called; waits for tasks and timers in between.
    virtual void run() = 0;
    // Waits at most until clock time `deadline` for something to do, runs what is ready, and returns. Returns early
    // on stop().
    virtual void runUntil(double deadline) = 0;
    // Ends the current run() or runUntil(); when the loop is not running, the next one returns at once.
    virtual void stop() = 0;

    // Earliest fire date of a pending timer, or infinity.
    virtual double nextTimerDate() const = 0;
    virtual bool hasPendingTasks() const = 0;
};

// Runs the task on the main thread and waits for it; runs it inline when already on the main thread. An exception
// thrown by the task is rethrown to the caller; if the main loop is reset before the task ran, std::future_error
// (broken promise) is thrown.
void performOnMainAndWait(const std::function<void()>& task);
// Posts the task to the main run loop.
void performOnMain(std::function<void()> task);

// A function called whenever the main thread may have new work or may be done waiting: after a task is posted to the
// main run loop from another thread, and after a background dispatch block ended. The main thread's wait for quiet
// (the settle) sets it, to wake at once instead of looking again at intervals. Called on any thread; it must be quick
// and must not post work.
void setMainThreadWaker(void (*waker)());
// Calls the waker set, if any.
void wakeMainThreadWaiter();

}  // namespace platform
