/*
 * Passes lines to the switchable debug log or straight to the console.
 */
#include "share/client/client_log.h"

#include "platform/core/log.h"
#include "share/client/rz_utils.h"

#include <string>

void clientLog(std::string_view line) {
    if (!RZUtils::openLog()) return;
    // The "%s" format keeps percent signs in the line from being read as directives.
    RZUtils::outLog("%s", std::string(line).c_str());
}

void clientConsole(std::string_view line) { platform::consoleLog(line); }

void setClientLogging(bool on, std::string_view prefix) {
    RZUtils::setPrefix(std::string(prefix));
    RZUtils::setOpenLog(on);
}
