/*
 * Runs a handler repeatedly on a fresh serial queue; each start first cancels the source before
 * it, and the stored minutes become the seconds the source takes.
 */
#include "jyconnect/jsUpdate/js_update_timer.h"

void JsUpdateTimer::start(std::function<void()> handler) {
    stop();
    queue_ = platform::DispatchQueue::createSerial(kQueueLabel);
    timer_ = platform::DispatchTimerSource::create(queue_);
    timer_->setTimer(static_cast<double>(delay_) * 60.0, static_cast<double>(interval_) * 60.0);
    timer_->setEventHandler(std::move(handler));
    timer_->resume();
    isStarted_ = true;
}

void JsUpdateTimer::stop() {
    if (timer_) timer_->cancel();
    timer_.reset();
    isStarted_ = false;
}
