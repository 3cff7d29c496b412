/*
 * Turns JSON text into platform values by recursive descent, and values back into text by a
 * matching recursive walk. In the parser, scanValue picks a branch from the first byte and the
 * scanRestOf functions call it again for members, sharing one cursor, pos_, over a view of the
 * caller's text. In the writer, appendValue plays the same part and appends to one output string
 * passed down by reference. A failing step records its error and returns false, and callers on the
 * way out may add their own, which gives the trace its inner-to-outer order. The public calls
 * reset trace and depth before any work, because a failed call leaves depth_ raised.
 */
#include "sdk_common/json_codec.h"

#include "platform/core/format.h"
#include "platform/core/text.h"

#include <algorithm>

namespace sdk {

using platform::Array;
using platform::Dictionary;
using platform::Value;

namespace {

// Vertical tab and form feed count as space here, beyond the four characters of the JSON standard.
// NUL does not, so skipWhitespace stops at the end of the input.
bool isJsonSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// The bytes that end a plain run inside a string: the quotation mark, the backslash and the controls 0x01-0x1F (the
// end of the input ends a run as well).
bool endsRun(unsigned char c) { return c == '"' || c == '\\' || (c >= 0x01 && c <= 0x1F); }

}  // namespace

const char* jsonClassName(const Value& value) {
    switch (value.type()) {
    case Value::Type::Bytes: return "NSData";
    case Value::Type::Date: return "NSDate";
    default: return platform::typeName(value.type());
    }
}

// ---- the trace ----

void JsonBase::addError(JsonErrorCode code, std::string description) {
    // The two notifications must bracket the change: the first goes out while the old trace is
    // still in place, the second once the new entry is there.
    willChangeValueForKey(kJsonErrorTraceKey);
    trace_.push_back(platform::Error{domain_, static_cast<std::int64_t>(code), std::move(description)});
    didChangeValueForKey(kJsonErrorTraceKey);
}

void JsonBase::clearErrorTrace() {
    willChangeValueForKey(kJsonErrorTraceKey);
    trace_.clear();
    didChangeValueForKey(kJsonErrorTraceKey);
}

std::optional<platform::Error> JsonBase::underlyingError(std::size_t index) const {
    // Index 0 is the innermost error and has nothing before it. For index 2 of a three-entry trace
    // the result is trace_[1].
    if (index == 0 || index > trace_.size()) return std::nullopt;
    return trace_[index - 1];
}

std::optional<platform::Error> JsonBase::lastError() const {
    if (trace_.empty()) return std::nullopt;
    return trace_.back();
}

std::string JsonBase::errorTraceDescription() const {
    if (trace_.empty()) return "(null)";
    Array errors;
    for (const auto& error : trace_) {
        errors.push_back(Value(platform::format("Error Domain=%s Code=%lld \"%s\"", error.domain.c_str(),
                                                static_cast<long long>(error.code), error.message.c_str())));
    }
    return platform::describe(Value(std::move(errors)));
}

// The level is counted before the check, so with a limit of 512 the 512th nested container passes
// and the 513th is refused. Callers return at once on false without calling leaveLevel; the next
// public call sets depth_ back to 0.
bool JsonBase::enterLevel() {
    ++depth_;
    if (maxDepth_ != 0 && depth_ > maxDepth_) {
        addError(JsonErrorCode::TooDeep, "Nested too deep");
        return false;
    }
    return true;
}

// ---- parser ----

std::optional<Value> JsonParser::objectWithString(std::optional<std::string_view> text) {
    // The text is parsed in full before the container check, so "12" parses and then fails with
    // code 4 as its sole error, while broken text keeps the errors of the scan.
    auto value = fragmentWithString(text);
    if (!value) return std::nullopt;
    if (!value->isDictionary() && !value->isArray()) {
        addError(JsonErrorCode::NotContainer, "Valid fragment, but not JSON");
        return std::nullopt;
    }
    return value;
}

std::optional<Value> JsonParser::fragmentWithString(std::optional<std::string_view> text) {
    clearErrorTrace();
    if (!text) {
        addError(JsonErrorCode::NilInput, "Input was 'nil'");
        return std::nullopt;
    }
    // When there is no NUL, find gives npos and substr takes the whole text. This is a view, not a
    // copy, so the caller's bytes must stay alive and unchanged until the call returns.
    text_ = text->substr(0, text->find('\0'));
    pos_ = 0;
    depth_ = 0;
    Value value;
    const bool ok = scanValue(value);
    // The end is checked only after a good scan, so "Garbage after JSON" is never added on top of
    // a syntax error.
    const bool atEnd = ok && scanIsAtEnd();
    if (ok && !atEnd) addError(JsonErrorCode::Garbage, "Garbage after JSON");
    // Dropping the view on success and failure alike keeps the parser from holding a pointer into
    // the caller's buffer after the call.
    text_ = {};
    if (!ok || !atEnd) return std::nullopt;
    return value;
}

void JsonParser::skipWhitespace() {
    while (isJsonSpace(peek())) ++pos_;
}

bool JsonParser::scanIsAtEnd() {
    skipWhitespace();
    // Since text_ was cut at the first NUL, a 0 from peek can only mean that the input is used up.
    return peek() == 0;
}

// Consumes one value and leaves pos_ on the byte after it. The opening byte of a string, container
// or literal is consumed here, so the helpers start behind it; scanNumber starts on its first
// byte, which belongs to the number. `out` is assigned only on success.
bool JsonParser::scanValue(Value& out) {
    skipWhitespace();
    const unsigned char c = peek();
    switch (c) {
    case 0: addError(JsonErrorCode::EndOfInput, "Unexpected end of string"); return false;
    case '"': {
        ++pos_;
        std::string text;
        if (!scanRestOfString(text)) return false;
        out = Value(std::move(text));
        return true;
    }
    case '[': ++pos_; return scanRestOfArray(out);
    case '{': ++pos_; return scanRestOfDictionary(out);
    case 't':
        ++pos_;
        if (!scanLiteral("rue", "Expected 'true'")) return false;
        out = Value(true);
        return true;
    case 'f':
        ++pos_;
        if (!scanLiteral("alse", "Expected 'false'")) return false;
        out = Value(false);
        return true;
    case 'n':
        ++pos_;
        if (!scanLiteral("ull", "Expected 'null'")) return false;
        out = Value();
        return true;
    case '+': addError(JsonErrorCode::BadNumber, "Leading + disallowed in number"); return false;
    default:
        if (c == '-' || isDigit(c)) return scanNumber(out);
        addError(JsonErrorCode::Syntax, "Unrecognised leading character");
        return false;
    }
}

bool JsonParser::scanLiteral(std::string_view rest, const char* error) {
    // Near the end of the input substr returns fewer bytes, so a cut-off "tru" compares unequal
    // without reading past the end. What follows the literal is left to the caller: a top-level
    // "truex" passes here and then fails as garbage.
    if (text_.substr(pos_, rest.size()) != rest) {
        addError(JsonErrorCode::Syntax, error);
        return false;
    }
    pos_ += rest.size();
    return true;
}

bool JsonParser::scanRestOfArray(Value& out) {
    // The matching leaveLevel is on the success path alone, where the closing bracket is read.
    if (!enterLevel()) return false;
    if (peek() == 0) {
        addError(JsonErrorCode::EndOfInput, "End of input while parsing array");
        return false;
    }
    Array array;
    array.reserve(8);
    for (;;) {
        skipWhitespace();
        if (peek() == ']') {
            ++pos_;
            leaveLevel();
            out = Value(std::move(array));
            return true;
        }
        Value member;
        if (!scanValue(member)) {
            // Added after the error scanValue recorded, so the cause stays first and this context
            // follows it; each enclosing container adds one more.
            addError(JsonErrorCode::Syntax, "Expected value while parsing array");
            return false;
        }
        array.push_back(std::move(member));
        skipWhitespace();
        if (peek() == ',') {
            ++pos_;
            // Looking past the comma here is what refuses "[1,]": the top of the loop would take
            // the bracket as a normal end of the array.
            skipWhitespace();
            if (peek() == ']') {
                addError(JsonErrorCode::TrailingComma, "Trailing comma disallowed in array");
                return false;
            }
        }
        // Catches input such as "[1" or "[1," with one end-of-input error; going round again would
        // record scanValue's error and the array's instead.
        if (peek() == 0) {
            addError(JsonErrorCode::EndOfInput, "End of input while parsing array");
            return false;
        }
    }
}

bool JsonParser::scanRestOfDictionary(Value& out) {
    if (!enterLevel()) return false;
    if (peek() == 0) {
        addError(JsonErrorCode::EndOfInput, "End of input while parsing object");
        return false;
    }
    Dictionary dictionary;
    for (;;) {
        skipWhitespace();
        if (peek() == '}') {
            ++pos_;
            leaveLevel();
            out = Value(std::move(dictionary));
            return true;
        }
        std::string key;
        // Keys must be quoted strings, so {1:2} stops here before any value is read.
        if (peek() != '"') {
            addError(JsonErrorCode::Syntax, "Object key string expected");
            return false;
        }
        ++pos_;
        if (!scanRestOfString(key)) {
            addError(JsonErrorCode::Syntax, "Object key string expected");
            return false;
        }
        skipWhitespace();
        if (peek() != ':') {
            addError(JsonErrorCode::Syntax, "Expected ':' separating key and value");
            return false;
        }
        ++pos_;
        Value value;
        if (!scanValue(value)) {
            addError(JsonErrorCode::Syntax, platform::format("Object value expected for key: %s", key.c_str()));
            return false;
        }
        // The key is moved only now because the failure text above still needs it.
        dictionary.set(std::move(key), std::move(value));
        skipWhitespace();
        if (peek() == ',') {
            ++pos_;
            skipWhitespace();
            // As in arrays, the brace must be tested right after the comma, or {"a":1,} would end
            // normally at the top of the loop.
            if (peek() == '}') {
                addError(JsonErrorCode::TrailingComma, "Trailing comma disallowed in object");
                return false;
            }
        }
        if (peek() == 0) {
            addError(JsonErrorCode::EndOfInput, "End of input while parsing object");
            return false;
        }
    }
}

// Starts behind the opening quotation mark and alternates between copying a plain run and decoding
// one escape: for a\nb it appends "a", then a line feed, then "b". It appends to `out`, so callers
// pass an empty string.
bool JsonParser::scanRestOfString(std::string& out) {
    out.reserve(16);
    for (;;) {
        const std::size_t start = pos_;
        while (pos_ < text_.size() && !endsRun(static_cast<unsigned char>(text_[pos_]))) ++pos_;
        if (pos_ > start) {
            const std::string_view run = text_.substr(start, pos_ - start);
            // Validity is checked per run, and valid runs are copied as they are; only a damaged
            // run pays for the trip through UTF-16. Runs end at ASCII bytes, so a multi-byte
            // character is never split between two runs.
            if (platform::isValidUtf8(run)) {
                out.append(run);
            } else {
                out += platform::utf16ToUtf8(platform::utf8ToUtf16(run));
            }
        }
        const unsigned char c = peek();
        if (c == '"') {
            ++pos_;
            return true;
        }
        // The end of the input also arrives here, since peek then gives 0: an unclosed "abc
        // records code 5 with '0x0'.
        if (c != '\\') {
            addError(JsonErrorCode::ControlChar, platform::format("Unescaped control character '0x%x'", c));
            return false;
        }
        ++pos_;
        const unsigned char escape = peek();
        switch (escape) {
        case '"':
        case '\\':
        case '/': out += static_cast<char>(escape); ++pos_; break;
        case 'b': out += '\b'; ++pos_; break;
        case 'f': out += '\f'; ++pos_; break;
        case 'n': out += '\n'; ++pos_; break;
        case 'r': out += '\r'; ++pos_; break;
        case 't': out += '\t'; ++pos_; break;
        case 'u':
            ++pos_;
            if (!scanUnicodeChar(out)) {
                addError(JsonErrorCode::BadUnicode, "Broken unicode character");
                return false;
            }
            break;
        default:
            addError(JsonErrorCode::BadEscape, platform::format("Illegal escape sequence '0x%x'", escape));
            return false;
        }
        if (peek() == 0) {
            addError(JsonErrorCode::EndOfInput, "Unexpected EOF while parsing string");
            return false;
        }
    }
}

// Builds the number from the left, 16 times the value so far plus the new digit: "00e9" gives 0,
// 0, 14, then 14 * 16 + 9 = 233. On failure pos_ stays on the byte that is not a hex digit.
bool JsonParser::scanHexQuad(std::uint32_t& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = platform::hexDigitValue(static_cast<char>(peek()));
        if (digit < 0) {
            addError(JsonErrorCode::BadUnicode, "Missing hex digit in quad");
            return false;
        }
        ++pos_;
        out = out * 16 + static_cast<std::uint32_t>(digit);
    }
    return true;
}

bool JsonParser::scanUnicodeChar(std::string& out) {
    std::uint32_t high = 0;
    if (!scanHexQuad(high)) {
        addError(JsonErrorCode::BadUnicode, "Missing hex quad");
        return false;
    }
    // Anything outside the surrogate range is a whole character by itself and needs no second
    // escape.
    if (high < 0xD800 || high > 0xDFFF) {
        platform::appendUtf8(out, static_cast<char32_t>(high));
        return true;
    }
    // 0xDC00 to 0xDFFF is the second half of a pair and cannot come first.
    if (high > 0xDBFF) {
        addError(JsonErrorCode::BadUnicode, "Invalid high character in surrogate pair");
        return false;
    }
    std::uint32_t low = 0;
    // The bound is tested before text_[pos_ + 1] is read, so a backslash as the last byte fails
    // cleanly.
    if (peek() != '\\' || pos_ + 1 >= text_.size() || text_[pos_ + 1] != 'u') {
        addError(JsonErrorCode::BadUnicode, "Missing low character in surrogate pair");
        return false;
    }
    pos_ += 2;
    if (!scanHexQuad(low)) {
        addError(JsonErrorCode::BadUnicode, "Missing low character in surrogate pair");
        return false;
    }
    if (low < 0xDC00 || low > 0xDFFF) {
        addError(JsonErrorCode::BadUnicode, "Invalid low surrogate char");
        return false;
    }
    platform::appendUtf8(out, static_cast<char32_t>(0x10000 + (high - 0xD800) * 0x400 + (low - 0xDC00)));
    return true;
}

// Walks the number grammar only to find where the literal ends and to refuse bad forms; the value
// is made from the text slice. "0", "-0" and "0.5" pass, while "01", "-", "1." and "1e" each fail
// at their own check.
bool JsonParser::scanNumber(Value& out) {
    const std::size_t start = pos_;
    if (peek() == '-') ++pos_;
    if (peek() == '0') {
        ++pos_;
        if (isDigit(peek())) {
            addError(JsonErrorCode::BadNumber, "Leading 0 disallowed in number");
            return false;
        }
    } else if (!isDigit(peek())) {
        // scanValue comes here only for a minus or a digit, so a non-digit at this point must
        // follow a minus.
        addError(JsonErrorCode::BadNumber, "No digits after initial minus");
        return false;
    } else {
        while (isDigit(peek())) ++pos_;
    }
    if (peek() == '.') {
        ++pos_;
        if (!isDigit(peek())) {
            addError(JsonErrorCode::BadNumber, "No digits after decimal point");
            return false;
        }
        while (isDigit(peek())) ++pos_;
    }
    if (peek() == 'e' || peek() == 'E') {
        ++pos_;
        if (peek() == '+' || peek() == '-') ++pos_;
        if (!isDigit(peek())) {
            addError(JsonErrorCode::BadNumber, "No digits after exponent");
            return false;
        }
        while (isDigit(peek())) ++pos_;
    }
    auto decimal = platform::Decimal::parse(text_.substr(start, pos_ - start));
    if (!decimal) {
        addError(JsonErrorCode::BadNumber, "Failed creating decimal instance");
        return false;
    }
    out = Value(std::move(*decimal));
    return true;
}

// ---- writer ----

std::optional<std::string> JsonWriter::stringWithObject(const Value& value) {
    // Other values go to the proxy, and its result comes back through this function, so a result
    // that is again no container can be proxied once more.
    if (value.isDictionary() || value.isArray()) return stringWithFragment(value);
    if (proxy_) {
        if (auto proxied = proxy_(value)) {
            if (auto text = stringWithObject(*proxied)) return text;
        }
    }
    // Clears what a failed attempt on the proxied value may have recorded, leaving code 4 as the
    // only error.
    clearErrorTrace();
    addError(JsonErrorCode::NotContainer, "Not valid type for JSON");
    return std::nullopt;
}

std::optional<std::string> JsonWriter::stringWithFragment(const Value& value) {
    clearErrorTrace();
    depth_ = 0;
    std::string out;
    out.reserve(128);
    if (!appendValue(value, out)) return std::nullopt;
    return out;
}

void JsonWriter::indent(std::string& out) const {
    out += '\n';
    // Uses the current depth, so members are indented after enterLevel and closing brackets after
    // leaveLevel. At depth 2 this writes a line break and four spaces.
    out.append(static_cast<std::size_t>(depth_) * 2, ' ');
}

bool JsonWriter::appendValue(const Value& value, std::string& out) {
    switch (value.type()) {
    case Value::Type::Dictionary: return appendDictionary(*value.dictionaryIf(), out);
    case Value::Type::Array: return appendArray(*value.arrayIf(), out);
    case Value::Type::String: appendString(*value.stringIf(), out); return true;
    case Value::Type::Bool: out += *value.boolIf() ? "true" : "false"; return true;
    case Value::Type::Int: out += std::to_string(*value.intIf()); return true;
    case Value::Type::UInt: out += std::to_string(*value.uintIf()); return true;
    case Value::Type::Double:
    case Value::Type::Decimal: out += platform::describe(value); return true;
    case Value::Type::Null: out += "null"; return true;
    case Value::Type::Bytes:
    case Value::Type::Date: break;
    }
    if (proxy_) {
        // The replacement takes the full path again, so it may be a container; the proxy step
        // itself adds no nesting level.
        if (auto proxied = proxy_(value)) return appendValue(*proxied, out);
    }
    addError(JsonErrorCode::Unsupported,
             platform::format("JSON serialisation not supported for %s", jsonClassName(value)));
    return false;
}

bool JsonWriter::appendArray(const Array& array, std::string& out) {
    if (!enterLevel()) return false;
    out += '[';
    bool first = true;
    for (const Value& member : array) {
        if (!first) out += ',';
        first = false;
        if (humanReadable_) indent(out);
        // On failure the text written so far stays in `out`, and stringWithFragment throws it
        // away. Unlike a dictionary, an array adds no error of its own.
        if (!appendValue(member, out)) return false;
    }
    // The level is left before the indent so that the closing bracket lines up with the line that
    // opened it. An empty array skips the indent and stays "[]" even in human-readable form.
    leaveLevel();
    if (humanReadable_ && !array.empty()) indent(out);
    out += ']';
    return true;
}

bool JsonWriter::appendDictionary(const Dictionary& dictionary, std::string& out) {
    if (!enterLevel()) return false;
    out += '{';
    const char* separator = humanReadable_ ? " : " : ":";
    std::vector<std::string> keys = dictionary.keys();
    if (sortKeys_) {
        // Sorting UTF-8 bytes directly would give another order: U+1F600 starts with the unit
        // 0xD83D and so comes before U+FF01 here, but its first byte 0xF0 would put it after 0xEF.
        std::vector<std::pair<std::u16string, std::string>> sorted;
        sorted.reserve(keys.size());
        // std::move is only a cast, so the key is still whole when it is converted; its text moves
        // when the pair is built.
        for (auto& key : keys) sorted.emplace_back(platform::utf8ToUtf16(key), std::move(key));
        std::sort(sorted.begin(), sorted.end());
        keys.clear();
        for (auto& entry : sorted) keys.push_back(std::move(entry.second));
    }
    bool first = true;
    for (const std::string& key : keys) {
        if (!first) out += ',';
        first = false;
        if (humanReadable_) indent(out);
        appendString(key, out);
        out += separator;
        if (!appendValue(dictionary.get(key), out)) {
            // Follows the cause recorded deeper down, whatever its code, so lastError gives code 1
            // even when the value was nested too deep.
            addError(JsonErrorCode::Unsupported, platform::format("Unsupported value for key %s in object", key.c_str()));
            return false;
        }
    }
    leaveLevel();
    if (humanReadable_ && !dictionary.empty()) indent(out);
    out += '}';
    return true;
}

void JsonWriter::appendString(std::string_view text, std::string& out) {
    out += '"';
    const bool plain = std::none_of(text.begin(), text.end(), [](char ch) {
        // The cast matters where char is signed: bytes from 0x80 up would be negative, compare
        // below 0x20 and be taken for controls.
        const auto c = static_cast<unsigned char>(ch);
        return c < 0x20 || c == '"' || c == '\\';
    });
    if (plain) {
        out.append(text);
    } else {
        // Every character to escape is ASCII, so walking the UTF-8 bytes meets the same ones as walking UTF-16 units.
        for (char ch : text) {
            const auto c = static_cast<unsigned char>(ch);
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20) {
                    out += platform::format("\\u%04x", c);
                } else {
                    out += ch;
                }
            }
        }
    }
    out += '"';
}

}  // namespace sdk
