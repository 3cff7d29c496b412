/*
 * Turns a platform value into compact JSON text by walking it recursively and appending to one
 * output string. write() tests the kinds one after another and returns at the first match;
 * dictionaries and lists call it again for their items, and keys take the same escaping as text
 * values.
 */
#include "share/client/json_text.h"

#include "platform/core/format.h"

namespace {

void write(std::string& out, const platform::Value& value);

void writeString(std::string& out, const std::string& text) {
    out += '"';
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) out += platform::format("\\u%04x", c);
                else out += static_cast<char>(c);
        }
    }
    out += '"';
}

void write(std::string& out, const platform::Value& value) {
    if (const auto* text = value.stringIf()) return writeString(out, *text);
    if (const auto* dict = value.dictionaryIf()) {
        out += '{';
        bool first = true;
        for (const auto& [key, item] : *dict) {
            if (!first) out += ',';
            first = false;
            writeString(out, key);
            out += ':';
            write(out, item);
        }
        out += '}';
        return;
    }
    if (const auto* list = value.arrayIf()) {
        out += '[';
        for (std::size_t i = 0; i < list->size(); ++i) {
            if (i) out += ',';
            write(out, (*list)[i]);
        }
        out += ']';
        return;
    }
    if (const auto* flag = value.boolIf()) {
        out += *flag ? "true" : "false";
        return;
    }
    // Integers are handled before the double branch because a double cannot hold every integer
    // above 2^53.
    if (value.isInt() || value.isUInt()) {
        out += value.isInt() ? std::to_string(*value.intIf()) : std::to_string(*value.uintIf());
        return;
    }
    if (value.isNumber()) {
        // Seventeen significant digits let a finite double read back as the same value: 0.1 is
        // written as 0.10000000000000001.
        out += platform::format("%.17g", value.toDouble());
        return;
    }
    out += "null";
}

}  // namespace

std::string jsonFragment(const platform::Value& value) {
    std::string out;
    write(out, value);
    return out;
}

std::optional<platform::Value> jsonValue(std::string_view) { return std::nullopt; }
