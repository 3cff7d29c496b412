#include "share/client/client_log.h"

#include "platform/core/log.h"

#include <atomic>
#include <mutex>
#include <string>

namespace {

std::atomic<bool> loggingOn{false};
std::mutex prefixMutex;
std::string prefix;

}  // namespace

void clientLog(std::string_view line) {
    if (!loggingOn.load()) return;
    std::string text;
    {
        std::lock_guard lock(prefixMutex);
        text = prefix;
    }
    platform::consoleLog(text.append(line));
}

void clientConsole(std::string_view line) { platform::consoleLog(line); }

void setClientLogging(bool on, std::string_view linePrefix) {
    std::lock_guard lock(prefixMutex);
    prefix = linePrefix;
    loggingOn.store(on);
}
