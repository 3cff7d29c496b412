#pragma once
// Keyed archives in the platform's standard layout, a binary property list:
//
//   { "$version": 100000, "$archiver": "NSKeyedArchiver",
//     "$top": { <top key>: UID, ... },
//     "$objects": [ "$null", <object>, ... ] }
//
// Objects live in "$objects" and are referred to by UID (their index; UID 0, "$null", is a missing object). A class
// instance is a dictionary of its keyed fields plus "$class", the UID of a class record
// { "$classname": name, "$classes": [name, ancestors...] }. Integers, booleans and doubles written with encodeInt,
// encodeBool and encodeDouble are stored inline in the owning dictionary; strings and data are objects of their own.
// Plain property-list trees (Value) use the platform's classes: "NSArray" ("NS.objects"), "NSDictionary" ("NS.keys",
// "NS.objects"), "NSDate" ("NS.time"), "NSNull"; their numbers, strings and data are plain entries of "$objects".
//
// Writing:
//   class Note : public Codable { ... encode(KeyedArchiver& a) const override { a.encodeString("text", text); } };
//   registerArchiveClass<Note>("Note");                     // once, before decoding; Note::decode builds one
//   Result<Bytes> bytes = archive(std::make_shared<Note>(...));
//   Result<Bytes> record = archive(Value(Dictionary{{"key", "value"}}));
// Reading:
//   std::shared_ptr<Note> note = unarchiveObject<Note>(bytes->view());
//   std::optional<Value> tree = unarchiveValue(record->view());
//
// Decoding is strict: only registered classes and plain property-list values are materialised. A field of the wrong
// kind reads as absent (nullopt / nullptr), as does an object whose class is not registered, a reference out of range,
// a cycle among plain containers or a cycle back into an object still being decoded, and anything nested deeper than
// a fixed limit. Nothing in an archive can crash the decoder or make it run away.

#include "platform/core/result.h"
#include "platform/core/value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace platform {

class KeyedArchiver;
class KeyedUnarchiver;

inline constexpr std::string_view kDefaultArchiveTopKey = "root";

// An object that can be written to a keyed archive. To be read back, its class must also be registered (see
// registerArchiveClass).
class Codable {
public:
    virtual ~Codable() = default;
    // The name written in the class record.
    virtual std::string className() const = 0;
    // Writes the fields with the archiver's encode calls.
    virtual void encode(KeyedArchiver& archiver) const = 0;
};

// ---- Class registry ----

using ArchiveDecoder = std::function<std::shared_ptr<Codable>(KeyedUnarchiver&)>;

struct ArchiveClass {
    std::string name;
    // Written after the name in "$classes", nearest first; by default just "NSObject".
    std::vector<std::string> ancestors{"NSObject"};
    // Builds an instance from the fields; nullptr when they do not make one.
    ArchiveDecoder decode;
};

// Registers (or replaces) a class for the whole process. Thread-safe.
void registerArchiveClass(ArchiveClass archiveClass);
// The registered class with that name.
std::optional<ArchiveClass> findArchiveClass(std::string_view name);
// Forgets a registration (tests use it).
void unregisterArchiveClass(std::string_view name);

// Registers T, which provides `static std::shared_ptr<T> decode(KeyedUnarchiver&)`.
template <typename T>
    requires std::is_base_of_v<Codable, T>
void registerArchiveClass(std::string name, std::vector<std::string> ancestors = {"NSObject"}) {
    registerArchiveClass(ArchiveClass{std::move(name), std::move(ancestors),
                                      [](KeyedUnarchiver& unarchiver) -> std::shared_ptr<Codable> {
                                          return T::decode(unarchiver);
                                      }});
}

// Chooses a registered class for an archived class that is not registered, or nothing. It gets the archived name and
// its ancestry ("$classes", the name first). Without one, unregistered classes decode to absent.
using ClassSubstitution =
    std::function<std::optional<std::string>(const std::string& className, const std::vector<std::string>& classes)>;
// A substitution that picks the first registered name in the archived ancestry.
ClassSubstitution substituteRegisteredAncestor();

// ---- Writing ----

// Builds one archive. The encode calls write into the dictionary of the object being encoded; called directly on the
// archiver (outside any encode()), they write the entries of "$top". Keys that begin with "$" are stored with one more
// "$" in front, as the platform does, and read back unchanged.
class KeyedArchiver {
public:
    KeyedArchiver();
    ~KeyedArchiver();
    KeyedArchiver(const KeyedArchiver&) = delete;
    KeyedArchiver& operator=(const KeyedArchiver&) = delete;

    void encodeInt(std::string_view key, std::int64_t value);
    void encodeBool(std::string_view key, bool value);
    void encodeDouble(std::string_view key, double value);
    void encodeString(std::string_view key, std::string_view value);
    void encodeBytes(std::string_view key, const Bytes& value);
    void encodeDate(std::string_view key, Date value);
    // A URL as the platform's "NSURL" instance: "NS.base" missing, "NS.relative" the URL's text.
    void encodeURL(std::string_view key, std::string_view url);
    // A class instance. The same instance encoded twice is stored once; nullptr is written as a missing object.
    void encodeObject(std::string_view key, const std::shared_ptr<const Codable>& object);
    // A list of class instances (an "NSArray" of them). nullptr entries are written as "NSNull".
    void encodeObjects(std::string_view key, const std::vector<std::shared_ptr<const Codable>>& objects);
    template <typename T>
    void encodeObjects(std::string_view key, const std::vector<std::shared_ptr<T>>& objects) {
        encodeObjects(key, std::vector<std::shared_ptr<const Codable>>(objects.begin(), objects.end()));
    }
    // A plain property-list tree, stored as an object: numbers, strings and data as plain entries, containers and
    // dates as platform classes, a null inside a container as "NSNull". A null value here is a missing object.
    void encodeValue(std::string_view key, const Value& value);

    // The first error met (a string or key that is not valid UTF-8 or holds a NUL); encode calls after it do nothing.
    const std::optional<Error>& error() const;

    // The archive as a binary property list. The archiver is spent afterwards.
    Result<Bytes> finish();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// ---- Reading ----

// Reads one archive. The decode calls read from the dictionary of the object being decoded; called directly on the
// unarchiver, they read the entries of "$top".
class KeyedUnarchiver {
public:
    // Fails for bytes that are not a property list, or not in the keyed-archive layout.
    static Result<std::unique_ptr<KeyedUnarchiver>> open(std::string_view bytes, ClassSubstitution substitution = {});
    ~KeyedUnarchiver();
    KeyedUnarchiver(const KeyedUnarchiver&) = delete;
    KeyedUnarchiver& operator=(const KeyedUnarchiver&) = delete;

    bool containsKey(std::string_view key) const;

    // Inline integers (or a reference to a plain integer) that fit in 64 signed bits.
    std::optional<std::int64_t> decodeInt(std::string_view key);
    std::optional<bool> decodeBool(std::string_view key);
    // Reals and integers.
    std::optional<double> decodeDouble(std::string_view key);
    std::optional<std::string> decodeString(std::string_view key);
    std::optional<Bytes> decodeBytes(std::string_view key);
    std::optional<Date> decodeDate(std::string_view key);
    // An "NSURL" instance without a base: its text.
    std::optional<std::string> decodeURL(std::string_view key);
    // A registered class instance (the same archived object gives the same instance).
    std::shared_ptr<Codable> decodeObject(std::string_view key);
    template <typename T>
    std::shared_ptr<T> decodeObject(std::string_view key) {
        return std::dynamic_pointer_cast<T>(decodeObject(key));
    }
    // A list of registered class instances; "NSNull" entries give nullptr. Absent when any other entry is not a T.
    template <typename T>
    std::optional<std::vector<std::shared_ptr<T>>> decodeObjects(std::string_view key) {
        auto objects = decodeObjectList(key);
        if (!objects) return std::nullopt;
        std::vector<std::shared_ptr<T>> result;
        for (auto& object : *objects) {
            auto typed = std::dynamic_pointer_cast<T>(object);
            if (object && !typed) return std::nullopt;
            result.push_back(std::move(typed));
        }
        return result;
    }
    // A plain property-list tree ("NSNull" gives a null Value). Absent when any part of it is not plain.
    std::optional<Value> decodeValue(std::string_view key);

private:
    struct Impl;
    explicit KeyedUnarchiver(std::unique_ptr<Impl> impl);
    std::optional<std::vector<std::shared_ptr<Codable>>> decodeObjectList(std::string_view key);
    std::unique_ptr<Impl> impl_;
};

// ---- Whole archives ----

// An archive whose top key holds the tree (a dictionary, for the records kept on pasteboards).
Result<Bytes> archive(const Value& root, std::string_view topKey = kDefaultArchiveTopKey);
// An archive whose top key holds the object.
Result<Bytes> archive(const std::shared_ptr<const Codable>& root, std::string_view topKey = kDefaultArchiveTopKey);

// The plain tree under the top key; absent for anything else or when the bytes are not such an archive.
std::optional<Value> unarchiveValue(std::string_view bytes, std::string_view topKey = kDefaultArchiveTopKey);
// The registered class instance under the top key, or nullptr.
std::shared_ptr<Codable> unarchiveObject(std::string_view bytes, std::string_view topKey = kDefaultArchiveTopKey,
                                         ClassSubstitution substitution = {});
template <typename T>
std::shared_ptr<T> unarchiveObject(std::string_view bytes, std::string_view topKey = kDefaultArchiveTopKey,
                                   ClassSubstitution substitution = {}) {
    return std::dynamic_pointer_cast<T>(unarchiveObject(bytes, topKey, std::move(substitution)));
}

}  // namespace platform
