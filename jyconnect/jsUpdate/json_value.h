#pragma once
// Reads the JSON texts of the script package and the update server (config.json, verify.json, the check reply)
// into platform values: objects keep their key order (a repeated key replaces the value in place), integers that fit
// are Int, other numbers Double. Nothing for text that is not one whole JSON value.

#include "platform/core/value.h"

#include <optional>
#include <string_view>

namespace jsupdate {

std::optional<platform::Value> parseJson(std::string_view text);

}  // namespace jsupdate
