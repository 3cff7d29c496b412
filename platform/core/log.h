#pragma once
// The event log. Everything a person (or a test) may want to follow goes through here, one line per event, tagged
// with a category: "console" (the system console), "screen", "transition", "script", "navigation", "alert", "sound",
// "url", "pasteboard", "file", "defaults", ... Programs attach a sink that writes lines with the clock time; tests
// attach a sink that collects them.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

using LogSink = std::function<void(std::string_view category, std::string_view message)>;

// Adds a sink; returns its id for removeLogSink. Sinks are called in the order added, under a lock, on the logging
// thread.
int addLogSink(LogSink sink);
void removeLogSink(int id);

// Records one event.
void logEvent(std::string_view category, std::string_view message);
// Writes a console line (the platform's console logging).
inline void consoleLog(std::string_view message) { logEvent("console", message); }

// Collects every event while alive (tests use it to check what happened, in order).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    struct Line {
        std::string category;
        std::string message;
    };
    std::vector<Line> lines() const;
    // Messages of one category, in order.
    std::vector<std::string> messages(std::string_view category) const;
    void clear();

private:
    struct State;
    State* state_;
    int id_;
};

}  // namespace platform
