#pragma once
// The event log. Everything a person (or a test) may want to follow goes through here, one line per event, tagged
// with a category: "console" (the system console), "screen", "transition", "script", "navigation", "alert", "sound",
// "url", "pasteboard", "file", "defaults", ... Programs attach a sink that writes lines with the clock time; tests
// attach a sink that collects them.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

using LogSink = std::function<void(std::string_view category, std::string_view message)>;
// How many bytes of a category's messages a sink writes (it is handed them as summarizeForLog cuts them); a sink
// added without one is handed every message whole.
using LogLineLimit = std::function<std::size_t(std::string_view category)>;

// Adds a sink; returns its id for removeLogSink. Sinks are called in the order added, under a lock, on the logging
// thread.
int addLogSink(LogSink sink, LogLineLimit limit = {});
void removeLogSink(int id);

// Records one event. Every sink is handed the message with its secrets written as "<redacted>": whole
// (redactSecretsForLog), or cut to the sink's limit (summarizeForLog), so a long text that is written cut is redacted
// only as far as it is shown. With no sink attached nothing is done at all.
void logEvent(std::string_view category, std::string_view message);

// ---- what goes into a line ----
//
// Secrets never reach the log: redactSecretsForLog replaces with "<redacted>"
// - the value of a parameter whose name ends in "token", "key" (but is not just "key"), "secret", "password" or
//   "cookie" (any case), written as NAME=VALUE (a URL's query or fragment, a form body:
//   "…#access_token=<redacted>&expires_in=7200"), as NAME = 'VALUE' (a script's assignment), or with the name quoted,
//   as in JSON or a script's object literal ("\"token\":\"<redacted>\"", "'appkey': '<redacted>'");
// - the rest of the line after a "Cookie:" or "Set-Cookie:" header name;
// - every value handed to addLogSecret (a sign-in's access token passed to a script by position, for example).
// Long texts (a message body, a URL) go in as summarizeForLog makes them; the program's event log (platform/host)
// writes every line that way (its sink has a limit), so a script's text is cut there while in-process sinks see it
// whole.
inline constexpr std::size_t kLogTextLimit = 200;
inline constexpr const char* kRedacted = "<redacted>";

std::string redactSecretsForLog(std::string_view text);
// The text as a log line shows it: secrets redacted; when longer than `limit` bytes, its first `limit` bytes (cut on
// a character boundary) and "… (N bytes)", N being the whole text's size. The same as cutting redactSecretsForLog's
// answer, but only the start of a long text is read: as far as the cut, and past it by the length of every
// remembered secret, so that a secret straddling the cut is redacted whole, never shown in part.
std::string summarizeForLog(std::string_view text, std::size_t limit = kLogTextLimit);
// Remembers a secret value (shorter than 4 bytes: ignored) so that the log never shows it; the most recent 64 are
// kept. Any thread.
void addLogSecret(std::string_view value);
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
