/*
 * Implements the one-at-a-time rule with a single atomic pointer that tasks claim and release.
 */
#include "JYApi/jy_api_task.h"

#include "platform/runloop/dispatch.h"

namespace {

std::atomic<const JYApiTask*>& slot() {
    static std::atomic<const JYApiTask*> running{nullptr};
    return running;
}

}  // namespace

JYApiTask::~JYApiTask() {
    const JYApiTask* self = this;
    // Clears the slot only if this task holds it, so a discarded task can't release the running
    // one. A failed exchange overwrites self, hence the local copy.
    slot().compare_exchange_strong(self, nullptr);
}

void JYApiTask::postOnMainThread() {
    // Requires that a shared_ptr already owns the task; otherwise shared_from_this throws.
    auto self = shared_from_this();
    platform::DispatchQueue::main()->async([self] { self->internalMain(); });
}

void JYApiTask::internalMain() {
    const JYApiTask* empty = nullptr;
    if (slot().compare_exchange_strong(empty, this)) main();
}

const JYApiTask* JYApiTask::runningTask() { return slot().load(); }
