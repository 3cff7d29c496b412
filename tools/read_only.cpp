// What avatar-tool's commands that only read share: the home used as it is, a pasteboard store that is only read,
// and the problems met said on standard error.

#include "tools/commands.h"

#include "platform/core/log.h"
#include "platform/foundation/files.h"
#include "platform/system/pasteboard.h"

#include <atomic>
#include <cerrno>
#include <iostream>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <string_view>

namespace {

// Keeps the path being read in one process-wide string, prepares a home for reading only, and
// collects problems as lines on standard error plus a flag. A ReadProblems picks up log messages
// of its own category while it lives, and messages given to say take the same route through its
// state.
std::string& fileName() {
    static std::string name;
    return name;
}

}  // namespace

void readingFile(const std::string& path) { fileName() = path; }

const std::string& fileBeingRead() { return fileName(); }

void throwIfOutOfMemory(const platform::Error& error) {
    if (error.domain == platform::kFileErrorDomain && error.code == ENOMEM) throw std::bad_alloc();
}

bool useHomeToRead(const std::string& command, const std::string& home) {
    readingFile(home);
    // Set before the home is used, and it stays set even when that fails.
    platform::Pasteboard::setStoreReadOnly(true);
    if (auto used = platform::Home::useExisting(home); !used) {
        std::cerr << "avatar-tool " << command << ": " << used.error().message << "\n";
        return false;
    }
    return true;
}

struct ReadProblems::State {
    std::string command, category;
    std::mutex mutex;
    std::atomic<bool> any{false};
    std::set<std::string, std::less<>> said;  // a file read twice is told once

    // The lock covers both the set and the output, so lines from several threads do not mix.
    void tell(std::string_view message) {
        std::lock_guard lock(mutex);
        if (!said.emplace(message).second) return;
        std::cerr << "avatar-tool " << command << ": " << message << "\n";
        any = true;
    }
};

ReadProblems::ReadProblems(std::string command, std::string category) : state_(new State) {
    state_->command = std::move(command);
    state_->category = std::move(category);
    // The sink captures the state pointer, not this object.
    sink_ = platform::addLogSink([state = state_](std::string_view category, std::string_view message) {
        if (category == state->category) state->tell(message);
    });
}

ReadProblems::~ReadProblems() {
    // The sink must go before the state it points to is deleted.
    platform::removeLogSink(sink_);
    delete state_;
}

void ReadProblems::say(const std::string& message) { state_->tell(message); }

bool ReadProblems::any() const { return state_->any; }
