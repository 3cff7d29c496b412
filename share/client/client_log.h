#pragma once
// The share-service client's two ways of writing a line: its debug log (shown only while logging is switched on,
// with the client's prefix) and the console (always; a few warnings the developer must see).

#include <string_view>

void clientLog(std::string_view line);
void clientConsole(std::string_view line);
// Switches the debug log and sets its prefix.
void setClientLogging(bool on, std::string_view prefix);
