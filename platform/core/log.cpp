#include "platform/core/log.h"

#include <mutex>
#include <vector>

namespace platform {

namespace {
struct Registry {
    std::recursive_mutex mutex;  // a sink may log again from inside itself
    std::vector<std::pair<int, LogSink>> sinks;
    int next = 1;
};
Registry& registry() {
    static Registry* r = new Registry;  // never destroyed: logging may happen during static destruction
    return *r;
}
}  // namespace

int addLogSink(LogSink sink) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    int id = r.next++;
    r.sinks.emplace_back(id, std::move(sink));
    return id;
}

void removeLogSink(int id) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    std::erase_if(r.sinks, [id](const auto& s) { return s.first == id; });
}

void logEvent(std::string_view category, std::string_view message) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto sinks = r.sinks;  // a sink may remove itself
    for (auto& [id, sink] : sinks) sink(category, message);
}

struct LogCapture::State {
    mutable std::mutex mutex;
    std::vector<Line> lines;
};

LogCapture::LogCapture() : state_(new State) {
    id_ = addLogSink([s = state_](std::string_view category, std::string_view message) {
        std::lock_guard lock(s->mutex);
        s->lines.push_back({std::string(category), std::string(message)});
    });
}

LogCapture::~LogCapture() {
    removeLogSink(id_);
    delete state_;
}

std::vector<LogCapture::Line> LogCapture::lines() const {
    std::lock_guard lock(state_->mutex);
    return state_->lines;
}

std::vector<std::string> LogCapture::messages(std::string_view category) const {
    std::lock_guard lock(state_->mutex);
    std::vector<std::string> out;
    for (const auto& l : state_->lines)
        if (l.category == category) out.push_back(l.message);
    return out;
}

void LogCapture::clear() {
    std::lock_guard lock(state_->mutex);
    state_->lines.clear();
}

}  // namespace platform
