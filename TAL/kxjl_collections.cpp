/*
 * Implements shared value objects (null, booleans, numbers, strings) and two collections of them:
 * an array over a vector, and a dictionary over an open-addressing hash table with linear probing.
 * Keys reach the table through keyHash and isEqual, so a key is found only when both agree with
 * the stored one. In both collections mutations_ does two jobs: zero marks an immutable object,
 * and any other value is a change counter with which enumerate notices that its callback altered
 * the collection. A dictionary write makes room first and then calls addObject, which relies on a
 * free slot being there. Misuse is reported by exceptions, and toValue converts a whole tree to
 * platform values.
 */
#include "TAL/kxjl_collections.h"

#include "platform/core/format.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace {

// Table sizes to choose from. They must stay in ascending order because capacityForCount runs a
// binary search over them; the leading 0 lets an empty dictionary own no slots.
constexpr std::array<std::uint32_t, 40> kDictionaryCapacities = {
    0,        3,        7,        13,       23,        41,        71,        127,       191,       251,
    383,      631,      1087,     1723,     2803,      4523,      7351,      11959,     19447,     31231,
    50683,    81919,    132607,   214519,   346607,    561109,    907759,    1468927,   2376191,   3845119,
    6221311,  10066421, 16287743, 26354171, 42641881,  68996069,  111638519, 180634607, 292272623, 472907251};

std::string message(const char* className, const char* operation, const std::string& rest) {
    return platform::format("*** -[%s %s]: %s", className, operation, rest.c_str());
}

// For index 5 in a three-element array: "*** -[KXJLArray objectAtIndex:]: index (5) beyond bounds
// (3)".
std::string beyondBounds(const char* className, const char* operation, std::uint64_t index, std::uint64_t bound) {
    return message(className, operation,
                   platform::format("index (%llu) beyond bounds (%llu)", static_cast<unsigned long long>(index),
                                    static_cast<unsigned long long>(bound)));
}

// Wraps to 1 rather than 0, since a counter of 0 would turn a mutable collection into an immutable
// one.
std::uint32_t nextMutation(std::uint32_t mutations) { return mutations == 0xFFFFFFFFu ? 1u : mutations + 1u; }

}  // namespace

// 32-bit FNV-1a: xor first, then multiply, with the product wrapping modulo 2^32. Reading the
// bytes as unsigned char keeps values from 0x80 up from being sign-extended into the upper bits.
std::uint32_t kxjlHashBytes(std::string_view bytes) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

// The default hash comes from the object's address, so it suits kinds that are compared by
// identity: two separate objects with the same contents are different keys.
std::uint32_t KXJLObject::keyHash() const {
    return kxjlHashBytes(platform::format("%p", static_cast<const void*>(this)));
}

const KXJLObjectPtr& KXJLNull::shared() {
    static const KXJLObjectPtr instance = std::make_shared<KXJLNull>();
    return instance;
}

const KXJLObjectPtr& KXJLBoolean::trueValue() {
    static const KXJLObjectPtr instance = std::make_shared<KXJLBoolean>(true);
    return instance;
}

const KXJLObjectPtr& KXJLBoolean::falseValue() {
    static const KXJLObjectPtr instance = std::make_shared<KXJLBoolean>(false);
    return instance;
}

bool KXJLBoolean::isEqual(const KXJLObject& other) const {
    return other.kind() == Kind::Boolean && static_cast<const KXJLBoolean&>(other).value_ == value_;
}

// Integers fill both s_ and u_ with the same 64 bits, and type_ says which reading counts;
// floating-point values use d_ alone.
KXJLNumber::KXJLNumber(Type type, std::int64_t s, std::uint64_t u, double d)
    : KXJLObject(Kind::Number), type_(type), s_(s), u_(u), d_(d) {}

KXJLObjectPtr KXJLNumber::makeSigned(std::int64_t value) {
    return std::make_shared<KXJLNumber>(Type::Signed, value, static_cast<std::uint64_t>(value), 0);
}
KXJLObjectPtr KXJLNumber::makeUnsigned(std::uint64_t value) {
    return std::make_shared<KXJLNumber>(Type::Unsigned, static_cast<std::int64_t>(value), value, 0);
}
KXJLObjectPtr KXJLNumber::makeDouble(double value) { return std::make_shared<KXJLNumber>(Type::Double, 0, 0, value); }
// Widening keeps the float's own rounding, so a number made from 0.1f does not equal one made from
// the double 0.1.
KXJLObjectPtr KXJLNumber::makeFloat(float value) {
    return std::make_shared<KXJLNumber>(Type::Float, 0, 0, static_cast<double>(value));
}

double KXJLNumber::doubleValue() const {
    switch (type_) {
    case Type::Signed: return static_cast<double>(s_);
    case Type::Unsigned: return static_cast<double>(u_);
    default: return d_;
    }
}

platform::Value KXJLNumber::toValue() const {
    switch (type_) {
    case Type::Signed: return s_;
    case Type::Unsigned: return u_;
    default: return d_;
    }
}

// Compares by value across types, so signed 3, unsigned 3 and double 3.0 are equal. Integer pairs
// avoid the detour through double, which would lose digits above 2^53.
bool KXJLNumber::isEqual(const KXJLObject& other) const {
    if (other.kind() != Kind::Number) return false;
    const auto& n = static_cast<const KXJLNumber&>(other);
    const bool integral = type_ == Type::Signed || type_ == Type::Unsigned;
    const bool otherIntegral = n.type_ == Type::Signed || n.type_ == Type::Unsigned;
    if (integral && otherIntegral) {
        // Negative values are settled before u_ is compared, because signed -1 and unsigned
        // 18446744073709551615 hold the same bits there.
        if (type_ == Type::Signed && s_ < 0) return n.type_ == Type::Signed && n.s_ == s_;
        if (n.type_ == Type::Signed && n.s_ < 0) return false;
        return u_ == n.u_;
    }
    return doubleValue() == n.doubleValue();
}

std::uint32_t KXJLNumber::keyHash() const {
    if (type_ == Type::Signed || type_ == Type::Unsigned) {
        return kxjlHashBytes(type_ == Type::Signed ? platform::format("%lld", static_cast<long long>(s_))
                                                   : platform::format("%llu", static_cast<unsigned long long>(u_)));
    }
    double d = d_;
    // A whole double hashes as its integer text, so 3.0 lands where the integer 3 does, as isEqual
    // requires of them. The limit lies just under 2^63 and keeps the cast to long long in range;
    // infinities fail it and NaN fails the floor test, so both take the "%.17g" form.
    if (d == std::floor(d) && std::fabs(d) < 9.2e18) return kxjlHashBytes(platform::format("%lld", static_cast<long long>(d)));
    return kxjlHashBytes(platform::format("%.17g", d));
}

KXJLObjectPtr KXJLString::make(std::string utf8) {
    // Empty text gives the one shared instance instead of a new allocation.
    if (utf8.empty()) return empty();
    return std::make_shared<KXJLString>(std::move(utf8));
}

const KXJLObjectPtr& KXJLString::empty() {
    static const KXJLObjectPtr instance = std::make_shared<KXJLString>(std::string());
    return instance;
}

// Compares bytes with no Unicode normalization, so a precomposed "é" and an "e" with a combining
// accent are different strings and different keys.
bool KXJLString::isEqual(const KXJLObject& other) const {
    return other.kind() == Kind::String && static_cast<const KXJLString&>(other).text_ == text_;
}

// ---- KXJLArray ------------------------------------------------------------------------------------------------------

KXJLArray::KXJLArray(Token, std::vector<KXJLObjectPtr> objects, bool isMutable)
    : KXJLObject(Kind::Array), objects_(std::move(objects)),
      capacity_(static_cast<std::uint32_t>(objects_.size())), mutations_(isMutable ? 1 : 0) {}

// The objects are stored as given, without a null check, whereas insertObject and
// replaceObjectAtIndex refuse null. A null element would be dereferenced later by toValue.
std::shared_ptr<KXJLArray> KXJLArray::create(std::vector<KXJLObjectPtr> objects, bool isMutable) {
    return std::make_shared<KXJLArray>(Token{}, std::move(objects), isMutable);
}

const KXJLObjectPtr& KXJLArray::objectAtIndex(std::uint32_t index) const {
    if (index >= count()) throw std::out_of_range(beyondBounds("KXJLArray", "objectAtIndex:", index, count()));
    return objects_[index];
}

void KXJLArray::getObjects(KXJLObjectPtr* out, std::uint32_t location, std::uint32_t length) const {
    // Added in 64 bits because a 32-bit sum could wrap and slip under the bounds check: location
    // 4294967295 with length 2 gives 4294967297 here, but 1 in 32 bits.
    const std::uint64_t end = std::uint64_t(location) + length;
    if (out == nullptr && end > 0) {
        throw std::out_of_range(message("KXJLArray", "getObjects:range:",
                                        platform::format("pointer to objects array is NULL but range length is %llu",
                                                         static_cast<unsigned long long>(end))));
    }
    if (location > count() || end > count())
        throw std::out_of_range(beyondBounds("KXJLArray", "getObjects:range:", end, count()));
    for (std::uint32_t i = 0; i < length; ++i) out[i] = objects_[location + i];
}

void KXJLArray::requireMutable(const char* operation) const {
    if (mutations_ == 0)
        throw std::logic_error(message("KXJLArray", operation, "mutating method sent to immutable object"));
}

void KXJLArray::advanceMutations() { mutations_ = nextMutation(mutations_); }

void KXJLArray::insertObject(KXJLObjectPtr object, std::uint32_t index) {
    const char* op = "insertObject:atIndex:";
    requireMutable(op);
    if (!object) throw std::invalid_argument(message("KXJLArray", op, "attempt to insert nil"));
    // An index equal to the count is allowed and appends, which is why the reported bound is count
    // + 1.
    if (index > count()) throw std::out_of_range(beyondBounds("KXJLArray", op, index, std::uint64_t(count()) + 1));
    // Room grows in fixed steps of 16. An array created with three objects has capacity_ 3, so its
    // first insert raises it to 19, and the next step comes when the count has reached 18.
    if (count() + 1 >= capacity_) {
        capacity_ += 16;
        objects_.reserve(capacity_);
    }
    objects_.insert(objects_.begin() + index, std::move(object));
    advanceMutations();
}

void KXJLArray::removeObjectAtIndex(std::uint32_t index) {
    const char* op = "removeObjectAtIndex:";
    requireMutable(op);
    if (index >= count()) throw std::out_of_range(beyondBounds("KXJLArray", op, index, count()));
    objects_.erase(objects_.begin() + index);
    advanceMutations();
}

void KXJLArray::replaceObjectAtIndex(std::uint32_t index, KXJLObjectPtr object) {
    const char* op = "replaceObjectAtIndex:withObject:";
    requireMutable(op);
    if (!object) throw std::invalid_argument(message("KXJLArray", op, "attempt to insert nil"));
    if (index >= count()) throw std::out_of_range(beyondBounds("KXJLArray", op, index, count()));
    objects_[index] = std::move(object);
    advanceMutations();
}

// An immutable array returns itself, which requires it to be owned by a shared_ptr. A mutable one
// gets a new immutable array holding the same element objects; the elements themselves are not
// copied.
std::shared_ptr<KXJLArray> KXJLArray::copy() {
    if (!isMutable()) return std::static_pointer_cast<KXJLArray>(shared_from_this());
    return create(objects_, false);
}

std::shared_ptr<KXJLArray> KXJLArray::mutableCopy() const { return create(objects_, true); }

void KXJLArray::enumerate(const std::function<void(const KXJLObjectPtr&)>& fn) const {
    const std::uint32_t start = mutations_;
    for (std::size_t i = 0; i < objects_.size(); ++i) {
        // The local pointer keeps the element alive even if the callback removes or replaces it.
        // The counter is checked after each call, so a change made during the last element's call
        // throws too.
        KXJLObjectPtr object = objects_[i];
        fn(object);
        if (mutations_ != start) throw std::logic_error("*** Collection <KXJLArray> was mutated while being enumerated.");
    }
}

platform::Value KXJLArray::toValue() const {
    platform::Array out;
    out.reserve(objects_.size());
    for (const auto& object : objects_) out.push_back(object->toValue());
    return out;
}

// ---- KXJLDictionary -------------------------------------------------------------------------------------------------

std::uint32_t KXJLDictionary::capacityForCount(std::uint64_t count) {
    // Asks for about a third more slots than entries, then takes the next listed size: 4 entries
    // give floor(5.32) = 5 and so 7 slots. Small tables can still be completely full, as 3 entries
    // give floor(3.99) = 3 and exactly 3 slots, so probe loops must stop after capacity steps and
    // not count on meeting an empty slot.
    const auto target = static_cast<std::uint64_t>(std::lround(std::floor(static_cast<double>(count) * 1.33)));
    auto it = std::lower_bound(kDictionaryCapacities.begin(), kDictionaryCapacities.end(), target);
    if (it == kDictionaryCapacities.end())
        throw std::length_error("Dictionaries of more than 355 million entries are not supported.");
    return *it;
}

KXJLDictionary::KXJLDictionary(Token, std::uint32_t capacity, bool isMutable)
    : KXJLObject(Kind::Dictionary), mutations_(isMutable ? 1 : 0), table_(capacity) {}

// Builds the table at its final size from the number of keys. Pairs with a null on either side and
// keys without a matching object are skipped, and a repeated key keeps its last object.
std::shared_ptr<KXJLDictionary> KXJLDictionary::create(std::vector<KXJLObjectPtr> keys,
                                                       std::vector<std::uint32_t> keyHashes,
                                                       std::vector<KXJLObjectPtr> objects, bool isMutable) {
    auto dictionary = std::make_shared<KXJLDictionary>(Token{}, capacityForCount(keys.size()), isMutable);
    for (std::size_t i = 0; i < keys.size() && i < objects.size(); ++i) {
        if (!keys[i] || !objects[i]) continue;
        // A hash passed in must equal the key's own keyHash(), because lookups compute that one
        // and compare it with the stored value.
        const std::uint32_t hash = i < keyHashes.size() ? keyHashes[i] : keys[i]->keyHash();
        dictionary->addObject(hash, std::move(keys[i]), std::move(objects[i]));
    }
    return dictionary;
}

// Starts at hash modulo capacity and walks forward, wrapping at the end. An empty slot ends the
// search, which is valid only while runs of entries have no holes; removeEntryAt keeps it so.
const KXJLDictionary::Entry* KXJLDictionary::findEntry(const KXJLObject& key, std::uint32_t hash) const {
    const std::size_t capacity = table_.size();
    if (capacity == 0) return nullptr;
    for (std::size_t probe = 0, slot = hash % capacity; probe < capacity; ++probe, slot = (slot + 1) % capacity) {
        const Entry& entry = table_[slot];
        if (!entry.key) return nullptr;
        // The stored hash is compared first to spare most isEqual calls. The pointer test also
        // lets a NaN key be found through the same object, although NaN never equals itself.
        if (entry.keyHash == hash && (entry.key.get() == &key || entry.key->isEqual(key))) return &entry;
    }
    return nullptr;
}

// Replaces or inserts in two passes: the first removes an equal key, the second puts the new pair
// in the first free slot. It neither grows the table nor checks mutability, so callers must do
// both; with no free slot the pair is silently dropped.
void KXJLDictionary::addObject(std::uint32_t hash, KXJLObjectPtr key, KXJLObjectPtr object) {
    const std::size_t capacity = table_.size();
    if (capacity == 0) return;
    for (std::size_t probe = 0, slot = hash % capacity; probe < capacity; ++probe, slot = (slot + 1) % capacity) {
        Entry& entry = table_[slot];
        if (entry.key && entry.keyHash == hash && (entry.key == key || entry.key->isEqual(*key))) {
            // Removal may shift later entries into this slot, so the reference is not used again
            // and the second pass probes from the start. The count drops here and rises again on
            // insertion, leaving it unchanged for a replacement.
            removeEntryAt(slot);
            break;
        }
        if (!entry.key) break;
    }
    for (std::size_t probe = 0, slot = hash % capacity; probe < capacity; ++probe, slot = (slot + 1) % capacity) {
        Entry& entry = table_[slot];
        if (!entry.key) {
            entry = Entry{hash, std::move(key), std::move(object)};
            ++count_;
            return;
        }
    }
}

// Example with 7 slots: hashes 3 and 10 both start at slot 3, so the second sits in slot 4.
// Clearing slot 3 alone would make a search for 10 stop there; adding it again moves it back to
// slot 3.
void KXJLDictionary::removeEntryAt(std::size_t slot) {
    const std::size_t capacity = table_.size();
    table_[slot] = Entry{};
    --count_;
    // Re-add the rest of the probe run so that no lookup stops early at the hole.
    std::size_t next = (slot + 1) % capacity;
    for (std::size_t walked = 1; walked < capacity && table_[next].key; ++walked, next = (next + 1) % capacity) {
        // The entry is taken out before it is added again, so its own slot is available to it and
        // addObject finds no equal key to remove.
        Entry moved = std::move(table_[next]);
        table_[next] = Entry{};
        --count_;
        addObject(moved.keyHash, std::move(moved.key), std::move(moved.object));
    }
}

void KXJLDictionary::resizeIfNecessary() {
    // Sized for one entry more than now, so the coming insertion always finds a free slot: with 3
    // entries in 3 slots, 4 are wanted and the table grows to 7. It never shrinks.
    const std::uint32_t wanted = capacityForCount(std::uint64_t(count_) + 1);
    if (table_.size() >= wanted) return;
    std::vector<Entry> old = std::move(table_);
    table_ = std::vector<Entry>(wanted);
    // Reset because addObject counts each entry again while refilling. The stored hashes are
    // reused, but slots change with the capacity, and so may the enumeration order.
    count_ = 0;
    for (Entry& entry : old) {
        if (entry.key) addObject(entry.keyHash, std::move(entry.key), std::move(entry.object));
    }
}

void KXJLDictionary::requireMutable(const char* operation) const {
    if (mutations_ == 0)
        throw std::logic_error(message("KXJLDictionary", operation, "mutating method sent to immutable object"));
}

void KXJLDictionary::advanceMutations() { mutations_ = nextMutation(mutations_); }

KXJLObjectPtr KXJLDictionary::objectForKey(const KXJLObjectPtr& key) const {
    if (!key) return nullptr;
    const Entry* entry = findEntry(*key, key->keyHash());
    return entry ? entry->object : nullptr;
}

KXJLObjectPtr KXJLDictionary::objectForKey(std::string_view key) const {
    // A temporary string on the stack is enough for the lookup, as findEntry only borrows the key.
    const KXJLString probe{std::string(key)};
    const Entry* entry = findEntry(probe, probe.keyHash());
    return entry ? entry->object : nullptr;
}

std::vector<KXJLDictionary::Entry> KXJLDictionary::entries() const {
    std::vector<Entry> out;
    out.reserve(count_);
    for (const Entry& entry : table_) {
        if (entry.key) out.push_back(entry);
    }
    return out;
}

std::vector<KXJLObjectPtr> KXJLDictionary::keys() const {
    std::vector<KXJLObjectPtr> out;
    out.reserve(count_);
    for (const Entry& entry : table_) {
        if (entry.key) out.push_back(entry.key);
    }
    return out;
}

void KXJLDictionary::setObject(KXJLObjectPtr object, KXJLObjectPtr key) {
    const char* op = "setObject:forKey:";
    requireMutable(op);
    if (!key) throw std::invalid_argument(message("KXJLDictionary", op, "attempt to insert nil key"));
    if (!object) {
        const std::string keyText = platform::describe(key->toValue());
        throw std::invalid_argument(
            message("KXJLDictionary", op, platform::format("attempt to insert nil value (key: %s)", keyText.c_str())));
    }
    // Runs before the key is looked up, so even replacing an existing key may enlarge the table.
    resizeIfNecessary();
    // Keys are immutable leaves (or collections compared by identity), so the key object itself serves as its copy.
    const std::uint32_t hash = key->keyHash();
    // The hash is taken in its own statement because the key is moved from in this call.
    addObject(hash, std::move(key), std::move(object));
    advanceMutations();
}

void KXJLDictionary::removeObjectForKey(const KXJLObjectPtr& key) {
    const char* op = "removeObjectForKey:";
    requireMutable(op);
    if (!key) throw std::invalid_argument(message("KXJLDictionary", op, "attempt to remove nil key"));
    const Entry* entry = findEntry(*key, key->keyHash());
    // An absent key leaves the counter alone, so trying to remove one inside enumerate does not
    // throw.
    if (!entry) return;
    // findEntry returns a pointer into table_, so subtracting the table's start gives the slot
    // number.
    removeEntryAt(static_cast<std::size_t>(entry - table_.data()));
    advanceMutations();
}

// A mutable dictionary is rebuilt at the size its present count needs, so the copy can have fewer
// slots and another order. Keys and objects are shared with the source.
std::shared_ptr<KXJLDictionary> KXJLDictionary::copy() {
    if (!isMutable()) return std::static_pointer_cast<KXJLDictionary>(shared_from_this());
    auto out = std::make_shared<KXJLDictionary>(Token{}, capacityForCount(count_), false);
    for (const Entry& entry : table_) {
        if (entry.key) out->addObject(entry.keyHash, entry.key, entry.object);
    }
    return out;
}

std::shared_ptr<KXJLDictionary> KXJLDictionary::mutableCopy() const {
    auto out = std::make_shared<KXJLDictionary>(Token{}, capacityForCount(count_), true);
    for (const Entry& entry : table_) {
        if (entry.key) out->addObject(entry.keyHash, entry.key, entry.object);
    }
    return out;
}

void KXJLDictionary::enumerate(
    const std::function<void(const KXJLObjectPtr& key, const KXJLObjectPtr& object)>& fn) const {
    const std::uint32_t start = mutations_;
    for (std::size_t slot = 0; slot < table_.size(); ++slot) {
        if (!table_[slot].key) continue;
        // Copies the entry so that key and object outlive a callback that resizes or empties the
        // table; the counter check then throws before the loop goes on.
        Entry entry = table_[slot];
        fn(entry.key, entry.object);
        if (mutations_ != start)
            throw std::logic_error("*** Collection <KXJLDictionary> was mutated while being enumerated.");
    }
}

platform::Value KXJLDictionary::toValue() const {
    platform::Dictionary out;
    for (const Entry& entry : table_) {
        if (!entry.key) continue;
        const platform::Value key = entry.key->toValue();
        // Keys that are not strings are stored under their textual description.
        out.set(key.isString() ? key.toString() : platform::describe(key), entry.object->toValue());
    }
    return out;
}

// The enumerator shares ownership of the dictionary, which must itself be held by a shared_ptr, so
// it stays usable after the caller lets go.
KXJLDictionaryEnumerator KXJLDictionary::keyEnumerator() const {
    return KXJLDictionaryEnumerator(std::static_pointer_cast<const KXJLDictionary>(shared_from_this()));
}

// nextObject_ is a slot position, not a count of keys returned, so empty slots are stepped over.
// Once the end is reached, further calls keep returning null.
KXJLObjectPtr KXJLDictionaryEnumerator::nextObject() {
    const auto& table = collection_->table_;
    while (nextObject_ < table.size()) {
        const auto& entry = table[nextObject_++];
        if (entry.key) return entry.key;
    }
    return nullptr;
}

// Collects only the keys not yet returned and uses up the enumerator: after one nextObject on
// three keys it gives two, and a second call gives none.
std::vector<KXJLObjectPtr> KXJLDictionaryEnumerator::allObjects() {
    std::vector<KXJLObjectPtr> out;
    while (auto key = nextObject()) out.push_back(std::move(key));
    return out;
}
