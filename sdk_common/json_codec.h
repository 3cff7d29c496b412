#pragma once
// The client libraries' one JSON codec: a parser and a writer over platform::Value, with a nesting limit and a trace
// of the errors of the last call. The share-service client and the JY-connect client each carry the same codec under
// their own error domain; their classes are thin wrappers over these (`RZLXJsonParser`/`RZLXJsonWriter` in
// share/client with "com.vized.JSON.ErrorDomain"; the JY-connect classes and facade with their own domain).
//
// Value mapping, both ways:
//   JSON object  <-> Dictionary (keys in the order read; a later duplicate key replaces the earlier value in place)
//   JSON array   <-> Array
//   JSON string  <-> String (UTF-8)
//   JSON number  <-> parser: a platform::Decimal made from the literal's own text (never rounded through a double);
//                    writer: any number kind, written as its own text (integers in decimal, doubles as the
//                    platform's description writes them, decimals as their literal digits)
//   true, false  <-> Bool
//   null         <-> Null
// Bytes and Date values cannot be written (code 1) unless the writer's JSON proxy turns them into something else.
//
// Errors. Every failure records one or more errors in the trace, innermost first: the first error is the cause, the
// last is the outermost ("Missing hex digit in quad", then "Missing hex quad", then "Broken unicode character", then
// "Expected value while parsing array"). Each error's underlying error is the one recorded before it
// (underlyingError). Codes and texts are those of JsonErrorCode below, byte for byte. A successful call leaves the
// trace empty (the platform's nil trace); each call starts with an empty trace and depth 0.
//
// Input form. The parser reads the UTF-8 bytes of the text up to its first NUL character: nothing after a NUL is
// examined (a deciphered reply ends in zero bytes of block fill). Runs of string bytes that are not valid UTF-8 are
// kept with each bad byte replaced by U+FFFD, so every parsed string is valid UTF-8.
//
// Depth. maxDepth (512 by default) bounds the nesting both ways; 0 means no limit. The depth is counted on every
// level whatever the limit, so it never wraps; with a non-zero limit a refused level stops at once (code 7), so input
// of any depth is handled in bounded stack depth. With the limit 0 the parser and writer recurse once per level.
//
// Observers. Every change of the trace (each error appended, each clearing, which every call starts with) is announced
// to key-value observers of the key "errorTrace" (kJsonErrorTraceKey), before and after it.
//
// A codec object serves one call at a time (it keeps per-call state); make one per call or per thread.

#include "platform/core/result.h"
#include "platform/core/value.h"
#include "platform/foundation/key_value_observing.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sdk {

enum class JsonErrorCode : std::int64_t {
    Unsupported = 1,     // "JSON serialisation not supported for %@", "JSON object key must be string",
                         // "Unsupported value for key %@ in object"
    BadNumber = 2,       // "Leading + disallowed in number", "Leading 0 disallowed in number", "No digits after
                         // initial minus", "No digits after decimal point", "No digits after exponent",
                         // "Failed creating decimal instance"
    Syntax = 3,          // "Unrecognised leading character", "Expected 'true'", "Expected 'false'", "Expected 'null'",
                         // "Expected value while parsing array", "Object key string expected",
                         // "Expected ':' separating key and value", "Object value expected for key: %@"
    NotContainer = 4,    // "Valid fragment, but not JSON" (parser), "Not valid type for JSON" (writer)
    ControlChar = 5,     // "Unescaped control character '0x%x'"
    BadUnicode = 6,      // "Missing hex digit in quad", "Missing hex quad", "Missing low character in surrogate pair",
                         // "Invalid low surrogate char", "Invalid high character in surrogate pair",
                         // "Broken unicode character"
    TooDeep = 7,         // "Nested too deep"
    BadEscape = 8,       // "Illegal escape sequence '0x%x'"
    TrailingComma = 9,   // "Trailing comma disallowed in array", "Trailing comma disallowed in object"
    Garbage = 10,        // "Garbage after JSON"
    EndOfInput = 11,     // "Unexpected end of string", "End of input while parsing array", "End of input while
                         // parsing object", "Unexpected EOF while parsing string"
    NilInput = 12,       // "Input was 'nil'"
};

// The key under which changes of the error trace are announced.
inline constexpr const char* kJsonErrorTraceKey = "errorTrace";

// The common part of parser and writer: the error domain, the nesting limit and the error trace.
class JsonBase : public platform::KeyValueObservable {
public:
    static constexpr std::uint32_t kDefaultMaxDepth = 512;

    explicit JsonBase(std::string errorDomain) : domain_(std::move(errorDomain)) {}

    const std::string& errorDomain() const { return domain_; }
    std::uint32_t maxDepth() const { return maxDepth_; }
    void setMaxDepth(std::uint32_t maxDepth) { maxDepth_ = maxDepth; }

    // The errors of the last failed call, innermost first; empty after a success.
    const std::vector<platform::Error>& errorTrace() const { return trace_; }
    // The error recorded before trace entry `index` (its underlying error), or nothing for the first.
    std::optional<platform::Error> underlyingError(std::size_t index) const;
    // The outermost error of the last failure (what a caller wanting one error takes), or nothing.
    std::optional<platform::Error> lastError() const;
    // The trace as the platform's description of an array of errors writes it, each as
    // "Error Domain=<domain> Code=<code> \"<text>\"" (for failure log lines).
    std::string errorTraceDescription() const;

    // Appends one error to the trace.
    void addError(JsonErrorCode code, std::string description);
    // Drops the trace (empty: the platform's nil trace).
    void clearErrorTrace();

protected:
    // Enters one nesting level: false (with code 7 recorded) when the level exceeds a non-zero limit. The level is
    // counted either way; leaveLevel undoes it.
    bool enterLevel();
    void leaveLevel() { --depth_; }

    std::uint32_t depth_ = 0;

private:
    std::string domain_;
    std::uint32_t maxDepth_ = kDefaultMaxDepth;
    std::vector<platform::Error> trace_;
};

class JsonParser : public JsonBase {
public:
    using JsonBase::JsonBase;

    // A dictionary or an array, or nothing (any other value records code 4 "Valid fragment, but not JSON").
    // std::nullopt as the text stands for a missing text (code 12).
    std::optional<platform::Value> objectWithString(std::optional<std::string_view> text);
    // Any JSON value, or nothing.
    std::optional<platform::Value> fragmentWithString(std::optional<std::string_view> text);

private:
    bool scanValue(platform::Value& out);
    bool scanRestOfArray(platform::Value& out);
    bool scanRestOfDictionary(platform::Value& out);
    bool scanRestOfString(std::string& out);
    bool scanUnicodeChar(std::string& out);
    bool scanHexQuad(std::uint32_t& out);
    bool scanNumber(platform::Value& out);
    bool scanLiteral(std::string_view rest, const char* error);
    bool scanIsAtEnd();
    void skipWhitespace();
    unsigned char peek() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : 0; }

    std::string_view text_;  // the input up to its first NUL
    std::size_t pos_ = 0;    // the read position (the platform's `c`)
};

class JsonWriter : public JsonBase {
public:
    using JsonBase::JsonBase;

    // Turns a value the writer cannot write (Bytes, Date) into one it can, or nothing. The JY-connect codec installs
    // one for its objects that answer `proxyForJson`; by default there is none.
    using Proxy = std::function<std::optional<platform::Value>(const platform::Value&)>;

    // The JSON text of a dictionary or an array, or nothing (another value records code 4 "Not valid type for JSON",
    // unless the proxy turns it into a value that writes).
    std::optional<std::string> stringWithObject(const platform::Value& value);
    // The JSON text of any value, or nothing; a failed write returns no partial text.
    std::optional<std::string> stringWithFragment(const platform::Value& value);

    // Sorted keys: ascending by the platform's string comparison (UTF-16 code units). Off: the dictionary's order.
    bool sortKeys() const { return sortKeys_; }
    void setSortKeys(bool on) { sortKeys_ = on; }
    // Human-readable: every member on its own line, indented by two spaces per level, " : " between key and value.
    bool humanReadable() const { return humanReadable_; }
    void setHumanReadable(bool on) { humanReadable_ = on; }
    void setProxy(Proxy proxy) { proxy_ = std::move(proxy); }

private:
    bool appendValue(const platform::Value& value, std::string& out);
    bool appendArray(const platform::Array& array, std::string& out);
    bool appendDictionary(const platform::Dictionary& dictionary, std::string& out);
    void appendString(std::string_view text, std::string& out);
    void indent(std::string& out) const;

    bool sortKeys_ = false;
    bool humanReadable_ = false;
    Proxy proxy_;
};

// The class name the writer's "not supported" text gives for a value kind ("NSData" for bytes, "NSDate" for dates).
const char* jsonClassName(const platform::Value& value);

}  // namespace sdk
