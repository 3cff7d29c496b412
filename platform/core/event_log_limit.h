#pragma once
// How much of a message the program's event log (platform/host) writes: a script's text is cut after kLogTextLimit
// bytes and any other message after kEventLogMessageLimit, with the whole text's size (summarizeForLog), so that with
// its time, category and size note a line stays under 400 characters. The limit its sink is attached with
// (addLogSink); tests that read a program's log match long lines by it.

#include "platform/core/log.h"

#include <cstddef>
#include <string_view>

namespace platform {

inline constexpr std::size_t kEventLogMessageLimit = 300;

inline std::size_t eventLogLimit(std::string_view category) {
    return category == "script" ? kLogTextLimit : kEventLogMessageLimit;
}

}  // namespace platform
