#pragma once
// Named threads that own a run loop. start() makes the thread, creates its loop, runs the start function on it, then
// runs the loop until stop(). Work reaches the thread through runLoop(): post tasks, add timers, delayed performs.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/runloop/run_loop.h"

namespace platform {

class Thread {
public:
    explicit Thread(std::string name);
    // Stops the thread and waits for it (when destroyed on the thread itself, it is left to end on its own).
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    const std::string& name() const { return name_; }

    // Starts the thread and returns at once, without waiting for it to run. `onStart` runs first on the new thread,
    // inside the loop's thread (RunLoop::current() is the new loop). Starting twice throws std::logic_error.
    void start(std::function<void()> onStart = {});
    // The thread's run loop, once the thread has made it (a call just after start() waits for that); std::logic_error
    // before start().
    RunLoop& runLoop() const;
    // Posts the task to the thread's run loop without waiting for the thread to have made it: tasks posted before
    // that run first, in the order posted. std::logic_error before start().
    void post(std::function<void()> task);
    // Ends the loop and waits for the thread to end (called on the thread itself, it only ends the loop; the thread
    // ends when the current task returns). Tasks that are ready when the loop notices the stop still run first; timers
    // do not fire again. Safe to call more than once, and before start() (no effect).
    void stop();
    bool isRunning() const;

    // The name of the Thread the caller runs on, or "" outside any Thread.
    static std::string currentName();

private:
    struct State;
    std::string name_;
    std::shared_ptr<State> state_;
    mutable std::mutex mutex_;  // guards state_
    std::mutex joinMutex_;      // guards thread_
    std::thread thread_;
};

}  // namespace platform
