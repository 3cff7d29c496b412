/*
 * Implements the out-of-line parts of the value tree: checking and measuring decimal literals, the
 * insertion-ordered dictionary, and the loose reads of a value. A dictionary keeps its entries in
 * a vector and maps each key to its position there, so lookups go through the map while
 * enumeration follows the vector; every change has to keep the two in step. Loose reads switch on
 * the held kind and pass doubles and decimals through one saturating conversion. Lookups that miss
 * end at a single shared null value, which can itself be indexed.
 */
#include "platform/core/value.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace platform {

// ---- Decimal ----

std::optional<Decimal> Decimal::parse(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    // Moves i past a run of digits and gives the run's length, so 0 means that a required digit is
    // missing: "-", "1." and "1e+" all fail this way.
    auto digits = [&] {
        std::size_t start = i;
        while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
        return i - start;
    };
    if (i < n && text[i] == '-') ++i;
    if (digits() == 0) return std::nullopt;
    if (i < n && text[i] == '.') {
        ++i;
        if (digits() == 0) return std::nullopt;
    }
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        if (digits() == 0) return std::nullopt;
    }
    // The literal has to fill the whole text, so trailing characters, a space included, make it
    // fail.
    if (i != n) return std::nullopt;
    return Decimal(std::string(text));
}

double Decimal::toDouble() const {
    // strtod honours the process locale's decimal point; read in the C locale instead.
    static locale_t c = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    return strtod_l(text_.c_str(), nullptr, c);
}

// Counts digits from the first nonzero one up to the exponent, skipping the sign and the point.
// "-0.0120e5" gives 3 (1, 2 and the trailing 0); a literal of zeros only gives 0.
std::size_t Decimal::significantDigits() const {
    std::size_t count = 0;
    bool leading = true;
    for (char ch : text_) {
        if (ch == 'e' || ch == 'E') break;
        if (ch < '0' || ch > '9') continue;
        if (leading && ch == '0') continue;
        leading = false;
        ++count;
    }
    return count;
}

// ---- Dictionary ----

Dictionary::Dictionary(std::initializer_list<Entry> entries) {
    // A key listed twice keeps its first position and takes its last value.
    for (const auto& e : entries) set(e.first, e.second);
}

// The pointer leads into the entry vector, so adding a key, removing one or clearing can leave it
// dangling.
const Value* Dictionary::find(std::string_view key) const {
    auto it = index_.find(std::string(key));
    return it == index_.end() ? nullptr : &entries_[it->second].second;
}

Value* Dictionary::find(std::string_view key) {
    auto it = index_.find(std::string(key));
    return it == index_.end() ? nullptr : &entries_[it->second].second;
}

const Value& Dictionary::get(std::string_view key) const {
    const Value* v = find(key);
    return v ? *v : Value::nullValue();
}

void Dictionary::set(std::string key, Value value) {
    auto it = index_.find(key);
    if (it != index_.end()) {
        entries_[it->second].second = std::move(value);
        return;
    }
    // The size before the append is the new entry's position. The index has to copy the key here,
    // before the next line moves it away.
    index_.emplace(key, entries_.size());
    entries_.emplace_back(std::move(key), std::move(value));
}

Value& Dictionary::operator[](std::string_view key) {
    if (Value* v = find(key)) return *v;
    set(std::string(key), Value());
    // The lookup above missed, so set appended and the new entry is the last one.
    return entries_.back().second;
}

bool Dictionary::remove(std::string_view key) {
    auto it = index_.find(std::string(key));
    if (it == index_.end()) return false;
    // Read the position out before the erase invalidates the iterator.
    std::size_t position = it->second;
    index_.erase(it);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(position));
    // Entries behind the gap have moved down by one: removing "b" from a, b, c leaves c at 1 while
    // the index still says 2.
    reindexFrom(position);
    return true;
}

void Dictionary::clear() {
    entries_.clear();
    index_.clear();
}

std::vector<std::string> Dictionary::keys() const {
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const auto& e : entries_) out.push_back(e.first);
    return out;
}

bool Dictionary::operator==(const Dictionary& other) const {
    if (size() != other.size()) return false;
    // Keys are unique and the sizes match, so looking up this side's keys in the other is enough.
    // A NaN value makes the two unequal, even when comparing a dictionary with itself.
    for (const auto& [key, value] : entries_) {
        const Value* theirs = other.find(key);
        if (!theirs || !(*theirs == value)) return false;
    }
    return true;
}

void Dictionary::reindexFrom(std::size_t position) {
    for (std::size_t i = position; i < entries_.size(); ++i) index_[entries_[i].first] = i;
}

// ---- Value ----

const Value& Value::nullValue() {
    static const Value null;
    return null;
}

bool Value::isNumber() const {
    switch (type()) {
    case Type::Int:
    case Type::UInt:
    case Type::Double:
    case Type::Decimal:
        return true;
    default:
        return false;
    }
}

namespace {
// Truncates toward zero, with NaN giving 0. The limits are tested first because casting an
// out-of-range double to an integer is undefined. The 64-bit maximum rounds up as a double (to
// 2^63 for the signed type), so the upper test needs >= to catch exactly that value.
template <typename Int>
Int saturate(double d) {
    if (std::isnan(d)) return 0;
    if (d <= static_cast<double>(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
    if (d >= static_cast<double>(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
    return static_cast<Int>(d);
}
}  // namespace

std::int64_t Value::toInt64(std::int64_t fallback) const {
    switch (type()) {
    case Type::Bool:
        return *boolIf() ? 1 : 0;
    case Type::Int:
        return *intIf();
    case Type::UInt:
        // Compared as unsigned, so the cast is reached only by values that fit.
        return *uintIf() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : static_cast<std::int64_t>(*uintIf());
    case Type::Double:
        return saturate<std::int64_t>(*doubleIf());
    case Type::Decimal:
        return saturate<std::int64_t>(decimalIf()->toDouble());
    default:
        return fallback;
    }
}

std::uint64_t Value::toUInt64(std::uint64_t fallback) const {
    switch (type()) {
    case Type::Bool:
        return *boolIf() ? 1 : 0;
    case Type::Int:
        // Negative numbers clamp to 0 instead of wrapping to huge unsigned ones.
        return *intIf() < 0 ? 0 : static_cast<std::uint64_t>(*intIf());
    case Type::UInt:
        return *uintIf();
    case Type::Double:
        return saturate<std::uint64_t>(*doubleIf());
    case Type::Decimal:
        return saturate<std::uint64_t>(decimalIf()->toDouble());
    default:
        return fallback;
    }
}

double Value::toDouble(double fallback) const {
    switch (type()) {
    case Type::Bool:
        return *boolIf() ? 1 : 0;
    case Type::Int:
        return static_cast<double>(*intIf());
    case Type::UInt:
        return static_cast<double>(*uintIf());
    case Type::Double:
        return *doubleIf();
    case Type::Decimal:
        return decimalIf()->toDouble();
    default:
        return fallback;
    }
}

bool Value::toBool(bool fallback) const {
    if (isBool()) return *boolIf();
    // NaN compares unequal to 0 and so reads as true.
    if (isNumber()) return toDouble() != 0;
    return fallback;
}

std::string Value::toString(std::string fallback) const {
    if (const std::string* s = stringIf()) return *s;
    return fallback;
}

// Lookups can be chained without checks: in v["a"]["b"], a missing "a" gives the shared null,
// whose own lookup gives null again.
const Value& Value::operator[](std::string_view key) const {
    if (const Dictionary* d = dictionaryIf()) return d->get(key);
    return nullValue();
}

const Value& Value::operator[](std::size_t index) const {
    if (const Array* a = arrayIf(); a && index < a->size()) return (*a)[index];
    return nullValue();
}

std::size_t Value::size() const {
    if (const Array* a = arrayIf()) return a->size();
    if (const Dictionary* d = dictionaryIf()) return d->size();
    return 0;
}

const char* typeName(Value::Type type) {
    switch (type) {
    case Value::Type::Null: return "null";
    case Value::Type::Bool: return "bool";
    case Value::Type::Int: return "int";
    case Value::Type::UInt: return "uint";
    case Value::Type::Double: return "double";
    case Value::Type::Decimal: return "decimal";
    case Value::Type::String: return "string";
    case Value::Type::Bytes: return "bytes";
    case Value::Type::Date: return "date";
    case Value::Type::Array: return "array";
    case Value::Type::Dictionary: return "dictionary";
    }
    // Reached only by a number cast to Type that matches no enumerator.
    return "?";
}

}  // namespace platform
