/*
 * Lets threads hand closures and timed callbacks to a loop that runs them on its owning thread. A
 * loop keeps two task queues, split by whether the poster was on the owning thread, and a map of
 * timers sorted by fire date; one mutex guards them and one condition variable ends a wait. run()
 * and runUntil() decide when to wait and leave the work to runUntilIdle(), which picks one item
 * under the lock and runs it with the lock released, so that callbacks can post, schedule or
 * invalidate. Until main() is first called, isMainThread() is false on every thread.
 */
#include "platform/runloop/run_loop.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "platform/runloop/clock.h"
#include "platform/runloop/timer_host.h"

namespace platform {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Repeat intervals are at least this long, so that a tiny interval cannot make advance() spin forever.
constexpr double kMinimumInterval = 1e-4;

class LoopImpl;

// Timers are ordered by fire date, then by the order they were scheduled.
using TimerKey = std::pair<double, std::uint64_t>;

// The loop's map holds a strong reference while the timer is scheduled, and the timer refers back
// weakly, so the two do not keep each other alive. valid_ and date_ are atomic because isValid()
// and fireDate() read them without the loop's mutex.
class TimerImpl final : public Timer {
public:
    TimerImpl(std::weak_ptr<LoopImpl> loop, std::function<void(Timer&)> fire, double date, double interval)
        : loop_(std::move(loop)), fire_(std::move(fire)), date_(date), interval_(interval) {}

    void invalidate() override;
    bool isValid() const override { return valid_.load(); }
    double fireDate() const override { return date_.load(); }
    double interval() const override { return interval_; }
    void fire() override {
        if (!valid_.load()) return;
        fire_(*this);
        // A one-shot fired by hand may still be waiting in the loop's map; invalidate() removes it
        // there, so that it does not fire again at its date. A repeating timer keeps its schedule.
        if (interval_ == 0) invalidate();
    }

    // Runs the callback for a scheduled firing (the loop has already rescheduled or unscheduled the timer).
    void fireScheduled() {
        if (!valid_.load()) return;
        fire_(*this);
        // takeDueLocked has already removed a one-shot from the map, so clearing the flag is
        // enough.
        if (interval_ == 0) valid_.store(false);
    }

    std::weak_ptr<LoopImpl> loop_;
    std::function<void(Timer&)> fire_;
    std::atomic<bool> valid_{true};
    std::atomic<double> date_;
    const double interval_;
    // Guarded by the owning loop's mutex.
    TimerKey key_{};
    // True exactly while the loop's timers_ has an entry under key_; the two change together under
    // the mutex.
    bool scheduled_ = false;
    // Delayed performs remember their target and selector for cancelPerforms.
    bool isPerform_ = false;
    const void* target_ = nullptr;
    std::string selector_;
};

// Main-thread binding, set once when RunLoop::main() is first called.
std::atomic<bool> g_mainBound{false};
// A plain variable, written before the release store to g_mainBound; a reader must first see that
// flag true with an acquire load.
std::thread::id g_mainThread;
thread_local RunLoop* t_currentLoop = nullptr;

class LoopImpl final : public RunLoop, public TimerHost, public std::enable_shared_from_this<LoopImpl> {
public:
    // The constructing thread is the owner for good, so a loop must be made on the thread that
    // will run it.
    explicit LoopImpl(bool isMain) : isMain_(isMain), owner_(std::this_thread::get_id()) {}

    void post(std::function<void()> task) override {
        if (!task) return;
        const bool fromOwner = std::this_thread::get_id() == owner_;
        {
            std::lock_guard lock(mutex_);
            (fromOwner ? tasks_ : incoming_).push_back(std::move(task));
            cv_.notify_all();
        }
        // Called after the mutex is released, so the waker does not run with this thread holding
        // it. A post by the owner needs no wake-up: that thread is already running.
        if (isMain_ && !fromOwner) wakeMainThreadWaiter();
    }

    TimerPtr addTimer(double delay, std::function<void(Timer&)> fire, double repeat) override {
        auto timer = makeTimer(delay, std::move(fire), repeat);
        std::lock_guard lock(mutex_);
        scheduleLocked(timer, timer->date_.load());
        return timer;
    }

    void performAfter(double delay, const void* target, std::string selector, std::function<void()> task) override {
        // The lambda below is never empty, so makeTimer's own check could not catch a missing
        // task.
        if (!task) throw std::invalid_argument("RunLoop::performAfter: no task");
        auto timer = makeTimer(delay, [task = std::move(task)](Timer&) { task(); }, 0);
        timer->isPerform_ = true;
        timer->target_ = target;
        timer->selector_ = std::move(selector);
        std::lock_guard lock(mutex_);
        scheduleLocked(timer, timer->date_.load());
    }

    void cancelPerforms(const void* target, std::string_view selector) override {
        // Locals are destroyed in reverse order, so this must be declared before the lock guard.
        std::vector<std::shared_ptr<TimerImpl>> cancelled;  // destroyed outside the lock
        std::lock_guard lock(mutex_);
        for (auto it = timers_.begin(); it != timers_.end();) {
            auto& t = it->second;
            if (t->isPerform_ && t->target_ == target && (selector.empty() || t->selector_ == selector)) {
                t->valid_.store(false);
                t->scheduled_ = false;
                cancelled.push_back(std::move(t));
                it = timers_.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Takes one item per pass and looks at the queues and the clock afresh each time. With own
    // task A, a due one-shot T and another thread's task B, a task C posted by A runs before T:
    // the order is A, C, T, B and the result 4.
    std::size_t runUntilIdle() override {
        if (std::this_thread::get_id() != owner_)
            throw std::logic_error("RunLoop::runUntilIdle: called from a thread other than the loop's own");
        std::size_t count = 0;
        for (;;) {
            // Declared outside the locked block, so the item's captures are destroyed at the end
            // of the pass with the mutex free.
            std::function<void()> task;
            std::shared_ptr<TimerImpl> timer;
            {
                // The loop's own work first (its tasks, then its timers that are due), and only then what other
                // threads posted: see RunLoop::runUntilIdle.
                std::lock_guard lock(mutex_);
                if (!tasks_.empty()) {
                    task = std::move(tasks_.front());
                    tasks_.pop_front();
                } else if (!(timer = takeDueLocked(Clock::current())) && !incoming_.empty()) {
                    task = std::move(incoming_.front());
                    incoming_.pop_front();
                }
            }
            if (task) {
                task();
            } else if (timer) {
                timer->fireScheduled();
            } else {
                return count;
            }
            ++count;
        }
    }

    void run() override {
        for (;;) {
            runUntilIdle();
            std::unique_lock lock(mutex_);
            // Tested after runUntilIdle(), so work that is ready runs before the loop ends.
            // Clearing the flag uses up this stop, so a later run() starts normally.
            if (stopRequested_) {
                stopRequested_ = false;
                return;
            }
            if (hasTasksLocked()) continue;
            Clock& clock = Clock::the();
            const double wake = firstDateLocked();
            if (clock.now() >= wake) continue;
            // The lock is held from the checks above up to this call. post() and stop() need the
            // same mutex, so neither can change the state between the last check and the wait.
            clock.waitUntil(lock, cv_, wake);
        }
    }

    void runUntil(double deadline) override {
        // Comparisons with NaN are false, so the deadline test below would never end the wait.
        if (std::isnan(deadline)) throw std::invalid_argument("RunLoop::runUntil: the deadline is not a number");
        if (std::this_thread::get_id() != owner_)
            throw std::logic_error("RunLoop::runUntil: called from a thread other than the loop's own");
        {
            std::unique_lock lock(mutex_);
            for (;;) {
                // Unlike in run(), a stop is looked for first, and one found here returns without
                // running ready work.
                if (stopRequested_) {
                    stopRequested_ = false;
                    return;
                }
                if (hasTasksLocked()) break;
                Clock& clock = Clock::the();
                const double now = clock.now();
                const double timerDate = firstDateLocked();
                if (now >= timerDate || now >= deadline) break;
                // Each wake-up goes round and computes the wait again. With deadline 5 and the
                // first timer at 8 this waits until 5; a timer then added for 3 shortens the next
                // wait to 3.
                clock.waitUntil(lock, cv_, std::min(deadline, timerDate));
            }
        }
        runUntilIdle();
    }

    void stop() override {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
        cv_.notify_all();
    }

    double nextTimerDate() const override {
        std::lock_guard lock(mutex_);
        return firstDateLocked();
    }

    bool hasPendingTasks() const override {
        std::lock_guard lock(mutex_);
        return hasTasksLocked();
    }

    // ---- TimerHost ----

    void fireDueTimers(double now) override {
        if (std::this_thread::get_id() == owner_) {
            // On the owning thread the due timers run right here, together with all ready tasks;
            // runUntilIdle() reads the clock itself and does not use `now`.
            runUntilIdle();
            return;
        }
        // Another thread's loop: queue the due firings as tasks, in fire-date order, so that whatever is posted
        // after this call runs after them.
        std::lock_guard lock(mutex_);
        bool queued = false;
        while (auto timer = takeDueLocked(now)) {
            // The closure keeps the timer alive, and fireScheduled() tests validity again when it
            // runs, so a timer invalidated while queued is skipped.
            tasks_.push_back([timer] { timer->fireScheduled(); });
            queued = true;
        }
        if (queued) cv_.notify_all();
    }

    void resetForNewClock() override {
        if (isMain_) reset();
    }

    // Makes a waiting run() or runUntil() test its conditions and read the clock again; it adds no
    // work.
    void wake() override {
        std::lock_guard lock(mutex_);
        cv_.notify_all();
    }

    // Clearing valid_ makes timer handles held elsewhere report invalid. Dropping a closure posted
    // by performOnMainAndWait destroys its promise, which releases the waiting thread.
    void reset() {
        std::deque<std::function<void()>> tasks, incoming;
        std::map<TimerKey, std::shared_ptr<TimerImpl>> timers;
        {
            std::lock_guard lock(mutex_);
            tasks.swap(tasks_);
            incoming.swap(incoming_);
            timers.swap(timers_);
            for (auto& [key, timer] : timers) {
                timer->valid_.store(false);
                timer->scheduled_ = false;
            }
            stopRequested_ = false;
        }
        // Tasks and timers are destroyed here, outside the lock: their captures may post again.
    }

    // valid_ is cleared even without a map entry, as for a one-shot during its scheduled callback.
    // A repeating timer is rescheduled before its callback, so invalidating it from there removes
    // the next firing.
    void unschedule(TimerImpl& timer) {
        std::shared_ptr<TimerImpl> removed;  // destroyed outside the lock
        std::lock_guard lock(mutex_);
        timer.valid_.store(false);
        if (!timer.scheduled_) return;
        timer.scheduled_ = false;
        auto it = timers_.find(timer.key_);
        if (it != timers_.end()) {
            removed = std::move(it->second);
            timers_.erase(it);
        }
    }

private:
    std::shared_ptr<TimerImpl> makeTimer(double delay, std::function<void(Timer&)> fire, double repeat) {
        if (!fire) throw std::invalid_argument("RunLoop::addTimer: no callback");
        // A NaN date would break the strict ordering that the map's keys need.
        if (std::isnan(delay)) throw std::invalid_argument("RunLoop::addTimer: the delay is not a number");
        if (!std::isfinite(repeat) || repeat < 0)
            throw std::invalid_argument("RunLoop::addTimer: the repeat interval must be finite and not negative");
        if (repeat > 0) repeat = std::max(repeat, kMinimumInterval);
        // At clock time 100, a delay of 2.5 gives 102.5 and a delay of -1 gives 100, which is due
        // at once.
        const double date = Clock::current() + std::max(delay, 0.0);
        return std::make_shared<TimerImpl>(weak_from_this(), std::move(fire), date, repeat);
    }

    // The caller holds mutex_. A fresh sequence number makes each key unique, so timers with equal
    // dates all fit in the map. A repeating timer gets a new number at each firing and lines up
    // behind timers already set for the same date.
    void scheduleLocked(const std::shared_ptr<TimerImpl>& timer, double date) {
        timer->date_.store(date);
        timer->key_ = {date, ++sequence_};
        timer->scheduled_ = true;
        timers_.emplace(timer->key_, timer);
        cv_.notify_all();  // the loop's thread may be waiting for a later timer
    }

    double firstDateLocked() const { return timers_.empty() ? kInfinity : timers_.begin()->first.first; }
    bool hasTasksLocked() const { return !tasks_.empty() || !incoming_.empty(); }

    // Takes the earliest timer due at `now`; a repeating one is rescheduled for its next firing after `now`.
    std::shared_ptr<TimerImpl> takeDueLocked(double now) {
        if (timers_.empty() || timers_.begin()->first.first > now) return nullptr;
        auto node = timers_.extract(timers_.begin());
        auto timer = std::move(node.mapped());
        timer->scheduled_ = false;
        if (timer->interval_ > 0) {
            const double last = node.key().first;
            double next = last + timer->interval_;
            // Jumps to the first date in phase after `now`. With last 10, interval 1 and now 13.5,
            // floor(3.5) + 1 is 4, so next is 14 and the firings at 11, 12 and 13 are skipped.
            if (next <= now) next = last + timer->interval_ * (std::floor((now - last) / timer->interval_) + 1);
            // A date still at or before `now` would be taken again at once by the loops that
            // collect due timers.
            if (next <= now) next = now + timer->interval_;  // rounding guard
            scheduleLocked(timer, next);
        }
        return timer;
    }

    const bool isMain_;
    const std::thread::id owner_;
    // Guards the queues, the map, sequence_, stopRequested_ and the timers' key_ and scheduled_.
    // It is not recursive: a callback or a captured object's destructor that used the loop while
    // it is held would deadlock.
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;     // posted by the loop's own thread (and its timers' firings
                                                  // queued by fireDueTimers)
    std::deque<std::function<void()>> incoming_;  // posted by other threads
    std::map<TimerKey, std::shared_ptr<TimerImpl>> timers_;
    std::uint64_t sequence_ = 0;
    bool stopRequested_ = false;
};

void TimerImpl::invalidate() {
    // The strong pointer keeps the loop alive during the call. When the loop is gone, no map holds
    // the timer and only the flag is left to clear.
    if (auto loop = loop_.lock()) {
        loop->unschedule(*this);
    } else {
        valid_.store(false);
    }
}

// The static's initializer runs once even when several threads call together; the others wait
// until the binding is complete.
std::shared_ptr<LoopImpl>& mainLoop() {
    // Made by the first caller, whose thread becomes the main thread. Never destroyed: other threads may still post
    // to it while the process exits.
    static std::shared_ptr<LoopImpl>* loop = [] {
        auto* made = new std::shared_ptr<LoopImpl>(std::make_shared<LoopImpl>(true));
        TimerRegistry::add(*made);
        g_mainThread = std::this_thread::get_id();
        t_currentLoop = made->get();
        g_mainBound.store(true, std::memory_order_release);
        return made;
    }();
    return *loop;
}

}  // namespace

RunLoop& RunLoop::main() { return *mainLoop(); }

RunLoop* RunLoop::current() { return t_currentLoop; }

bool RunLoop::isMainThread() {
    return g_mainBound.load(std::memory_order_acquire) && std::this_thread::get_id() == g_mainThread;
}

void RunLoop::resetMainForTesting() { mainLoop()->reset(); }

std::shared_ptr<RunLoop> makeRunLoopForCurrentThread() {
    if (t_currentLoop) throw std::logic_error("makeRunLoopForCurrentThread: this thread already has a run loop");
    auto loop = std::make_shared<LoopImpl>(false);
    TimerRegistry::add(loop);
    // A bare pointer, which does not keep the loop alive: the caller must hold the returned
    // pointer for as long as this thread uses current().
    t_currentLoop = loop.get();
    return loop;
}

void performOnMainAndWait(const std::function<void()>& task) {
    if (!task) return;
    // Posting and then waiting here would block the one thread that can run the task.
    if (RunLoop::isMainThread()) {
        task();
        return;
    }
    // The promise belongs to the posted closure: if the closure is dropped unrun, the waiter learns it.
    auto promise = std::make_shared<std::promise<void>>();
    auto done = promise->get_future();
    // Capturing `task` by reference works because get() below holds the caller here until the task
    // has finished or the closure was dropped.
    RunLoop::main().post([promise, &task] {
        try {
            task();
            promise->set_value();
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    // Leaves the closure with the only reference. If this one were kept, dropping the closure
    // unrun would not break the promise, and get() would wait forever.
    promise.reset();
    done.get();
}

void performOnMain(std::function<void()> task) { RunLoop::main().post(std::move(task)); }

namespace {
std::atomic<void (*)()> g_mainThreadWaker{nullptr};
}  // namespace

void setMainThreadWaker(void (*waker)()) { g_mainThreadWaker.store(waker); }

void wakeMainThreadWaiter() {
    // Loaded once, so the pointer tested is the one called even if setMainThreadWaker() changes it
    // meanwhile; the old waker may then still get one late call.
    if (void (*waker)() = g_mainThreadWaker.load()) waker();
}

}  // namespace platform
