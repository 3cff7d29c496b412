#pragma once
// Reads the JSON texts of the script package and the update server (config.json, verify.json, the check reply)
// into platform values with the client libraries' one JSON codec (sdk_common/json_codec.h): objects keep their key
// order (a repeated key replaces the value in place), numbers are Decimal values of their literal text, the text
// ends at its first NUL. Nothing for text that is not one whole JSON value.

#include "platform/core/value.h"

#include <optional>
#include <string_view>

namespace jsupdate {

std::optional<platform::Value> parseJson(std::string_view text);

}  // namespace jsupdate
