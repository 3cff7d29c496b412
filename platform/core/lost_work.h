#pragma once
// Work lost to the process's own trouble where nobody waits for an answer.
//
// Running out of memory (std::bad_alloc) or of threads (a thread the system cannot start, std::system_error) is the
// process's trouble, never a crash. Where a caller waits for the work (a load, a request operation, a thread a caller
// starts), the work fails with the reason and the caller hears it. Where nobody does (a background block queued with
// async(), a timer's firing, work a worker thread had already taken), the work is lost: it is logged, and the first
// such loss is kept here. The program can then no longer vouch for what that work would have done (a reply never
// handed on, a file never written), so it does not go on as if it had been done: the application host ends the run
// with the reason ("the program cannot go on: ...", exit status 1) at its next settle, which stops waiting at once.

#include "platform/core/result.h"

#include <exception>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>

namespace platform {

// The domain of errors of the process's own trouble; the code is the errno value (ENOMEM, EAGAIN).
inline constexpr const char* kProcessErrorDomain = "Process";

// The error of an exception of the process's own trouble, for `doing` ("cannot start the thread \"X\""):
// std::bad_alloc is ENOMEM "out of memory (std::bad_alloc)", std::system_error its code and text.
Error processTroubleError(std::string_view doing, const std::bad_alloc& exception);
Error processTroubleError(std::string_view doing, const std::system_error& exception);

// Records work lost to the process's trouble: logged (category "process", "lost: <message>") and, when it is the
// first, kept. Never throws (a loss that cannot even be recorded in full is kept as "out of memory"). Any thread.
void noteLostWork(const Error& why) noexcept;
void noteLostWork(std::string_view what, const std::bad_alloc& exception) noexcept;
void noteLostWork(std::string_view what, const std::system_error& exception) noexcept;
// The first work lost in this process, if any. Any thread.
std::optional<Error> lostWork();
// Whether any work was lost (cheap; any thread).
bool anyWorkLost() noexcept;
// Tests: forgets what was lost.
void forgetLostWorkForTesting();

// Runs `work`. When it ends by the process's own trouble (std::bad_alloc, std::system_error), the loss is recorded
// (noteLostWork, "<what>: out of memory (std::bad_alloc)") and the answer is false; any other exception passes (a
// fault of the program stays loud). For worker loops, so that one block's trouble neither crashes the process nor
// ends the worker.
template <typename Work>
bool runNotingLostWork(std::string_view what, Work&& work) noexcept(false) {
    try {
        work();
        return true;
    } catch (const std::bad_alloc& e) {
        noteLostWork(what, e);
    } catch (const std::system_error& e) {
        noteLostWork(what, e);
    }
    return false;
}

}  // namespace platform
