#pragma once
// JY tasks run one at a time on the main thread. One process-wide slot holds the task that is running: a task takes
// it with compare-and-swap when its queued run starts, and gives it back when it is destroyed. A task whose run
// starts while another holds the slot does nothing and is discarded.

#include <atomic>
#include <memory>

class JYApiTask : public std::enable_shared_from_this<JYApiTask> {
public:
    virtual ~JYApiTask();

    // Queues internalMain on the main thread without waiting; the queued call keeps the task alive.
    void postOnMainThread();
    // Takes the slot (empty -> this) and runs main only when that succeeds.
    void internalMain();
    virtual void cancel() {}

    // The task holding the slot, or nullptr.
    static const JYApiTask* runningTask();

protected:
    virtual void main() = 0;
};
