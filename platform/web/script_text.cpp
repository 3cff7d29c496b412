#include "platform/web/script_text.h"

#include "platform/core/text.h"

#include <array>
#include <cstdint>
#include <cstdio>

namespace platform {

namespace {

void appendUnitEscape(std::string& out, unsigned unit) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\u%04X", unit & 0xFFFFu);
    out += buffer;
}

// The bytes a literal keeps as they are: for both quotes escaped, only the single quote, only the double quote.
constexpr std::array<bool, 256> keptFor(bool single, bool dbl) {
    std::array<bool, 256> kept{};
    for (int c = 0x20; c < 0x7F; ++c)
        kept[c] = c != '\\' && c != '/' && !(c == '\'' && single) && !(c == '"' && dbl);
    return kept;
}
constexpr std::array<bool, 256> keptBytes[3] = {keptFor(true, true), keptFor(true, false), keptFor(false, true)};

}  // namespace

std::string escapeScriptString(std::string_view text, char quote) {
    std::string out;
    out.reserve(text.size() + text.size() / 8 + 2);
    appendEscapedScriptString(out, text, quote);
    return out;
}

void appendEscapedScriptString(std::string& out, std::string_view text, char quote) {
    const bool escapeSingle = quote != '"';
    const bool escapeDouble = quote != '\'';
    auto escapeUnit = [&](char16_t unit) {
        switch (unit) {
            case u'\\': out += "\\\\"; return;
            case u'\'': out += escapeSingle ? "\\'" : "'"; return;
            case u'"': out += escapeDouble ? "\\\"" : "\""; return;
            case u'\n': out += "\\n"; return;
            case u'\r': out += "\\r"; return;
            case u'\t': out += "\\t"; return;
            case u'\b': out += "\\b"; return;
            case u'\f': out += "\\f"; return;
            case u'\v': out += "\\v"; return;
            case u'/': out += (!out.empty() && out.back() == '<') ? "\\/" : "/"; return;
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
    };
    // Printable ASCII that stays as it is (all but the backslash, "/" and the quotes escaped) is copied a run at a
    // time; the rest goes one UTF-16 unit at a time.
    const std::array<bool, 256>& kept = keptBytes[escapeSingle ? (escapeDouble ? 0 : 1) : 2];
    // Whether a word of eight bytes holds one that is not kept.
    auto holdsOther = [&](std::uint64_t word) {
        return wordHoldsByteBelowOrHigh(word, 0x20) || wordHoldsByte(word, 0x7F) || wordHoldsByte(word, '\\') ||
               wordHoldsByte(word, '/') || (escapeSingle && wordHoldsByte(word, '\'')) ||
               (escapeDouble && wordHoldsByte(word, '"'));
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        while (i + 8 <= text.size() && !holdsOther(readWord(text.data() + i))) i += 8;
        while (i < text.size() && kept[static_cast<unsigned char>(text[i])]) ++i;
        out.append(text, start, i - start);
        if (i >= text.size()) break;
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            escapeUnit(static_cast<char16_t>(text[i++]));
            continue;
        }
        // A run of non-ASCII bytes: UTF-8 sequences never hold an ASCII byte, so the run converts on its own exactly
        // as within the whole text (malformed bytes are U+FFFD from here on).
        const std::size_t runStart = i;
        while (i < text.size() && static_cast<unsigned char>(text[i]) >= 0x80) ++i;
        for (const char16_t unit : utf8ToUtf16(text.substr(runStart, i - runStart))) escapeUnit(unit);
    }
}

}  // namespace platform
