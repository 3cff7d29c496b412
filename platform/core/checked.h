#pragma once
// Integer conversions and counters that never overflow: numbers read from other programs (server replies, stored
// settings) are range-checked before they become `int`, and counters stop at their type's limits.

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>

namespace platform {

// The value when it fits `int`; nothing otherwise.
inline std::optional<int> intIfInRange(std::int64_t value) {
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(value);
}

// The integer part of `value` when it is finite and fits `int` (truncation toward zero, as a cast would); nothing
// for NaN, infinities and anything beyond `int`'s range.
inline std::optional<int> intIfInRange(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double whole = std::trunc(value);
    if (whole < static_cast<double>(std::numeric_limits<int>::min()) ||
        whole > static_cast<double>(std::numeric_limits<int>::max()))
        return std::nullopt;
    return static_cast<int>(whole);
}

// `value` clamped to `int`'s range.
inline int clampToInt(std::int64_t value) {
    if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    return static_cast<int>(value);
}

// a + b, stopping at the type's limits instead of overflowing.
template <typename Int>
Int saturatingAdd(Int a, Int b) {
    static_assert(std::is_integral_v<Int> && std::is_signed_v<Int>);
    Int sum{};
    if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? std::numeric_limits<Int>::max() : std::numeric_limits<Int>::min();
    return sum;
}

}  // namespace platform
