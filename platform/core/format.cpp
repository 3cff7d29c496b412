/*
 * Turns values and printf-style formats into text. The describe functions choose a form by the
 * value's type: scalars are written directly, while arrays and dictionaries go through
 * describeInto, which calls itself for each nested item and hands other values back to describe.
 * Number formatting runs inside a CLocaleScope, which changes the locale of the calling thread
 * only and puts the old one back on every exit.
 */
#include "platform/core/format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <locale.h>

namespace platform {

namespace {

locale_t cLocale() {
    // Made once, on first use, and never freed, so the handle stays valid for every thread that
    // switches to it.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// Switches the calling thread to the C locale for as long as it lives.
class CLocaleScope {
public:
    CLocaleScope() : previous_(uselocale(cLocale())) {}
    ~CLocaleScope() { uselocale(previous_); }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t previous_;
};

std::string describeDouble(double d) {
    CLocaleScope scope;
    // The longest result, 17 digits with sign, point and an exponent such as e-308, takes 24
    // characters and the terminator.
    char buffer[40];
    // Starting at %g's default precision keeps whole numbers up to six digits out of exponent form ("100000").
    for (int precision = 6; precision <= 17; ++precision) {
        std::snprintf(buffer, sizeof buffer, "%.*g", precision, d);
        // The read-back needs the C locale too, or the point might not parse. 1234567 gives
        // "1.23457e+06" at precision 6, which reads back as 1234570, so the loop goes on to 7 and
        // "1234567".
        if (std::strtod(buffer, nullptr) == d) break;  // also ends the loop for inf; nan prints alike at any precision
    }
    return buffer;
}

std::string describeBytes(const Bytes& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out = "<";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0 && i % 4 == 0) out += ' ';
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0x0F];
    }
    out += '>';
    return out;
}

std::string describeDate(Date date) {
    // Rounds down, not toward zero: -0.5 becomes -1, the last second before the epoch, not the
    // epoch itself.
    const std::time_t seconds = static_cast<std::time_t>(std::floor(date.unix()));
    std::tm utc{};
    // gmtime_r fails when the year does not fit its field; the plain number of seconds is written
    // then.
    if (!gmtime_r(&seconds, &utc)) return format("%.0f", date.unix());
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S +0000", &utc);
    return buffer;
}

bool needsQuotes(const std::string& s) {
    if (s.empty()) return true;
    for (char ch : s) {
        // Explicit ranges keep the answer independent of the locale; the bytes of non-ASCII
        // characters fall outside them, so such text is quoted.
        const bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                           ch == '_' || ch == '.' || ch == '$';
        if (!plain) return true;
    }
    return false;
}

std::string quoted(const std::string& s) {
    if (!needsQuotes(s)) return s;
    std::string out = "\"";
    for (char ch : s) {
        if (ch == '"' || ch == '\\') out += '\\';
        out += ch;
    }
    out += '"';
    return out;
}

// The opening bracket gets no indentation because the caller has already written what precedes it.
// At depth 1 items start after 8 spaces and the closing bracket after 4.
void describeInto(std::string& out, const Value& value, int depth, bool inContainer, bool yesNo) {
    const std::string inner(static_cast<std::size_t>(depth + 1) * 4, ' ');
    const std::string closing(static_cast<std::size_t>(depth) * 4, ' ');
    if (const Array* array = value.arrayIf()) {
        out += "(\n";
        for (std::size_t i = 0; i < array->size(); ++i) {
            out += inner;
            describeInto(out, (*array)[i], depth + 1, true, yesNo);
            out += i + 1 < array->size() ? ",\n" : "\n";
        }
        out += closing + ")";
    } else if (const Dictionary* dictionary = value.dictionaryIf()) {
        out += "{\n";
        for (const auto& [key, item] : *dictionary) {
            out += inner + quoted(key) + " = ";
            describeInto(out, item, depth + 1, true, yesNo);
            out += ";\n";
        }
        out += closing + "}";
    } else if (const std::string* s = value.stringIf(); s && inContainer) {
        out += quoted(*s);
    } else if (const bool* flag = value.boolIf(); flag && yesNo) {
        out += *flag ? "YES" : "NO";
    } else {
        // Containers are handled above, so describe cannot call back into this function from here.
        // A string outside any container also arrives here and stays unquoted.
        out += describe(value);
    }
}

}  // namespace

std::string vformat(const char* fmt, va_list args) {
    CLocaleScope scope;
    char small[256];
    va_list copy;
    // vsnprintf uses up the list it is given, so each of the two passes works on its own copy.
    va_copy(copy, args);
    const int length = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (length < 0) return {};
    // The length leaves out the terminator: 255 characters still fit the small buffer, 256 need
    // the second pass.
    if (static_cast<std::size_t>(length) < sizeof small) return std::string(small, static_cast<std::size_t>(length));
    std::string out(static_cast<std::size_t>(length), '\0');
    va_copy(copy, args);
    // The extra byte is the string's own terminator, which vsnprintf overwrites with the same
    // zero.
    std::vsnprintf(out.data(), out.size() + 1, fmt, copy);
    va_end(copy);
    return out;
}

std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string out = vformat(fmt, args);
    va_end(args);
    return out;
}

std::string describe(const Value& value) {
    switch (value.type()) {
        case Value::Type::Null: return "(null)";
        case Value::Type::Bool: return *value.boolIf() ? "1" : "0";
        case Value::Type::Int: return format("%lld", static_cast<long long>(*value.intIf()));
        case Value::Type::UInt: return format("%llu", static_cast<unsigned long long>(*value.uintIf()));
        case Value::Type::Double: return describeDouble(*value.doubleIf());
        case Value::Type::Decimal: return value.decimalIf()->text();
        case Value::Type::String: return *value.stringIf();
        case Value::Type::Bytes: return describeBytes(*value.bytesIf());
        case Value::Type::Date: return describeDate(*value.dateIf());
        case Value::Type::Array:
        case Value::Type::Dictionary: {
            std::string out;
            describeInto(out, value, 0, false, false);
            return out;
        }
    }
    return {};
}

std::string describeSetting(const Value& value) {
    std::string out;
    describeInto(out, value, 0, false, true);
    return out;
}

}  // namespace platform
