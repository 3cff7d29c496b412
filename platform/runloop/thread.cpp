/*
 * Starts system threads with failures returned as errors, and builds on that a named thread that
 * runs a loop until told to stop. Thread shares a State with the body it starts, so the body does
 * not touch the Thread object and can outlive it. The body makes its loop, takes over tasks posted
 * early, publishes the loop, runs the start function, then runs the loop until it sees the stop
 * flag. start() may take mutex_ while holding joinMutex_, so the two must not be nested the other
 * way round.
 */
#include "platform/runloop/thread.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "platform/core/log.h"
#include "platform/core/lost_work.h"
#include "platform/core/planted_state.h"
#include "platform/runloop/timer_host.h"

namespace platform {

namespace {
thread_local std::string t_threadName;
}

struct Thread::State {
    std::mutex mutex;
    std::condition_variable ready;
    std::shared_ptr<RunLoop> loop;  // set by the thread once made
    std::vector<std::function<void()>> early;  // posted before the loop was made
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> running{false};

    // Waits until the thread has made its loop, and returns it.
    RunLoop& loopMade() {
        std::unique_lock lock(mutex);
        ready.wait(lock, [&] { return loop != nullptr; });
        // `loop` is never cleared once set, so the reference stays good as long as this State
        // lives.
        return *loop;
    }
};

namespace {

// Thread starts refused for tests, by thread name.
struct RefusedStarts {
    std::mutex mutex;
    std::map<std::string, int> left;
    // Mirrors whether `left` has entries, so that an ordinary start can skip the mutex.
    std::atomic<bool> any{false};
};

RefusedStarts& refusedStarts() {
    // Never destroyed, so a thread started while static objects are being torn down can still look
    // here.
    static auto* made = new RefusedStarts;
    return *made;
}

bool takeRefusal(const std::string& name) {
    RefusedStarts& refused = refusedStarts();
    if (!refused.any.load()) return false;
    std::lock_guard lock(refused.mutex);
    auto found = refused.left.find(name);
    if (found == refused.left.end()) return false;
    // With a count of 2, the first start leaves 1, the second reaches 0 and removes the entry, and
    // the third is not refused.
    if (--found->second == 0) refused.left.erase(found);
    refused.any.store(!refused.left.empty());
    return true;
}

}  // namespace

Result<std::thread> startSystemThread(std::string name, std::function<void()> body) {
    try {
        // Throws what std::thread itself throws on failure, so a planted refusal takes the same
        // path as a real one.
        if (takeRefusal(name)) throw std::system_error(EAGAIN, std::generic_category(), "refused for testing");
        // Everything the new thread needs is made here, where a failure is the caller's to hear.
        return std::thread([shortName = name.substr(0, 15), what = "the thread \"" + name + "\"",
                            body = std::move(body)] {
            pthread_setname_np(pthread_self(), shortName.c_str());
            runNotingLostWork(what, body);
        });
    } catch (const std::system_error& e) {
        Error error{kProcessErrorDomain, e.code().value(),
                    "cannot start the thread \"" + name + "\": " + std::strerror(e.code().value())};
        logEvent("thread", error.message);
        return error;
    } catch (const std::bad_alloc& e) {
        Error error = processTroubleError("cannot start the thread \"" + name + "\"", e);
        logEvent("thread", error.message);
        return error;
    }
}

void refuseThreadStartsForTesting(const std::string& name, int count) {
    forgetAfterEveryTest([] {
        RefusedStarts& all = refusedStarts();
        std::lock_guard lock(all.mutex);
        all.left.clear();
        all.any.store(false);
    });
    RefusedStarts& refused = refusedStarts();
    std::lock_guard lock(refused.mutex);
    // Replaces an earlier count instead of adding to it; a negative count acts like 0.
    if (count > 0)
        refused.left[name] = count;
    else
        refused.left.erase(name);
    refused.any.store(!refused.left.empty());
}

Thread::Thread(std::string name) : name_(std::move(name)) {}

Thread::~Thread() {
    stop();
    std::lock_guard lock(joinMutex_);
    if (thread_.joinable()) thread_.detach();  // only when destroyed on the thread itself
}

Status Thread::start(std::function<void()> onStart) {
    std::shared_ptr<State> state;
    {
        std::lock_guard lock(mutex_);
        if (state_) throw std::logic_error("Thread::start: the thread \"" + name_ + "\" was already started");
        state_ = state = std::make_shared<State>();
    }
    // Set before the thread exists, so isRunning() does not depend on when the new thread first
    // gets to run.
    state->running.store(true);
    // Held until thread_ is assigned, so that a stop() arriving meanwhile waits for it instead of
    // finding thread_ empty and skipping the join.
    std::lock_guard joinLock(joinMutex_);
    Result<std::thread> started = Error{};
    try {
        // Captures copies and the shared State, not `this`. Making the strings can itself run out
        // of memory, before startSystemThread's handlers apply, hence the handler below.
        auto body = [state, name = name_, onStart = std::move(onStart), what = "a task of the thread \"" + name_ + "\""] {
            t_threadName = name;
            auto loop = makeRunLoopForCurrentThread();
            {
                std::lock_guard lock(state->mutex);
                // Posting only queues, so these tasks run after onStart. Because the State's mutex
                // is held until `loop` is set, a concurrent post() either gets into `early` in
                // time or finds the loop.
                for (auto& task : state->early) loop->post(std::move(task));
                state->early.clear();
                state->loop = loop;
                state->ready.notify_all();
            }
            if (onStart) runNotingLostWork(what, onStart);
            // A task that runs out of memory is lost (and recorded); the loop goes on with the next one.
            while (!state->stopRequested.load()) runNotingLostWork(what, [&] { loop->run(); });
            state->running.store(false);
        };
        started = startSystemThread(name_, std::move(body));
    } catch (const std::bad_alloc& e) {
        started = processTroubleError("cannot start the thread \"" + name_ + "\"", e);
    }
    if (!started) {
        state->running.store(false);
        std::lock_guard lock(mutex_);
        state_.reset();  // not started: a later start may try again
        return started.error();
    }
    thread_ = std::move(*started);
    return {};
}

RunLoop& Thread::runLoop() const {
    std::lock_guard lock(mutex_);
    if (!state_) throw std::logic_error("Thread::runLoop: the thread \"" + name_ + "\" was not started");
    return state_->loopMade();
}

void Thread::post(std::function<void()> task) {
    std::shared_ptr<State> state;
    {
        std::lock_guard lock(mutex_);
        state = state_;
    }
    if (!state) throw std::logic_error("Thread::post: the thread \"" + name_ + "\" was not started");
    std::unique_lock lock(state->mutex);
    if (!state->loop) {
        state->early.push_back(std::move(task));
        return;
    }
    auto loop = state->loop;
    lock.unlock();
    loop->post(std::move(task));
}

void Thread::stop() {
    std::shared_ptr<State> state;
    {
        std::lock_guard lock(mutex_);
        state = state_;
    }
    if (!state) return;
    // Must come before the loop's own stop(): otherwise run() could return, find this flag false
    // and start waiting again with its stop already used up.
    state->stopRequested.store(true);
    state->loopMade().stop();
    std::lock_guard lock(joinMutex_);
    // A thread cannot join itself, so a call from one of its own tasks leaves it joinable. After a
    // join, a repeated stop() skips this.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool Thread::isRunning() const {
    std::lock_guard lock(mutex_);
    // state_ stays set after the thread has ended, so the flag inside it decides.
    return state_ && state_->running.load();
}

std::string Thread::currentName() { return t_threadName; }

}  // namespace platform
