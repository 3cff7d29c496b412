#pragma once
// Network endpoints of the client libraries.
//
// Every address a client library talks to is one of the named endpoints of knownEndpoints(): the library asks for it
// by name, and gets the program's `--endpoint NAME=URL` override when one is set, else the string under the
// endpoint's key in a configuration property list of the application bundle, else the address built into the
// program. Built-in addresses never resolve (they end in ".invalid"), so an unconfigured run fails fast and nothing
// leaves the machine. Tests start their own loopback servers and point an endpoint at them with an override.
//
// The table is the one list of names: `--endpoint` takes no other (checkEndpointOverrideText), `avatar --help` lists
// them, and the README's table of endpoints is checked against it.
//
// Safe to use from any thread.

#include "platform/foundation/bundle.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// One endpoint: the name `--endpoint NAME=URL` takes, the bundle's property list and the key in it that may set its
// address, and the address the program uses when the bundle sets none.
struct EndpointSpec {
    std::string_view name;
    std::string_view configFile;
    std::string_view key;
    std::string_view builtIn;
};

// Every endpoint of the client libraries, in the order the help lists them.
std::span<const EndpointSpec> knownEndpoints();
// The endpoint named NAME (exactly, case included), when there is one.
const EndpointSpec* findEndpoint(std::string_view name);
// The names of knownEndpoints(), comma-separated ("share, sina-mobile-host, ...").
std::string knownEndpointNames();

// Sets (or replaces) the override of the endpoint NAME.
void setEndpointOverride(std::string_view name, std::string_view url);
// The override of the endpoint NAME, when one is set.
std::optional<std::string> endpointOverride(std::string_view name);
// Forgets every override (tests).
void clearEndpointOverrides();

// Checks "NAME=URL" as the `--endpoint` option takes it: answers why it cannot be used (no "=", an empty name or URL,
// or a name that is no known endpoint, with the names there are), or "" when it can.
std::string checkEndpointOverrideText(std::string_view text);
// Reads "NAME=URL" and sets the override. Answers false, setting nothing, when checkEndpointOverrideText refuses it.
bool setEndpointOverrideFromText(std::string_view text);

// The address of endpoint NAME: its override when set; else the string under its key in its property list of
// `bundle`, when present and not empty; else its built-in address. The fallbacks are logged (category "endpoint") so
// a run shows where each address came from. A name that is no known endpoint is a fault of the program: it is
// logged, and the address answered ("http://unknown-endpoint.invalid/") reaches nothing.
std::string endpointAddress(std::string_view name, const Bundle& bundle = Bundle::main());

}  // namespace platform
