/*
 * Keeps a table of running view animations beside a main run-loop timer for each one. Starting an
 * animation stores its record, runs the caller's changes with the thread's current id set, then
 * schedules the completion. The note functions find the record through that id, so a setter called
 * outside any changes block notes nothing.
 */
#include "platform/ui/animation.h"

#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/view.h"

#include <algorithm>
#include <map>

namespace platform {

namespace {

std::map<std::uint64_t, ViewAnimation::Record>& inFlightTable() {
    static std::map<std::uint64_t, ViewAnimation::Record> table;
    return table;
}

std::uint64_t gStarted = 0;

// The animation whose `changes` run now on this thread (0 for none).
thread_local std::uint64_t tChanging = 0;

ViewAnimation::Record* changingRecord() {
    if (tChanging == 0) return nullptr;
    // Looked up by id on each call, so a record that has already left the table gives null and the
    // change is dropped.
    auto it = inFlightTable().find(tChanging);
    return it == inFlightTable().end() ? nullptr : &it->second;
}

// Removes the animation's record when the completion ran or when its timer was dropped without firing.
struct InFlightEntry {
    explicit InFlightEntry(std::uint64_t id) : id(id) {}
    InFlightEntry(const InFlightEntry&) = delete;
    InFlightEntry& operator=(const InFlightEntry&) = delete;
    ~InFlightEntry() { inFlightTable().erase(id); }
    std::uint64_t id;
};

}  // namespace

std::vector<ViewAnimation::Record> ViewAnimation::inFlight() {
    std::vector<Record> records;
    for (auto& [id, record] : inFlightTable()) records.push_back(record);
    return records;
}

std::uint64_t ViewAnimation::startedCount() { return gStarted; }

void ViewAnimation::noteAlphaChange(const View& view, double from, double to) {
    if (auto* record = changingRecord()) record->alphaChanges.push_back({&view, from, to});
}

void ViewAnimation::noteTransformChange(const View& view, const AffineTransform& from, const AffineTransform& to) {
    if (auto* record = changingRecord()) record->transformChanges.push_back({&view, from, to});
}

void View::animate(double duration, double delay, AnimationOptions options, std::function<void()> changes,
                   AnimationCompletion completion) {
    ViewAnimation::Record record;
    record.id = ++gStarted;
    record.start = Clock::current();
    // Negative times count as zero: a delay of -1 with a duration of 0.25 gives a 0.25 second
    // timer.
    record.delay = std::max(0.0, delay);
    record.duration = std::max(0.0, duration);
    record.options = options;
    inFlightTable()[record.id] = record;
    // Shared, because the timer's std::function may be copied: the record is erased only when the
    // last owner goes. If the changes throw, this is the sole owner and unwinding removes the
    // record.
    auto entry = std::make_shared<InFlightEntry>(record.id);

    // The final values are in place at once.
    if (changes) {
        struct Changing {
            explicit Changing(std::uint64_t id) : outer(tChanging) { tChanging = id; }
            // Restoring the outer id lets changes made after a nested animate call go to the
            // enclosing animation again.
            ~Changing() { tChanging = outer; }
            std::uint64_t outer;
        } changing(record.id);
        changes();
    }

    RunLoop::main().addTimer(record.delay + record.duration,
                             [entry, completion = std::move(completion)](Timer&) mutable {
                                 // Erased before the completion runs, so a completion that calls
                                 // inFlight() does not see its own animation.
                                 inFlightTable().erase(entry->id);
                                 auto done = std::move(completion);
                                 if (done) done(true);
                             });
}

void View::animate(double duration, std::function<void()> changes, AnimationCompletion completion) {
    animate(duration, 0, AnimationOptionNone, std::move(changes), std::move(completion));
}

}  // namespace platform
