#pragma once
// The repeating timer of the update checks: a dispatch timer source on its own serial queue
// "JS_UPDATE_TIMER_QUEUE", first firing `delay` minutes after start (at once for 0), then every `interval` minutes,
// driven by the platform clock.

#include "platform/runloop/dispatch.h"

#include <cstdint>
#include <functional>

class JsUpdateTimer {
public:
    static constexpr const char* kQueueLabel = "JS_UPDATE_TIMER_QUEUE";

    JsUpdateTimer(std::uint64_t interval, std::uint64_t delay) : interval_(interval), delay_(delay) {}  // minutes
    ~JsUpdateTimer() { stop(); }
    JsUpdateTimer(const JsUpdateTimer&) = delete;
    JsUpdateTimer& operator=(const JsUpdateTimer&) = delete;

    // Makes the queue and the source and starts it; the handler runs on the queue. Starting again replaces the
    // source.
    void start(std::function<void()> handler);
    // The timer no longer fires.
    void stop();
    bool isStarted() const { return isStarted_; }

    std::uint64_t interval() const { return interval_; }
    std::uint64_t delay() const { return delay_; }
    // The queue of the started timer (nullptr before start); tests flush it with sync().
    const platform::DispatchQueuePtr& queue() const { return queue_; }

private:
    std::uint64_t interval_;
    std::uint64_t delay_;
    platform::DispatchQueuePtr queue_;
    platform::DispatchTimerSourcePtr timer_;
    bool isStarted_ = false;
};
