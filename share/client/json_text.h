#pragma once
// The client's two JSON doors: a value as compact JSON text, and a text read as a JSON value.

#include "platform/core/value.h"

#include <optional>
#include <string>
#include <string_view>

std::string jsonFragment(const platform::Value& value);
std::optional<platform::Value> jsonValue(std::string_view text);
