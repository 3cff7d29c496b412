#pragma once
// All time in the system goes through one clock. The real clock is the default; tests and the application host
// install a VirtualClock and move time forward with advance(), which fires every timer that falls due, in order.
// Nothing ever sleeps on the virtual clock.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;

    // Seconds since the reference date (2001-01-01 UTC), as a Date holds them.
    virtual double now() const = 0;

    // Blocks on `cv` (with `lock` held on entry and on return) until notified or until `deadline` (clock time) has
    // passed. A deadline of infinity waits until notified. On the virtual clock the deadline is reached only by
    // advance(), which wakes every waiter.
    virtual void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double deadline) = 0;

    // The installed clock (the real clock unless another was installed).
    static Clock& the();
    static double current() { return the().now(); }
    // Installs a clock for the whole process; pass nullptr to go back to the real clock. Install before any run loop
    // or timer is made (tests do it in their fixture).
    static void install(std::shared_ptr<Clock> clock);
};

// CPU time the calling thread has used, in seconds: a measure of the thread's own work that neither the clock in use
// nor the other threads of the process can move (script budgets, and tests that bound a piece of work).
double threadCpuSeconds();

class RealClock : public Clock {
public:
    double now() const override;
    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double deadline) override;
};

class VirtualClock : public Clock {
public:
    explicit VirtualClock(double start = 0);

    double now() const override;
    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double deadline) override;

    // Moves time forward by `seconds`, on the main thread. First runs the main run loop until idle; then, while some
    // timer of any run loop or queue falls due at or before the target time, sets the time to that timer's fire date,
    // fires it and runs the main loop until idle again. Ends with the time at the target. Timers of other threads are
    // handed to their own loops when they fall due, and dispatch timers to their queues; that work runs there
    // asynchronously (by then the time may have moved on), so a test flushes the queue (a sync) or the thread's loop
    // after advance() to observe it. Call it with this clock installed; a negative or non-finite `seconds` throws
    // std::invalid_argument.
    void advance(double seconds);

    // What advance() runs first, after each timer it fires and last, in place of running the main loop until idle:
    // the application host installs its settle step (which also waits for background work), so that what a timer
    // starts is done before the next timer fires. An empty step restores the default. Main thread.
    void setSettleStep(std::function<void()> step);

    // Installs a fresh VirtualClock starting at `start` and returns it (test fixtures call this). Also starts a fresh
    // timeline: binds the main run loop to the calling thread if nothing has yet, discards its pending tasks, timers
    // and delayed performs (RunLoop::resetMainForTesting) and discards every pending dispatch timer (delayed tasks and
    // timer-source firings; such a source stays silent until setTimer is called again).
    static std::shared_ptr<VirtualClock> installNew(double start = 0);

private:
    friend class TimerRegistry;
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace platform
