/*
 * Keeps one process-wide record of lost work: a flag that can be read without a lock, and the
 * first error, guarded by a mutex. The overloads that take an exception turn it into an Error and
 * hand it to the main noteLostWork, which sets the flag, logs and stores. lostWork and anyWorkLost
 * read the record back, and the testing function clears both parts.
 */
#include "platform/core/lost_work.h"

#include "platform/core/log.h"
#include "platform/core/planted_state.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>

namespace platform {

namespace {

struct Lost {
    std::mutex mutex;
    std::optional<Error> first;
    std::atomic<bool> any{false};
};

Lost& lost() {
    static auto* made = new Lost;  // lives as long as the process: workers may note a loss while it exits
    return *made;
}

}  // namespace

Error processTroubleError(std::string_view doing, const std::bad_alloc& exception) {
    return Error{kProcessErrorDomain, ENOMEM, std::string(doing) + ": out of memory (" + exception.what() + ")"};
}

Error processTroubleError(std::string_view doing, const std::system_error& exception) {
    return Error{kProcessErrorDomain, exception.code().value(), std::string(doing) + ": " + exception.what()};
}

void noteLostWork(const Error& why) noexcept {
    Lost& state = lost();
    // Set before the steps below, since registering, logging and copying the error can all throw.
    state.any.store(true);
    try {
        forgetAfterEveryTest(&forgetLostWorkForTesting);  // a loss that a test made is not the next test's
        logEvent("process", "lost: " + why.message);
        std::lock_guard lock(state.mutex);
        if (!state.first) state.first = why;
    } catch (...) {
        // Not even the record could be made: lostWork() answers "out of memory".
    }
}

void noteLostWork(std::string_view what, const std::bad_alloc& exception) noexcept {
    try {
        noteLostWork(processTroubleError(what, exception));
    } catch (...) {
        // Building the Error allocates strings and may fail again when memory is short; the flag
        // alone then carries the loss.
        lost().any.store(true);
    }
}

void noteLostWork(std::string_view what, const std::system_error& exception) noexcept {
    try {
        noteLostWork(processTroubleError(what, exception));
    } catch (...) {
        lost().any.store(true);
    }
}

std::optional<Error> lostWork() {
    Lost& state = lost();
    // With no loss noted, the mutex is not touched.
    if (!state.any.load()) return std::nullopt;
    std::lock_guard lock(state.mutex);
    if (state.first) return state.first;
    return Error{kProcessErrorDomain, ENOMEM, "work was lost: out of memory"};
}

bool anyWorkLost() noexcept { return lost().any.load(); }

void forgetLostWorkForTesting() {
    Lost& state = lost();
    std::lock_guard lock(state.mutex);
    state.first.reset();
    state.any.store(false);
}

}  // namespace platform
