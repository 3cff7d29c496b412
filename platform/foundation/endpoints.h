#pragma once
// Network endpoints of the client libraries.
//
// Every address a client library talks to is a setting: the library reads it from a configuration property list in
// the application bundle (one key per endpoint), and the program's `--endpoint NAME=URL` option overrides it for one
// run. Built-in addresses never resolve (they end in ".invalid"), so an unconfigured run fails fast and nothing
// leaves the machine. Tests start their own loopback servers and point an endpoint at them with an override.
//
// Safe to use from any thread.

#include "platform/foundation/bundle.h"

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Sets (or replaces) the override of the endpoint NAME.
void setEndpointOverride(std::string_view name, std::string_view url);
// The override of the endpoint NAME, when one is set.
std::optional<std::string> endpointOverride(std::string_view name);
// Forgets every override (tests).
void clearEndpointOverrides();

// Reads "NAME=URL" (as the `--endpoint` option takes it) and sets the override. Answers false, setting nothing, when
// the text has no "=" or an empty name or URL.
bool setEndpointOverrideFromText(std::string_view text);

// The address of endpoint NAME: its override when set; else the string under `key` in the bundle's property list
// `configFile` (e.g. "SocialSDK-config.plist") of `bundle`, when present and not empty; else `builtIn`. The
// fallbacks are logged (category "endpoint") so a run shows where each address came from.
std::string endpointAddress(std::string_view name, std::string_view configFile, std::string_view key,
                            std::string_view builtIn, const Bundle& bundle = Bundle::main());

}  // namespace platform
