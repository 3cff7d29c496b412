#pragma once
// String formatting used everywhere a formatted text is built. Numbers are always written in the C locale (a full
// stop as the decimal point, no grouping), whatever locale the process has set, so that texts sent to pages, servers
// and files do not change with the user's settings.
//
// An object placeholder in a format becomes "%s" with describe(...).c_str().

#include "platform/core/value.h"

#include <concepts>
#include <cstdarg>
#include <string>

namespace platform {

// printf-style formatting into a std::string, in the C locale.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string vformat(const char* fmt, va_list args) __attribute__((format(printf, 1, 0)));

// The value as the platform's description writes it:
// - null (a missing object): "(null)"
// - string: the text itself
// - integers: decimal; booleans: "1" or "0"
// - double: "%g" with the fewest digits, six or more, that read back as the same number ("3.5", "0.1", "100000",
//   "1234567", "1e+100")
// - decimal: its literal digits
// - bytes: lower-case hexadecimal between angle brackets, a space after every four bytes ("<01020304 05>")
// - date: "2001-01-01 00:00:00 +0000" (UTC)
// - array: "(\n    1,\n    2\n)"; dictionary: "{\n    key = value;\n}", nested containers indented by four more
//   spaces; inside containers a string is quoted (with '"' and '\' escaped) unless it is only ASCII letters, digits,
//   '_', '.' and '$'.
std::string describe(const Value& value);
// The same, except that booleans are written "YES" and "NO": how user-defaults values are shown to a person (the
// `dump defaults` command of the host and `avatar-tool defaults` print them this way).
std::string describeSetting(const Value& value);

// The pointed-to value's description, or "(null)" for nullptr. A template so that a literal 0 still means the
// number 0 and picks the overload above.
template <std::same_as<Value> T>
std::string describe(const T* maybe) {
    return maybe ? describe(*maybe) : std::string("(null)");
}

}  // namespace platform
