#include "platform/runloop/clock.h"

#include "platform/core/planted_state.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>
#include <set>
#include <stdexcept>
#include <vector>

#include "platform/runloop/run_loop.h"
#include "platform/runloop/timer_host.h"

namespace platform {

namespace {

constexpr double kUnixToReference = 978307200.0;  // seconds from 1970-01-01 to 2001-01-01
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The real clock's origin: wall-clock time once, at first use, then steady time from there, so that the real clock
// never jumps when the system time is changed.
struct RealOrigin {
    double wallSeconds;  // since the reference date
    std::chrono::steady_clock::time_point steady;
};

const RealOrigin& realOrigin() {
    static const RealOrigin origin{
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() - kUnixToReference,
        std::chrono::steady_clock::now()};
    return origin;
}

// The installed clock. Every clock ever installed is kept until the process ends, so that a thread still holding
// the reference returned by Clock::the() never sees it destroyed under it.
struct Installed {
    std::mutex mutex;
    std::vector<std::shared_ptr<Clock>> kept;
    std::shared_ptr<Clock> real = std::make_shared<RealClock>();
    std::atomic<Clock*> current{real.get()};
};

Installed& installed() {
    static Installed* state = new Installed;  // never destroyed: threads may read the clock during process exit
    return *state;
}

// Registry of timer hosts (run loops and the dispatch timer service).
struct Registry {
    std::mutex mutex;
    std::vector<std::weak_ptr<TimerHost>> hosts;
};

Registry& registry() {
    static Registry* state = new Registry;
    return *state;
}

}  // namespace

// ---- Clock ------------------------------------------------------------------------------------------------------

Clock& Clock::the() { return *installed().current.load(std::memory_order_acquire); }

void Clock::install(std::shared_ptr<Clock> clock) {
    // A test's clock is not the next test's: the test programs' main puts the real clock back after every test.
    if (clock) forgetAfterEveryTest([] { Clock::install(nullptr); });
    auto& state = installed();
    {
        std::lock_guard lock(state.mutex);
        if (!clock) clock = state.real;
        if (std::find(state.kept.begin(), state.kept.end(), clock) == state.kept.end()) state.kept.push_back(clock);
        state.current.store(clock.get(), std::memory_order_release);
    }
    // Threads waiting on the previous clock read the new one.
    TimerRegistry::wakeAll();
}

double threadCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// ---- RealClock --------------------------------------------------------------------------------------------------

double RealClock::now() const {
    const auto& origin = realOrigin();
    return origin.wallSeconds +
           std::chrono::duration<double>(std::chrono::steady_clock::now() - origin.steady).count();
}

void RealClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double deadline) {
    if (std::isnan(deadline)) throw std::invalid_argument("Clock::waitUntil: the deadline is not a number");
    if (deadline == kInfinity) {
        cv.wait(lock);
        return;
    }
    double remaining = deadline - now();
    if (remaining <= 0) return;
    // Waits are capped at a day so that the steady-clock arithmetic never overflows.
    remaining = std::min(remaining, 86400.0);
    cv.wait_for(lock, std::chrono::duration<double>(remaining));
}

// ---- VirtualClock -----------------------------------------------------------------------------------------------

struct VirtualClock::State {
    std::mutex mutex;
    std::atomic<double> now{0};
    std::multiset<std::condition_variable*> waiters;  // guarded by mutex
    std::function<void()> settle;  // main thread only

    void setNow(double value) {
        std::lock_guard lock(mutex);
        if (value > now.load()) now.store(value);
    }
    void notifyWaiters() {
        std::lock_guard lock(mutex);
        for (auto* cv : waiters) cv->notify_all();
    }
};

VirtualClock::VirtualClock(double start) : state_(std::make_shared<State>()) {
    if (!std::isfinite(start)) throw std::invalid_argument("VirtualClock: the start time must be finite");
    state_->now.store(start);
}

double VirtualClock::now() const { return state_->now.load(); }

void VirtualClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double deadline) {
    if (std::isnan(deadline)) throw std::invalid_argument("Clock::waitUntil: the deadline is not a number");
    {
        std::lock_guard guard(state_->mutex);
        if (state_->now.load() >= deadline) return;
        state_->waiters.insert(&cv);
    }
    // Woken by the caller's own notifications or by advance(). advance() notifies without the caller's mutex, so a
    // notification can slip in between the check above and the wait; the bounded wait makes such a miss cost a few
    // milliseconds of real time instead of a hang. The caller re-checks its condition in either case.
    cv.wait_for(lock, std::chrono::milliseconds(20));
    std::lock_guard guard(state_->mutex);
    state_->waiters.erase(state_->waiters.find(&cv));
}

void VirtualClock::advance(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0)
        throw std::invalid_argument("VirtualClock::advance: seconds must be a finite number, zero or more");
    const double target = now() + seconds;
    auto runMain = [this] {
        if (!RunLoop::isMainThread()) return;
        if (auto settle = state_->settle) {
            settle();
        } else {
            RunLoop::main().runUntilIdle();
        }
    };
    runMain();
    for (;;) {
        auto hosts = TimerRegistry::hosts();
        double next = kInfinity;
        for (auto& host : hosts) next = std::min(next, host->nextTimerDate());
        if (!(next <= target)) {
            // A host's own thread may have taken a timer that was due and not handed it on yet (so it no longer
            // looks due): asking every host to fire what is due now waits for that; a repeating timer it fired may
            // then be due again within the step.
            for (auto& host : hosts) host->fireDueTimers(now());
            next = kInfinity;
            for (auto& host : hosts) next = std::min(next, host->nextTimerDate());
            if (!(next <= target)) break;
        }
        state_->setNow(next);
        const double at = now();
        // Every host is asked, not only those that looked due: a host's own thread may have taken a due timer in the
        // meantime, and the host must be given the chance to wait until that timer was handed on.
        for (auto& host : hosts) host->fireDueTimers(at);
        state_->notifyWaiters();
        runMain();
    }
    state_->setNow(target);
    state_->notifyWaiters();
    runMain();
}

void VirtualClock::setSettleStep(std::function<void()> step) { state_->settle = std::move(step); }

std::shared_ptr<VirtualClock> VirtualClock::installNew(double start) {
    auto clock = std::make_shared<VirtualClock>(start);
    Clock::install(clock);
    RunLoop::main();  // binds the main loop to the calling thread if nothing has yet
    TimerRegistry::resetAllForNewClock();
    return clock;
}

// ---- TimerRegistry ----------------------------------------------------------------------------------------------

void TimerRegistry::add(const std::shared_ptr<TimerHost>& host) {
    auto& reg = registry();
    std::lock_guard lock(reg.mutex);
    std::erase_if(reg.hosts, [](const std::weak_ptr<TimerHost>& h) { return h.expired(); });
    reg.hosts.push_back(host);
}

std::vector<std::shared_ptr<TimerHost>> TimerRegistry::hosts() {
    auto& reg = registry();
    std::vector<std::shared_ptr<TimerHost>> out;
    std::lock_guard lock(reg.mutex);
    out.reserve(reg.hosts.size());
    for (auto& weak : reg.hosts)
        if (auto host = weak.lock()) out.push_back(std::move(host));
    return out;
}

void TimerRegistry::wakeAll() {
    for (auto& host : hosts()) host->wake();
}

void TimerRegistry::resetAllForNewClock() {
    for (auto& host : hosts()) host->resetForNewClock();
}

}  // namespace platform
