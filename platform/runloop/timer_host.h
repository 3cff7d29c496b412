#pragma once
// Internal to the runloop module: how the virtual clock reaches every timer in the process. Each run loop and the
// dispatch timer service is a TimerHost; they register themselves here when they are made.

#include <memory>
#include <vector>

namespace platform {

class RunLoop;

class TimerHost {
public:
    virtual ~TimerHost() = default;
    // Earliest fire date of a pending timer, or infinity.
    virtual double nextTimerDate() const = 0;
    // Called by VirtualClock::advance after it set the time to `now`: takes every timer due at `now` and hands it to
    // where it runs. On the host's own thread the timers run inline; otherwise they are queued for that thread, so
    // that a task queued there afterwards observes their effect.
    virtual void fireDueTimers(double now) = 0;
    // A fresh virtual clock was installed for a new test: drop what belongs to the previous timeline.
    virtual void resetForNewClock() {}
    // Wakes the host's waiting thread so that it reads the clock again.
    virtual void wake() = 0;
};

class TimerRegistry {
public:
    static void add(const std::shared_ptr<TimerHost>& host);
    // Every live host, in the order they registered.
    static std::vector<std::shared_ptr<TimerHost>> hosts();
    static void wakeAll();
    static void resetAllForNewClock();
};

// Makes a run loop for the calling thread (which must not have one yet) and makes it the thread's current loop.
std::shared_ptr<RunLoop> makeRunLoopForCurrentThread();

}  // namespace platform
