#include "platform/runloop/thread.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <stdexcept>
#include <vector>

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
        return *loop;
    }
};

Thread::Thread(std::string name) : name_(std::move(name)) {}

Thread::~Thread() {
    stop();
    std::lock_guard lock(joinMutex_);
    if (thread_.joinable()) thread_.detach();  // only when destroyed on the thread itself
}

void Thread::start(std::function<void()> onStart) {
    std::shared_ptr<State> state;
    {
        std::lock_guard lock(mutex_);
        if (state_) throw std::logic_error("Thread::start: the thread \"" + name_ + "\" was already started");
        state_ = state = std::make_shared<State>();
    }
    state->running.store(true);
    {
        std::lock_guard joinLock(joinMutex_);
        thread_ = std::thread([state, name = name_, onStart = std::move(onStart)] {
            pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
            t_threadName = name;
            auto loop = makeRunLoopForCurrentThread();
            {
                std::lock_guard lock(state->mutex);
                for (auto& task : state->early) loop->post(std::move(task));
                state->early.clear();
                state->loop = loop;
                state->ready.notify_all();
            }
            if (onStart) onStart();
            while (!state->stopRequested.load()) loop->run();
            state->running.store(false);
        });
    }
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
    state->stopRequested.store(true);
    state->loopMade().stop();
    std::lock_guard lock(joinMutex_);
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool Thread::isRunning() const {
    std::lock_guard lock(mutex_);
    return state_ && state_->running.load();
}

std::string Thread::currentName() { return t_threadName; }

}  // namespace platform
