#pragma once
// Named threads that own a run loop. start() makes the thread, creates its loop, runs the start function on it, then
// runs the loop until stop(). Work reaches the thread through runLoop(): post tasks, add timers, delayed performs.
//
// Every thread of the platform and the libraries is started through startSystemThread: a thread the system cannot
// start (no thread or no memory for its stack can be had) is an error for the caller, never an exception that ends
// the process; the caller fails the work it wanted the thread for, with the reason.

#include "platform/core/result.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/runloop/run_loop.h"

namespace platform {

// Starts a system thread named `name` (the system shows its first 15 bytes) that runs `body`. A thread the system
// cannot start (std::system_error, std::bad_alloc) is answered as an error of the domain "Process" with the errno
// value ("cannot start the thread "NAME": Resource temporarily unavailable"), logged (category "thread"). Should
// `body` itself end by the process's own trouble, the loss is recorded (lost_work.h) and the thread ends.
Result<std::thread> startSystemThread(std::string name, std::function<void()> body);
// Tests: the next `count` starts of the thread named `name` fail as the system fails a start when it has no thread to
// give (EAGAIN); a count of 0 lets them start again. Every refusal is forgotten after the test (planted_state.h).
void refuseThreadStartsForTesting(const std::string& name, int count);

class Thread {
public:
    explicit Thread(std::string name);
    // Stops the thread and waits for it (when destroyed on the thread itself, it is left to end on its own).
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    const std::string& name() const { return name_; }

    // Starts the thread and returns at once, without waiting for it to run. `onStart` runs first on the new thread,
    // inside the loop's thread (RunLoop::current() is the new loop). A thread the system cannot start is answered as
    // startSystemThread's error, and the Thread may be started again later. Starting a started thread throws
    // std::logic_error. A task of the loop that ends by the process's own trouble (out of memory) is recorded as
    // lost work (lost_work.h); the loop goes on with the next.
    Status start(std::function<void()> onStart = {});
    // The thread's run loop, once the thread has made it (a call just after start() waits for that); std::logic_error
    // before start().
    RunLoop& runLoop() const;
    // Posts the task to the thread's run loop without waiting for the thread to have made it: tasks posted before
    // that run first, in the order posted. std::logic_error before a start() that succeeded.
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
