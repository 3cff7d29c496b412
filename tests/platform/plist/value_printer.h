#pragma once
// Lets GoogleTest print Values in failure messages.

#include "platform/core/format.h"
#include "platform/core/value.h"

#include <ostream>

namespace platform {
inline void PrintTo(const Value& value, std::ostream* out) { *out << describe(value); }
}  // namespace platform
