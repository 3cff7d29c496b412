#pragma once
// The object tree of the analytics reporter's JSON codec (the KXJL codec).
//
// A parsed value is a `KXJLObjectPtr`: a shared handle to an immutable leaf (the one shared null, the two shared
// booleans, numbers, strings; the one shared empty string) or to one of the two private collections, `KXJLArray` and
// `KXJLDictionary`. Collections are made only by their factories (`create`), either immutable (`mutations()` 0) or
// mutable (`mutations()` counting from 1 and wrapping from 4294967295 to 1). Mutating an immutable collection throws
// std::logic_error, a missing object std::invalid_argument and a bad index std::out_of_range, with the messages the
// platform's collections use.
//
// The dictionary is an open-addressing hash table with a fixed ladder of 40 capacities. Keys hash with a fixed hash
// of their UTF-8 text (FNV-1a), so the table order, and every text written from it, is the same on every run.
//
// Both collections convert to `platform::Value` for readers that do not care about identities.

#include "platform/core/value.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class KXJLObject;
using KXJLObjectPtr = std::shared_ptr<KXJLObject>;

class KXJLObject : public std::enable_shared_from_this<KXJLObject> {
public:
    enum class Kind { Null, Boolean, Number, String, Array, Dictionary };

    virtual ~KXJLObject() = default;
    KXJLObject(const KXJLObject&) = delete;
    KXJLObject& operator=(const KXJLObject&) = delete;

    Kind kind() const { return kind_; }
    // The class name used in messages ("KXJLArray", "NSNumber", ...).
    virtual const char* className() const = 0;
    // The value as a platform value (collections convert recursively).
    virtual platform::Value toValue() const = 0;
    // Equality of leaves by kind and value; collections compare by identity.
    virtual bool isEqual(const KXJLObject& other) const { return this == &other; }
    // The fixed hash used for dictionary keys.
    virtual std::uint32_t keyHash() const;

protected:
    explicit KXJLObject(Kind kind) : kind_(kind) {}

private:
    Kind kind_;
};

// The fixed 32-bit key hash (FNV-1a over the bytes).
std::uint32_t kxjlHashBytes(std::string_view bytes);

class KXJLNull final : public KXJLObject {
public:
    static const KXJLObjectPtr& shared();
    const char* className() const override { return "NSNull"; }
    platform::Value toValue() const override { return {}; }
    bool isEqual(const KXJLObject& other) const override { return other.kind() == Kind::Null; }
    KXJLNull() : KXJLObject(Kind::Null) {}
};

class KXJLBoolean final : public KXJLObject {
public:
    static const KXJLObjectPtr& trueValue();
    static const KXJLObjectPtr& falseValue();
    static const KXJLObjectPtr& of(bool value) { return value ? trueValue() : falseValue(); }
    bool value() const { return value_; }
    const char* className() const override { return "NSNumber"; }
    platform::Value toValue() const override { return value_; }
    bool isEqual(const KXJLObject& other) const override;
    explicit KXJLBoolean(bool value) : KXJLObject(Kind::Boolean), value_(value) {}

private:
    bool value_;
};

// A number keeps the type it was made with, as the platform's number objects do: the writer needs to tell signed,
// unsigned, double and single-precision values apart.
class KXJLNumber final : public KXJLObject {
public:
    enum class Type { Signed, Unsigned, Double, Float };
    static KXJLObjectPtr makeSigned(std::int64_t value);
    static KXJLObjectPtr makeUnsigned(std::uint64_t value);
    static KXJLObjectPtr makeDouble(double value);
    static KXJLObjectPtr makeFloat(float value);

    Type type() const { return type_; }
    std::int64_t signedValue() const { return s_; }
    std::uint64_t unsignedValue() const { return u_; }
    double doubleValue() const;
    const char* className() const override { return "NSNumber"; }
    platform::Value toValue() const override;
    bool isEqual(const KXJLObject& other) const override;
    std::uint32_t keyHash() const override;

    KXJLNumber(Type type, std::int64_t s, std::uint64_t u, double d);

private:
    Type type_;
    std::int64_t s_ = 0;
    std::uint64_t u_ = 0;
    double d_ = 0;
};

class KXJLString final : public KXJLObject {
public:
    static KXJLObjectPtr make(std::string utf8);
    // The one shared empty string.
    static const KXJLObjectPtr& empty();
    const std::string& text() const { return text_; }
    const char* className() const override { return "NSString"; }
    platform::Value toValue() const override { return text_; }
    bool isEqual(const KXJLObject& other) const override;
    std::uint32_t keyHash() const override { return kxjlHashBytes(text_); }
    explicit KXJLString(std::string text) : KXJLObject(Kind::String), text_(std::move(text)) {}

private:
    std::string text_;
};

class KXJLArray final : public KXJLObject {
    struct Token {};

public:
    // Takes over the objects; `isMutable` makes a mutable array.
    static std::shared_ptr<KXJLArray> create(std::vector<KXJLObjectPtr> objects, bool isMutable);

    std::uint32_t count() const { return static_cast<std::uint32_t>(objects_.size()); }
    std::uint32_t capacity() const { return capacity_; }
    std::uint32_t mutations() const { return mutations_; }
    bool isMutable() const { return mutations_ != 0; }

    const KXJLObjectPtr& objectAtIndex(std::uint32_t index) const;
    // Copies the objects of [location, location + length) into `out`; `out` may be null only for an empty range.
    void getObjects(KXJLObjectPtr* out, std::uint32_t location, std::uint32_t length) const;

    void insertObject(KXJLObjectPtr object, std::uint32_t index);
    void addObject(KXJLObjectPtr object) { insertObject(std::move(object), count()); }
    void removeObjectAtIndex(std::uint32_t index);
    void replaceObjectAtIndex(std::uint32_t index, KXJLObjectPtr object);

    // Immutable: the array itself. Mutable: a new immutable array with the same objects.
    std::shared_ptr<KXJLArray> copy();
    // A new mutable array with the same objects.
    std::shared_ptr<KXJLArray> mutableCopy() const;

    // Calls `fn` for each object in order. A mutation during the walk throws std::logic_error, as fast enumeration
    // does when the mutation counter moves.
    void enumerate(const std::function<void(const KXJLObjectPtr&)>& fn) const;

    const char* className() const override { return "KXJLArray"; }
    platform::Value toValue() const override;

    // Sets the mutation counter of a mutable array (tests reach the wrap-around with it).
    void setMutationsForTesting(std::uint32_t value) { mutations_ = value; }

    KXJLArray(Token, std::vector<KXJLObjectPtr> objects, bool isMutable);

private:
    void requireMutable(const char* operation) const;
    void advanceMutations();

    std::vector<KXJLObjectPtr> objects_;
    std::uint32_t capacity_ = 0;
    std::uint32_t mutations_ = 0;
};

class KXJLDictionary final : public KXJLObject {
    struct Token {};

public:
    struct Entry {
        std::uint32_t keyHash = 0;
        KXJLObjectPtr key;
        KXJLObjectPtr object;
    };

    // Adds the members in order (a later key equal to an earlier one replaces it). `keyHashes` may be empty, then each
    // key's own hash is used.
    static std::shared_ptr<KXJLDictionary> create(std::vector<KXJLObjectPtr> keys, std::vector<std::uint32_t> keyHashes,
                                                  std::vector<KXJLObjectPtr> objects, bool isMutable);
    // The table size for n entries: the smallest of the 40 capacities that is at least floor(n * 1.33).
    static std::uint32_t capacityForCount(std::uint64_t count);

    std::uint32_t count() const { return count_; }
    std::uint32_t capacity() const { return static_cast<std::uint32_t>(table_.size()); }
    std::uint32_t mutations() const { return mutations_; }
    bool isMutable() const { return mutations_ != 0; }

    // The object under the key, or null.
    KXJLObjectPtr objectForKey(const KXJLObjectPtr& key) const;
    KXJLObjectPtr objectForKey(std::string_view key) const;
    // The used slots in table order.
    std::vector<Entry> entries() const;
    std::vector<KXJLObjectPtr> keys() const;

    void setObject(KXJLObjectPtr object, KXJLObjectPtr key);
    void setObject(KXJLObjectPtr object, std::string_view key) { setObject(std::move(object), KXJLString::make(std::string(key))); }
    void removeObjectForKey(const KXJLObjectPtr& key);

    std::shared_ptr<KXJLDictionary> copy();
    std::shared_ptr<KXJLDictionary> mutableCopy() const;

    // Calls `fn` with each key in table order; a mutation during the walk throws std::logic_error.
    void enumerate(const std::function<void(const KXJLObjectPtr& key, const KXJLObjectPtr& object)>& fn) const;
    // A new enumerator over the keys in table order; it keeps the dictionary alive.
    class KXJLDictionaryEnumerator keyEnumerator() const;

    const char* className() const override { return "KXJLDictionary"; }
    platform::Value toValue() const override;

    void setMutationsForTesting(std::uint32_t value) { mutations_ = value; }

    KXJLDictionary(Token, std::uint32_t capacity, bool isMutable);

private:
    friend class KXJLDictionaryEnumerator;
    const Entry* findEntry(const KXJLObject& key, std::uint32_t hash) const;
    void addObject(std::uint32_t hash, KXJLObjectPtr key, KXJLObjectPtr object);
    void removeEntryAt(std::size_t slot);
    void resizeIfNecessary();
    void requireMutable(const char* operation) const;
    void advanceMutations();

    std::uint32_t count_ = 0;
    std::uint32_t mutations_ = 0;
    std::vector<Entry> table_;
};

// Walks the keys of a dictionary in table order.
class KXJLDictionaryEnumerator {
public:
    explicit KXJLDictionaryEnumerator(std::shared_ptr<const KXJLDictionary> dictionary)
        : collection_(std::move(dictionary)) {}
    // The next key, or null after the last.
    KXJLObjectPtr nextObject();
    // The keys nextObject would still return.
    std::vector<KXJLObjectPtr> allObjects();

private:
    std::shared_ptr<const KXJLDictionary> collection_;
    std::uint32_t nextObject_ = 0;
};
