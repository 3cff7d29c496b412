#include "platform/web/script_text.h"

#include "platform/core/text.h"

#include <cstdio>

namespace platform {

namespace {

void appendUnitEscape(std::string& out, unsigned unit) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\u%04X", unit & 0xFFFFu);
    out += buffer;
}

}  // namespace

std::string escapeScriptString(std::string_view text, char quote) {
    const bool escapeSingle = quote != '"';
    const bool escapeDouble = quote != '\'';
    const std::u16string units = utf8ToUtf16(text);  // malformed bytes are U+FFFD from here on

    std::string out;
    out.reserve(text.size() + text.size() / 8 + 2);
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        switch (unit) {
            case u'\\': out += "\\\\"; continue;
            case u'\'': out += escapeSingle ? "\\'" : "'"; continue;
            case u'"': out += escapeDouble ? "\\\"" : "\""; continue;
            case u'\n': out += "\\n"; continue;
            case u'\r': out += "\\r"; continue;
            case u'\t': out += "\\t"; continue;
            case u'\b': out += "\\b"; continue;
            case u'\f': out += "\\f"; continue;
            case u'\v': out += "\\v"; continue;
            case u'/':
                out += (!out.empty() && out.back() == '<') ? "\\/" : "/";
                continue;
            default: break;
        }
        if (unit < 0x20 || unit == 0x7F || unit == 0x2028 || unit == 0x2029) {
            appendUnitEscape(out, unit);
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            // utf8ToUtf16 only makes whole pairs, so a high surrogate is always followed by its low one.
            appendUnitEscape(out, unit);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

}  // namespace platform
