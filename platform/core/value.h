#pragma once
// The one value type shared by property lists, keyed archives, JSON codecs, user defaults, notifications' user info
// and pasteboards. A Value is a tree made of null, booleans, 64-bit integers (signed and unsigned), doubles, exact
// decimals, UTF-8 strings, bytes, dates, arrays and dictionaries that keep their insertion order.
//
// Values have value semantics: copying a Value copies the tree.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace platform {

class Value;
using Array = std::vector<Value>;

// Raw bytes. Kept in a std::string so that binary data moves cheaply between files, crypto and codecs.
class Bytes {
public:
    Bytes() = default;
    explicit Bytes(std::string bytes) : bytes_(std::move(bytes)) {}
    Bytes(const void* data, std::size_t size) : bytes_(static_cast<const char*>(data), size) {}
    Bytes(std::initializer_list<std::uint8_t> list) : bytes_(list.begin(), list.end()) {}

    const std::uint8_t* data() const { return reinterpret_cast<const std::uint8_t*>(bytes_.data()); }
    std::size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    std::uint8_t operator[](std::size_t i) const { return static_cast<std::uint8_t>(bytes_[i]); }

    const std::string& str() const { return bytes_; }
    std::string& str() { return bytes_; }
    std::string_view view() const { return bytes_; }

    void append(const void* data, std::size_t size) { bytes_.append(static_cast<const char*>(data), size); }
    void append(const Bytes& other) { bytes_ += other.bytes_; }

    bool operator==(const Bytes&) const = default;

private:
    std::string bytes_;
};

// A point in time, in seconds since the platform's reference date, 2001-01-01 00:00:00 UTC.
struct Date {
    static constexpr double kUnixOffset = 978307200.0;  // seconds from 1970-01-01 to 2001-01-01

    double sinceReference = 0;

    static Date fromUnix(double unixSeconds) { return Date{unixSeconds - kUnixOffset}; }
    double unix() const { return sinceReference + kUnixOffset; }
    bool operator==(const Date&) const = default;
    auto operator<=>(const Date&) const = default;
};

// An exact decimal number that keeps the literal digits it was read from (JSON numbers that must survive a round trip
// without binary rounding). The text is a plain JSON-style number literal: optional '-', digits, optional fraction,
// optional exponent.
class Decimal {
public:
    Decimal() : text_("0") {}
    // Returns nothing when the text is not a number literal.
    static std::optional<Decimal> parse(std::string_view text);

    const std::string& text() const { return text_; }
    double toDouble() const;
    // Number of significant digits in the literal (leading zeros excluded).
    std::size_t significantDigits() const;
    bool operator==(const Decimal& other) const { return text_ == other.text_; }

private:
    explicit Decimal(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

// A dictionary from string keys to values that enumerates its keys in insertion order. Setting an existing key
// replaces the value in place (the key keeps its position); removing a key keeps the order of the others.
class Dictionary {
public:
    using Entry = std::pair<std::string, Value>;

    Dictionary() = default;
    Dictionary(std::initializer_list<Entry> entries);

    // size, empty, begin and end are defined below Value: clang needs the complete entry type for them.
    std::size_t size() const;
    bool empty() const;
    bool contains(std::string_view key) const { return index_.count(std::string(key)) != 0; }

    // The value under the key, or nullptr.
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    // The value under the key, or a null value.
    const Value& get(std::string_view key) const;
    // Inserts or replaces.
    void set(std::string key, Value value);
    // The value under the key, inserted as null when missing.
    Value& operator[](std::string_view key);
    bool remove(std::string_view key);
    void clear();

    std::vector<std::string> keys() const;
    std::vector<Entry>::const_iterator begin() const;
    std::vector<Entry>::const_iterator end() const;

    // Equal when both hold the same keys with equal values, whatever the order.
    bool operator==(const Dictionary& other) const;

private:
    void reindexFrom(std::size_t position);

    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t> index_;
};

class Value {
public:
    enum class Type { Null, Bool, Int, UInt, Double, Decimal, String, Bytes, Date, Array, Dictionary };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : v_(b) {}
    template <typename T>
        requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && std::is_signed_v<T>)
    Value(T i) : v_(static_cast<std::int64_t>(i)) {}
    template <typename T>
        requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && std::is_unsigned_v<T>)
    Value(T u) : v_(static_cast<std::uint64_t>(u)) {}
    Value(double d) : v_(d) {}
    Value(float f) : v_(static_cast<double>(f)) {}
    Value(platform::Decimal d) : v_(std::move(d)) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(platform::Bytes b) : v_(std::move(b)) {}
    Value(platform::Date d) : v_(d) {}
    Value(platform::Array a) : v_(std::move(a)) {}
    Value(platform::Dictionary d) : v_(std::move(d)) {}

    Type type() const { return static_cast<Type>(v_.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isInt() const { return type() == Type::Int; }
    bool isUInt() const { return type() == Type::UInt; }
    bool isDouble() const { return type() == Type::Double; }
    bool isDecimal() const { return type() == Type::Decimal; }
    // Any of the numeric kinds (integers, double, decimal); booleans are not numbers.
    bool isNumber() const;
    bool isString() const { return type() == Type::String; }
    bool isBytes() const { return type() == Type::Bytes; }
    bool isDate() const { return type() == Type::Date; }
    bool isArray() const { return type() == Type::Array; }
    bool isDictionary() const { return type() == Type::Dictionary; }

    // Strict access: a pointer to the held value when the kind matches, otherwise nullptr.
    const bool* boolIf() const { return std::get_if<bool>(&v_); }
    const std::int64_t* intIf() const { return std::get_if<std::int64_t>(&v_); }
    const std::uint64_t* uintIf() const { return std::get_if<std::uint64_t>(&v_); }
    const double* doubleIf() const { return std::get_if<double>(&v_); }
    const platform::Decimal* decimalIf() const { return std::get_if<platform::Decimal>(&v_); }
    const std::string* stringIf() const { return std::get_if<std::string>(&v_); }
    const platform::Bytes* bytesIf() const { return std::get_if<platform::Bytes>(&v_); }
    const platform::Date* dateIf() const { return std::get_if<platform::Date>(&v_); }
    const platform::Array* arrayIf() const { return std::get_if<platform::Array>(&v_); }
    platform::Array* arrayIf() { return std::get_if<platform::Array>(&v_); }
    const platform::Dictionary* dictionaryIf() const { return std::get_if<platform::Dictionary>(&v_); }
    platform::Dictionary* dictionaryIf() { return std::get_if<platform::Dictionary>(&v_); }

    // Loose numeric reading: numbers convert (doubles truncate toward zero and saturate), booleans give 0/1, anything
    // else gives the fallback. Strings are not parsed here; use the text helpers for that.
    std::int64_t toInt64(std::int64_t fallback = 0) const;
    std::uint64_t toUInt64(std::uint64_t fallback = 0) const;
    double toDouble(double fallback = 0) const;
    bool toBool(bool fallback = false) const;
    // The string, or the fallback when this is not a string.
    std::string toString(std::string fallback = {}) const;

    // Dictionary and array shortcuts; they give a null value when this is not a container or the entry is missing.
    const Value& operator[](std::string_view key) const;
    const Value& operator[](std::size_t index) const;
    std::size_t size() const;  // entries of an array or dictionary, 0 otherwise

    // Numbers compare by kind and value: Int(1) != UInt(1) != Double(1.0). Use toInt64 etc. for loose comparison.
    bool operator==(const Value& other) const = default;

    static const Value& nullValue();

private:
    std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, platform::Decimal, std::string,
                 platform::Bytes, platform::Date, platform::Array, platform::Dictionary>
        v_;
};

const char* typeName(Value::Type type);

inline std::size_t Dictionary::size() const { return entries_.size(); }
inline bool Dictionary::empty() const { return entries_.empty(); }
inline std::vector<Dictionary::Entry>::const_iterator Dictionary::begin() const { return entries_.begin(); }
inline std::vector<Dictionary::Entry>::const_iterator Dictionary::end() const { return entries_.end(); }

}  // namespace platform
