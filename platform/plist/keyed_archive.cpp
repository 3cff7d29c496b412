/*
 * Turns values and object graphs into a flat table of numbered entries and rebuilds them from it.
 * Writing appends entries and hands back their positions, which other entries hold as references;
 * lookup tables let repeated strings, class records and instances share one position, and finish()
 * joins everything and serializes it. Reading starts in open(), which checks the layout and sets
 * limits, and the decode calls then follow references on demand. Both sides keep a current
 * dictionary that moves into an object while its own encode or decode function runs, then moves
 * back. A mutex-guarded, process-wide registry links class names to decoders.
 */
#include "platform/plist/keyed_archive.h"

#include "platform/plist/plist_node.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace platform {

using plist_detail::NodePtr;

namespace {

// finish() writes this number and open() demands exactly the same one, so changing it makes
// archives written earlier unreadable.
constexpr std::int64_t kArchiveVersion = 100000;
constexpr const char* kArchiverName = "NSKeyedArchiver";
// Objects and containers nested deeper than this read as absent.
constexpr int kMaxArchiveDepth = 256;

// The platform's own classes that plain trees are made of, with their ancestry as written in class records.
const std::vector<std::string> kArrayClasses{"NSArray", "NSObject"};
const std::vector<std::string> kDictionaryClasses{"NSDictionary", "NSObject"};
const std::vector<std::string> kDateClasses{"NSDate", "NSObject"};
const std::vector<std::string> kNullClasses{"NSNull", "NSObject"};

// The writer emits just the immutable names; the mutable ones are accepted on reading and give the
// same kind of Value.
bool isArrayClass(std::string_view name) { return name == "NSArray" || name == "NSMutableArray"; }
bool isDictionaryClass(std::string_view name) { return name == "NSDictionary" || name == "NSMutableDictionary"; }
bool isStringClass(std::string_view name) { return name == "NSString" || name == "NSMutableString"; }
bool isDataClass(std::string_view name) { return name == "NSData" || name == "NSMutableData"; }

// Keys that begin with "$" would clash with "$class"; the platform stores them with one more "$" in front.
std::string storedKey(std::string_view key) {
    // "name" stays "name", "$class" becomes "$$class" and "$$x" becomes "$$$x". One "$" is added
    // however many are there already, so two different keys cannot end up with the same stored
    // form. Both set() and field() go through here, which is why a key reads back under the name
    // it was written with.
    std::string stored;
    if (!key.empty() && key.front() == '$') stored.push_back('$');
    stored.append(key);
    return stored;
}

// Errors made here share one domain and the code 1, so callers can tell them apart by the message
// alone.
Error archiveError(std::string message) { return Error{"KeyedArchive", 1, std::move(message)}; }

// ---- Registry ----

struct Registry {
    std::mutex mutex;
    std::unordered_map<std::string, ArchiveClass> classes;
};

// The function-local static is built on first use, under the language's own initialisation lock,
// so a class can be registered from another file's static initialiser without depending on
// initialisation order.
Registry& registry() {
    static Registry shared;
    return shared;
}

// A node's UID: a UID node, or the dictionary {"CF$UID": n} by which the XML form spells one.
std::optional<std::uint64_t> referenceOf(plist_t node) {
    // A null node gives nothing, so the result of a failed dictionary lookup can be passed
    // straight in. UID 0 is still a reference here; object() is what turns it into a missing
    // object.
    if (!node) return std::nullopt;
    if (auto uid = plist_detail::uidOf(node)) return uid;
    // The size must be exactly 1: a dictionary that holds "CF$UID" among other keys is an ordinary
    // dictionary and not a reference.
    if (plist_get_node_type(node) == PLIST_DICT && plist_dict_get_size(node) == 1) {
        plist_t number = plist_dict_get_item(node, "CF$UID");
        if (number && plist_get_node_type(number) == PLIST_UINT) {
            std::uint64_t uid = 0;
            plist_get_uint_val(number, &uid);
            return uid;
        }
    }
    return std::nullopt;
}

// Null has no type and gives false, so callers test a lookup's result for presence and kind in one
// step.
bool isType(plist_t node, plist_type type) { return node && plist_get_node_type(node) == type; }

}  // namespace

void registerArchiveClass(ArchiveClass archiveClass) {
    auto& shared = registry();
    std::lock_guard lock(shared.mutex);
    // The name is copied out first because the next line moves the whole record, its name
    // included, into the map in the same call that needs the key.
    std::string name = archiveClass.name;
    shared.classes.insert_or_assign(std::move(name), std::move(archiveClass));
}

std::optional<ArchiveClass> findArchiveClass(std::string_view name) {
    auto& shared = registry();
    std::lock_guard lock(shared.mutex);
    auto it = shared.classes.find(std::string(name));
    if (it == shared.classes.end()) return std::nullopt;
    // Hands out a copy, so the lock is released before the caller runs the decoder. Decoders come
    // back here for nested objects, and the mutex is not recursive: holding it while one runs
    // would deadlock.
    return it->second;
}

void unregisterArchiveClass(std::string_view name) {
    auto& shared = registry();
    std::lock_guard lock(shared.mutex);
    shared.classes.erase(std::string(name));
}

ClassSubstitution substituteRegisteredAncestor() {
    // The registry is consulted when the substitution runs, not when it is made, so classes
    // registered in between count. For the ancestry Memo, Note, NSObject with just Note
    // registered, Memo is tried first and fails, and Note is returned.
    return [](const std::string&, const std::vector<std::string>& classes) -> std::optional<std::string> {
        for (const auto& name : classes) {
            if (findArchiveClass(name)) return name;
        }
        return std::nullopt;
    };
}

// ---- KeyedArchiver ----

struct KeyedArchiver::Impl {
    // Entries are appended and not reordered or removed until finish() empties the vector, because
    // UIDs already handed out are positions in it.
    std::vector<NodePtr> objects;  // index = UID
    NodePtr top{plist_new_dict()};
    // Relies on top being declared above it, since members are initialised in declaration order.
    // It points into a tree owned elsewhere: by top, or by the slot of the object being encoded.
    plist_t current = top.get();  // the dictionary the encode calls write into
    std::unordered_map<std::string, std::uint64_t> stringUids;
    // Keyed by name alone, so the ancestry given the first time a name is used is the one the
    // archive keeps for it.
    std::unordered_map<std::string, std::uint64_t> classUids;
    std::unordered_map<const Codable*, std::uint64_t> objectUids;
    // Keeps every encoded instance alive until the archive is done, so that no address is reused while it serves as
    // an identity.
    std::vector<std::shared_ptr<const Codable>> retained;
    std::optional<std::uint64_t> nullUid;
    std::optional<Error> error;
    bool finished = false;
    // The nodes and bytes of the archive so far, for the room its writing asks for.
    plist_detail::LibraryWork work;

    Impl() {
        build({1, 6});
        // Takes position 0 for the missing-object marker, so the first real object gets UID 1 and
        // a reference to 0 can stand for "no object".
        objects.emplace_back(plist_new_string("$null"));
    }

    // Every step that makes nodes asks for their room first (the library crashes when an allocation fails inside it),
    // and counts them for the writing.
    void build(plist_detail::LibraryWork piece) {
        plist_detail::haveRoomToBuild(piece);
        work += piece;
    }

    bool usable() const { return !error && !finished; }

    void fail(std::string message) {
        // Later failures are often consequences of the first, so the first message is the one
        // kept.
        if (!error) error = archiveError(std::move(message));
    }

    // Takes ownership of the node and returns its position: with three entries present the new one
    // gets UID 3.
    std::uint64_t add(NodePtr node) {
        objects.push_back(std::move(node));
        return objects.size() - 1;
    }

    // Makes a new node for each use, since a property-list node belongs to one parent; two fields
    // that name the same object need two UID nodes with the same number.
    static NodePtr reference(std::uint64_t uid) { return NodePtr(plist_new_uid(uid)); }

    // The room for a dictionary entry with `key` is asked for by the caller before the value's node is made.
    void set(plist_t dict, std::string_view key, NodePtr node) {
        const std::string stored = storedKey(key);
        // The library takes the key as a C string, so an embedded NUL would cut it short and could
        // make it collide with another key. On failure the node is still owned by the parameter
        // and is freed with it.
        if (!plist_detail::isWritableText(stored)) {
            fail("a key is not valid UTF-8 or holds a NUL");
            return;
        }
        // The dictionary takes ownership, hence release(); freeing the node here as well would be
        // a double free.
        plist_dict_set_item(dict, stored.c_str(), node.release());
    }

    // Equal texts share one entry, whether they come from encodeString(), a URL, a dictionary key
    // or a string inside a tree. Text that cannot be written records the error and gives nothing,
    // so callers must test the result.
    std::optional<std::uint64_t> stringObject(std::string_view text) {
        auto it = stringUids.find(std::string(text));
        if (it != stringUids.end()) return it->second;
        auto node = plist_detail::makeStringNode(text);
        if (!node) {
            fail("a string is not valid UTF-8 or holds a NUL");
            return std::nullopt;
        }
        const std::uint64_t uid = add(std::move(*node));
        stringUids.emplace(std::string(text), uid);
        return uid;
    }

    std::uint64_t classRecord(const std::string& name, const std::vector<std::string>& ancestors) {
        auto it = classUids.find(name);
        if (it != classUids.end()) return it->second;
        std::vector<std::string> names{name};
        names.insert(names.end(), ancestors.begin(), ancestors.end());
        // For "NSArray" with the ancestor "NSObject", names has 2 entries: the piece starts at 5 +
        // 2 = 7 nodes and 7 + 32 = 39 bytes, and the loop adds 8 and 9 to reach 56 bytes.
        plist_detail::LibraryWork piece{5 + names.size(), name.size() + 32};
        for (const std::string& entry : names) piece.bytes += entry.size() + 1;
        build(piece);
        NodePtr record(plist_new_dict());
        NodePtr chain(plist_new_array());
        for (const std::string& entry : names) {
            if (auto node = plist_detail::makeStringNode(entry)) {
                plist_array_append_item(chain.get(), node->release());
            } else {
                // Does not stop here: the record is finished without this entry and still gets a
                // UID, so callers need no failure path. The recorded error makes finish() refuse
                // the archive.
                fail("a class name is not valid UTF-8 or holds a NUL");
            }
        }
        plist_dict_set_item(record.get(), "$classes", chain.release());
        auto nameNode = plist_detail::makeStringNode(name);
        plist_dict_set_item(record.get(), "$classname", nameNode ? nameNode->release() : plist_new_string(""));
        const std::uint64_t uid = add(std::move(record));
        classUids.emplace(name, uid);
        return uid;
    }

    // A fresh instance dictionary of the class; its UID.
    std::uint64_t instance(const std::string& className, const std::vector<std::string>& ancestors) {
        build({3, 8});
        // The instance takes its UID before its class record does. In a fresh archive the first
        // date is UID 1 and the NSDate record UID 2; a second date is UID 3 and its "$class"
        // points at 2 again.
        const std::uint64_t uid = add(NodePtr(plist_new_dict()));
        const std::uint64_t classUid = classRecord(className, ancestors);
        // The slot is found again through the UID because classRecord() may append to objects and
        // move its storage, which would leave a reference taken earlier dangling.
        plist_dict_set_item(objects[uid].get(), "$class", reference(classUid).release());
        return uid;
    }

    // Adds the value and everything below it, depth first, and returns the UID of the topmost
    // entry. An empty result means fail() has been called; a half-filled container may then remain
    // in objects, but finish() will not write it.
    std::optional<std::uint64_t> valueObject(const Value& value) {
        switch (value.type()) {
            case Value::Type::Null:
                // One NSNull instance serves every null in the archive. It is a real object,
                // unlike UID 0, which the reader treats as absent and which would make a whole
                // container unreadable.
                if (!nullUid) nullUid = instance("NSNull", {"NSObject"});
                return nullUid;
            case Value::Type::String:
                return stringObject(*value.stringIf());
            case Value::Type::Date: {
                const std::uint64_t uid = instance("NSDate", {"NSObject"});
                plist_dict_set_item(objects[uid].get(), "NS.time", plist_new_real(value.dateIf()->sinceReference));
                return uid;
            }
            case Value::Type::Array: {
                // The container gets its UID before its items. For ["a", "a"] in a fresh archive
                // the array is 1, its class record 2 and the string 3, and "NS.objects" holds the
                // references 3 and 3.
                const std::uint64_t uid = instance("NSArray", {"NSObject"});
                NodePtr items(plist_new_array());
                for (const Value& item : *value.arrayIf()) {
                    auto itemUid = valueObject(item);
                    if (!itemUid) return std::nullopt;
                    plist_array_append_item(items.get(), reference(*itemUid).release());
                }
                plist_dict_set_item(objects[uid].get(), "NS.objects", items.release());
                return uid;
            }
            case Value::Type::Dictionary: {
                const std::uint64_t uid = instance("NSDictionary", {"NSObject"});
                NodePtr keys(plist_new_array());
                NodePtr items(plist_new_array());
                for (const auto& [key, item] : *value.dictionaryIf()) {
                    auto keyUid = stringObject(key);
                    if (!keyUid) return std::nullopt;
                    auto itemUid = valueObject(item);
                    if (!itemUid) return std::nullopt;
                    // Both references are appended together, after both objects exist, so that
                    // position i in "NS.keys" belongs to position i in "NS.objects"; the reader
                    // rejects lists of different lengths.
                    plist_array_append_item(keys.get(), reference(*keyUid).release());
                    plist_array_append_item(items.get(), reference(*itemUid).release());
                }
                plist_dict_set_item(objects[uid].get(), "NS.keys", keys.release());
                plist_dict_set_item(objects[uid].get(), "NS.objects", items.release());
                return uid;
            }
            default: {
                // Numbers, booleans and data are plain entries of "$objects".
                auto node = plist_detail::makeNode(value);
                if (!node) {
                    fail(node.error().message);
                    return std::nullopt;
                }
                // No sharing here: the same number or data encoded twice makes two entries, while
                // strings are shared through stringObject().
                return add(std::move(*node));
            }
        }
    }

    std::uint64_t codableObject(const std::shared_ptr<const Codable>& object, KeyedArchiver& archiver) {
        // Identity is the address, not the content: two equal but separate instances give two
        // entries, and one instance reached by two paths gives one.
        auto it = objectUids.find(object.get());
        if (it != objectUids.end()) return it->second;
        const std::string name = object->className();
        // The registry supplies just the ancestry here. A class that is not registered can still
        // be written, with "NSObject" as its only ancestor.
        auto registered = findArchiveClass(name);
        const std::vector<std::string> ancestors =
            registered ? registered->ancestors : std::vector<std::string>{"NSObject"};
        const std::uint64_t uid = instance(name, ancestors);
        // Recorded before encode() runs, so an object that leads back to itself finds its own UID
        // here and the recursion ends.
        objectUids.emplace(object.get(), uid);
        retained.push_back(object);
        // The object's encode calls write wherever current points, so it is moved into the new
        // instance dictionary and put back afterwards. Nested objects repeat this, and each call
        // restores what it found.
        plist_t saved = current;
        current = objects[uid].get();
        object->encode(archiver);
        current = saved;
        return uid;
    }
};

KeyedArchiver::KeyedArchiver() : impl_(std::make_unique<Impl>()) {}
KeyedArchiver::~KeyedArchiver() = default;

void KeyedArchiver::encodeInt(std::string_view key, std::int64_t value) {
    // After an error or finish() the call does nothing, so an encode() implementation can write
    // its fields in a row without checking each one; the error comes out in finish().
    if (!impl_->usable()) return;
    impl_->build({2, key.size() + 1});
    impl_->set(impl_->current, key, plist_detail::makeIntegerNode(value));
}

void KeyedArchiver::encodeBool(std::string_view key, bool value) {
    if (!impl_->usable()) return;
    impl_->build({2, key.size() + 1});
    impl_->set(impl_->current, key, NodePtr(plist_new_bool(value ? 1 : 0)));
}

void KeyedArchiver::encodeDouble(std::string_view key, double value) {
    if (!impl_->usable()) return;
    impl_->build({2, key.size() + 1});
    impl_->set(impl_->current, key, NodePtr(plist_new_real(value)));
}

void KeyedArchiver::encodeString(std::string_view key, std::string_view value) {
    if (!impl_->usable()) return;
    impl_->build({3, key.size() + value.size() + 2});
    if (auto uid = impl_->stringObject(value)) impl_->set(impl_->current, key, Impl::reference(*uid));
}

// Goes through the value path, so the data becomes an entry of its own in the object table and the
// field holds a reference, unlike the inline numbers above.
void KeyedArchiver::encodeBytes(std::string_view key, const Bytes& value) { encodeValue(key, Value(value)); }

void KeyedArchiver::encodeDate(std::string_view key, Date value) { encodeValue(key, Value(value)); }

void KeyedArchiver::encodeURL(std::string_view key, std::string_view url) {
    if (!impl_->usable()) return;
    impl_->build({6, key.size() + url.size() + 32});
    // The text is added before the instance, so unwritable text leaves no NSURL entry behind. In a
    // fresh archive the text is UID 1, the instance 2 and its class record 3.
    auto text = impl_->stringObject(url);
    if (!text) return;
    const std::uint64_t uid = impl_->instance("NSURL", {"NSObject"});
    plist_dict_set_item(impl_->objects[uid].get(), "NS.base", Impl::reference(0).release());
    plist_dict_set_item(impl_->objects[uid].get(), "NS.relative", Impl::reference(*text).release());
    impl_->set(impl_->current, key, Impl::reference(uid));
}

void KeyedArchiver::encodeObject(std::string_view key, const std::shared_ptr<const Codable>& object) {
    if (!impl_->usable()) return;
    impl_->build({2, key.size() + 1});
    plist_t target = impl_->current;
    // A null pointer still writes the key, with a reference to UID 0, so containsKey() finds it
    // while decodeObject() gives nullptr.
    const std::uint64_t uid = object ? impl_->codableObject(object, *this) : 0;
    impl_->set(target, key, Impl::reference(uid));
}

void KeyedArchiver::encodeObjects(std::string_view key, const std::vector<std::shared_ptr<const Codable>>& objects) {
    if (!impl_->usable()) return;
    impl_->build({3 + objects.size(), key.size() + 16});
    plist_t target = impl_->current;
    // A new array instance is made on each call, even for the same list; just its elements are
    // shared, by their identity.
    const std::uint64_t uid = impl_->instance("NSArray", {"NSObject"});
    NodePtr items(plist_new_array());
    for (const auto& object : objects) {
        // A null element becomes the shared NSNull instance and not UID 0, because
        // decodeObjectList() gives up on the whole list when a reference leads nowhere. Neither
        // branch can come back empty, which is what allows the dereference below.
        auto itemUid = object ? std::optional(impl_->codableObject(object, *this)) : impl_->valueObject(Value());
        plist_array_append_item(items.get(), Impl::reference(*itemUid).release());
    }
    plist_dict_set_item(impl_->objects[uid].get(), "NS.objects", items.release());
    impl_->set(target, key, Impl::reference(uid));
}

void KeyedArchiver::encodeValue(std::string_view key, const Value& value) {
    if (!impl_->usable()) return;
    // A container becomes an instance dictionary with a list of references besides its items.
    const plist_detail::LibraryWork work = plist_detail::workOf(value);
    impl_->build({2 * work.nodes + 2, work.bytes + key.size() + 1});
    // A null at this level is a missing object, so decodeValue() reads the field as absent and not
    // as a null Value. Nulls inside containers take the other path, through valueObject().
    if (value.isNull()) {
        impl_->set(impl_->current, key, Impl::reference(0));
        return;
    }
    if (auto uid = impl_->valueObject(value)) impl_->set(impl_->current, key, Impl::reference(*uid));
}

const std::optional<Error>& KeyedArchiver::error() const { return impl_->error; }

Result<Bytes> KeyedArchiver::finish() {
    if (impl_->finished) return archiveError("the archive was already finished");
    // Set before the error check, so a failed archiver is spent as well: the first call returns
    // the recorded error, later ones say the archive was already finished.
    impl_->finished = true;
    if (impl_->error) return *impl_->error;
    impl_->build({6, 64});
    NodePtr root(plist_new_dict());
    plist_dict_set_item(root.get(), "$version", plist_detail::makeIntegerNode(kArchiveVersion).release());
    plist_dict_set_item(root.get(), "$archiver", plist_new_string(kArchiverName));
    // Gives up the dictionary that current may still point at. This is sound because finished
    // already makes the encode calls return early.
    plist_dict_set_item(root.get(), "$top", impl_->top.release());
    NodePtr objects(plist_new_array());
    // Appended in vector order, which is what makes each UID equal to its index in "$objects".
    for (auto& object : impl_->objects) plist_array_append_item(objects.get(), object.release());
    impl_->objects.clear();
    plist_dict_set_item(root.get(), "$objects", objects.release());
    // The addresses no longer serve as identities once the table is complete, so the instances may
    // go.
    impl_->retained.clear();
    return plist_detail::serializeNode(root.get(), PlistFormat::Binary, impl_->work);
}

// ---- KeyedUnarchiver ----

struct KeyedUnarchiver::Impl {
    // Owns the whole parsed tree. The pointers in objects and current are borrowed from it and are
    // valid just as long as it lives.
    NodePtr root;
    std::vector<plist_t> objects;  // index = UID
    plist_t current = nullptr;     // the dictionary the decode calls read from
    ClassSubstitution substitution;
    // Keeps the outcome of each decoder that ran, a nullptr included, so a class's decoder is not
    // run twice for one archived object.
    std::unordered_map<std::uint64_t, std::shared_ptr<Codable>> decoded;
    // UIDs of containers and instances being read right now. Plain trees and class instances share
    // this set and the depth counter, so a cycle or deep nesting that mixes the two kinds is
    // caught as well.
    std::unordered_set<std::uint64_t> inProgress;
    int depth = 0;
    // How many more references may be followed. A small archive can name the same container many times over, and a
    // tree expanded from it could grow without bound; the budget grows with the archive's size, which legitimate
    // archives stay far below.
    std::uint64_t budget = 0;
    // Likewise for the bytes of strings and data copied out: one long string named many times is the same attack.
    std::uint64_t byteBudget = 0;

    plist_t field(std::string_view key) const {
        if (!isType(current, PLIST_DICT)) return nullptr;
        return plist_dict_get_item(current, storedKey(key).c_str());
    }

    // The object a UID names; nullptr for "$null", an index out of range, or an exhausted budget.
    plist_t object(std::uint64_t uid) {
        // UIDs come from the archive and can be any number, so the range is checked before
        // indexing. Each successful lookup costs one unit, class records included: reading a plain
        // container takes one for the container and one for its class.
        if (uid == 0 || uid >= objects.size() || budget == 0) return nullptr;
        --budget;
        return objects[uid];
    }

    // The object a field refers to (a UID), with its UID.
    std::optional<std::pair<std::uint64_t, plist_t>> referenced(plist_t node) {
        // Follows one step. An inline value is not a reference and gives nothing, so callers that
        // accept inline values must handle those themselves.
        auto uid = referenceOf(node);
        if (!uid) return std::nullopt;
        plist_t target = object(*uid);
        if (!target) return std::nullopt;
        return std::make_pair(*uid, target);
    }

    // The class name of an instance dictionary and its ancestry ("$classes").
    std::optional<std::string> classOf(plist_t instance, std::vector<std::string>* chain = nullptr) {
        if (!isType(instance, PLIST_DICT)) return std::nullopt;
        auto record = referenced(plist_dict_get_item(instance, "$class"));
        if (!record || !isType(record->second, PLIST_DICT)) return std::nullopt;
        auto name = plist_detail::stringOf(plist_dict_get_item(record->second, "$classname"));
        if (!name) return std::nullopt;
        if (chain) {
            plist_t classes = plist_dict_get_item(record->second, "$classes");
            if (isType(classes, PLIST_ARRAY)) {
                // Entries that are not strings are skipped, and a missing or odd "$classes" leaves
                // the chain empty; the name alone is enough for success.
                for (plist_t entry : plist_detail::arrayItems(classes)) {
                    if (auto text = plist_detail::stringOf(entry)) chain->push_back(*text);
                }
            }
        }
        return name;
    }

    // A scalar copied out of the archive, within the byte budget.
    std::optional<Value> scalar(plist_t node) {
        auto value = plist_detail::scalarValue(node);
        if (!value) return std::nullopt;
        std::uint64_t size = 0;
        if (auto text = value->stringIf()) size = text->size();
        if (auto data = value->bytesIf()) size = data->size();
        // Numbers and booleans have size 0 and cost nothing. With 10 bytes left, an 11-byte string
        // reads as absent and leaves the 10 for a shorter one.
        if (size > byteBudget) return std::nullopt;
        byteBudget -= size;
        return value;
    }

    // A plain tree from the object with this UID.
    std::optional<Value> plainValue(std::uint64_t uid, plist_t node) {
        // The depth test comes before the scalar case, so scalars count as a level too. The
        // topmost value is read at depth 0; 256 containers can be nested, but the items of the
        // innermost one would be at depth 256 and are refused.
        if (depth >= kMaxArchiveDepth || inProgress.count(uid)) return std::nullopt;
        if (!isType(node, PLIST_DICT)) return scalar(node);
        auto name = classOf(node);
        if (!name) return std::nullopt;
        if (*name == "NSNull") return Value();
        if (*name == "NSDate") {
            plist_t time = plist_dict_get_item(node, "NS.time");
            // Whole seconds may be stored as an integer, so both number kinds are accepted.
            if (isType(time, PLIST_REAL) || isType(time, PLIST_UINT)) {
                return Value(Date{plist_detail::scalarValue(time)->toDouble()});
            }
            return std::nullopt;
        }
        if (isStringClass(*name)) {
            plist_t text = plist_dict_get_item(node, "NS.string");
            return isType(text, PLIST_STRING) ? scalar(text) : std::nullopt;
        }
        if (isDataClass(*name)) {
            plist_t data = plist_dict_get_item(node, "NS.data");
            return isType(data, PLIST_DATA) ? scalar(data) : std::nullopt;
        }
        const bool array = isArrayClass(*name);
        // Any other class ends the tree here; registered classes are not looked up, since a plain
        // tree has no place for their instances.
        if (!array && !isDictionaryClass(*name)) return std::nullopt;

        plist_t itemsNode = plist_dict_get_item(node, "NS.objects");
        if (!isType(itemsNode, PLIST_ARRAY)) return std::nullopt;
        const std::vector<plist_t> items = plist_detail::arrayItems(itemsNode);
        std::vector<plist_t> keys;
        if (!array) {
            plist_t keysNode = plist_dict_get_item(node, "NS.keys");
            if (!isType(keysNode, PLIST_ARRAY)) return std::nullopt;
            keys = plist_detail::arrayItems(keysNode);
            if (keys.size() != items.size()) return std::nullopt;
        }

        // Marks the container as open, so a reference back to it from inside is refused by the
        // check at the top. The loops below leave with break and not return, because the mark and
        // the depth must be undone on failure too.
        inProgress.insert(uid);
        ++depth;
        std::optional<Value> result;
        if (array) {
            Array list;
            list.reserve(items.size());
            bool ok = true;
            for (plist_t item : items) {
                auto child = referencedValue(item);
                // One unreadable item makes the whole container absent, so no list comes back
                // shorter than it was stored: with three items and a bad second, the loop stops
                // there and the result stays empty. An inline item or a reference to UID 0 counts
                // as unreadable.
                if (!child) {
                    ok = false;
                    break;
                }
                list.push_back(std::move(*child));
            }
            if (ok) result = Value(std::move(list));
        } else {
            Dictionary dict;
            bool ok = true;
            for (std::size_t i = 0; i < items.size() && ok; ++i) {
                auto key = referencedValue(keys[i]);
                // The value is read just when the key turned out to be a string, so a bad key
                // costs no further work or budget.
                auto child = key && key->isString() ? referencedValue(items[i]) : std::nullopt;
                if (!child) {
                    ok = false;
                    break;
                }
                dict.set(*key->stringIf(), std::move(*child));
            }
            if (ok) result = Value(std::move(dict));
        }
        --depth;
        // Closed again, so that a second reference to the same container from a sibling is
        // allowed. Such a container is expanded anew each time, which is what the budgets limit.
        inProgress.erase(uid);
        return result;
    }

    std::optional<Value> referencedValue(plist_t node) {
        auto target = referenced(node);
        if (!target) return std::nullopt;
        return plainValue(target->first, target->second);
    }

    std::shared_ptr<Codable> codable(std::uint64_t uid, plist_t node, KeyedUnarchiver& unarchiver) {
        // Comes before the depth and cycle tests because a finished object needs no further
        // nesting. This is also what gives two fields naming one archived object the same
        // instance.
        if (auto it = decoded.find(uid); it != decoded.end()) return it->second;
        if (depth >= kMaxArchiveDepth || inProgress.count(uid)) return nullptr;
        std::vector<std::string> chain;
        auto name = classOf(node, &chain);
        if (!name) return nullptr;
        auto archiveClass = findArchiveClass(*name);
        if (!archiveClass && substitution) {
            // Asked just when the archived name itself is not registered. The answer is looked up
            // like any other name, so a substitute that is not registered either gives nullptr.
            if (auto substitute = substitution(*name, chain)) archiveClass = findArchiveClass(*substitute);
        }
        if (!archiveClass || !archiveClass->decode) return nullptr;

        inProgress.insert(uid);
        ++depth;
        plist_t saved = current;
        // The decoder's calls now read this instance's fields. A field that refers back to this
        // UID finds it in inProgress and reads as nullptr, because the instance does not exist
        // yet.
        current = node;
        std::shared_ptr<Codable> object = archiveClass->decode(unarchiver);
        current = saved;
        --depth;
        inProgress.erase(uid);
        // Stored after the decoder returns, so nothing sees a half-built object through this
        // table.
        decoded.emplace(uid, object);
        return object;
    }

    // A field that is inline, or a reference to a plain scalar entry.
    std::optional<Value> scalarField(std::string_view key) {
        plist_t node = field(key);
        if (!node) return std::nullopt;
        if (auto target = referenced(node)) node = target->second;
        return scalar(node);
    }
};

KeyedUnarchiver::KeyedUnarchiver(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
KeyedUnarchiver::~KeyedUnarchiver() = default;

Result<std::unique_ptr<KeyedUnarchiver>> KeyedUnarchiver::open(std::string_view bytes, ClassSubstitution substitution) {
    auto parsed = plist_detail::parseNode(bytes);
    if (!parsed) return parsed.error();
    auto impl = std::make_unique<Impl>();
    // Moved into impl before the layout checks, so each early return below frees the tree.
    impl->root = std::move(*parsed);
    plist_t root = impl->root.get();
    if (!isType(root, PLIST_DICT)) return archiveError("not a keyed archive: the root is not a dictionary");
    // A missing or non-string "$archiver" gives an empty optional, which differs from the expected
    // name and fails the same way as a wrong one.
    if (plist_detail::stringOf(plist_dict_get_item(root, "$archiver")) != std::optional<std::string>(kArchiverName)) {
        return archiveError("not a keyed archive: \"$archiver\" is not \"NSKeyedArchiver\"");
    }
    auto version = plist_detail::scalarValue(plist_dict_get_item(root, "$version"));
    if (!version || *version != Value(kArchiveVersion)) {
        return archiveError("unsupported keyed archive: \"$version\" is not 100000");
    }
    plist_t top = plist_dict_get_item(root, "$top");
    plist_t objects = plist_dict_get_item(root, "$objects");
    if (!isType(top, PLIST_DICT) || !isType(objects, PLIST_ARRAY)) {
        return archiveError("not a keyed archive: \"$top\" or \"$objects\" is missing");
    }
    impl->objects = plist_detail::arrayItems(objects);
    impl->current = top;
    impl->substitution = std::move(substitution);
    // An archive of 1000 bytes may follow 16 * 1000 + 4096 = 20096 references; the constant leaves
    // room for very small archives.
    impl->budget = 16 * static_cast<std::uint64_t>(bytes.size()) + 4096;
    // The floor is 64 << 20 = 67108864 bytes. The multiple of the size takes over once the archive
    // itself is larger than 1048576 bytes.
    impl->byteBudget = std::max<std::uint64_t>(64 * static_cast<std::uint64_t>(bytes.size()), 64u << 20);
    // The constructor is private, so std::make_unique cannot reach it and new is called from this
    // member.
    return std::unique_ptr<KeyedUnarchiver>(new KeyedUnarchiver(std::move(impl)));
}

// Tells just whether the key is there. It is also true for a missing object (UID 0) and for a
// field of a kind the matching decode call will reject.
bool KeyedUnarchiver::containsKey(std::string_view key) const { return impl_->field(key) != nullptr; }

std::optional<std::int64_t> KeyedUnarchiver::decodeInt(std::string_view key) {
    auto value = impl_->scalarField(key);
    if (!value || !value->isInt()) return std::nullopt;
    return *value->intIf();
}

std::optional<bool> KeyedUnarchiver::decodeBool(std::string_view key) {
    auto value = impl_->scalarField(key);
    if (!value || !value->isBool()) return std::nullopt;
    return *value->boolIf();
}

std::optional<double> KeyedUnarchiver::decodeDouble(std::string_view key) {
    auto value = impl_->scalarField(key);
    // Integers are accepted because a whole number may have been written as one: a stored 3 reads
    // as 3.0.
    if (!value || !(value->isDouble() || value->isInt() || value->isUInt())) return std::nullopt;
    return value->toDouble();
}

std::optional<std::string> KeyedUnarchiver::decodeString(std::string_view key) {
    // Through decodeValue() the text may be inline, a plain entry, or an instance of a string
    // class.
    auto value = decodeValue(key);
    if (!value || !value->isString()) return std::nullopt;
    return *value->stringIf();
}

std::optional<Bytes> KeyedUnarchiver::decodeBytes(std::string_view key) {
    auto value = decodeValue(key);
    if (!value || !value->isBytes()) return std::nullopt;
    return *value->bytesIf();
}

std::optional<Date> KeyedUnarchiver::decodeDate(std::string_view key) {
    auto value = decodeValue(key);
    if (!value || !value->isDate()) return std::nullopt;
    return *value->dateIf();
}

std::optional<std::string> KeyedUnarchiver::decodeURL(std::string_view key) {
    auto target = impl_->referenced(impl_->field(key));
    // An instance of any class other than NSURL is absent, even if it has the same fields.
    if (!target || impl_->classOf(target->second) != std::optional<std::string>("NSURL")) return std::nullopt;
    // Only absolute URLs are written here; one relative to a base is not read.
    plist_t base = plist_dict_get_item(target->second, "NS.base");
    // Both a missing "NS.base" and a reference to UID 0, which encodeURL() writes, mean that there
    // is no base. Anything else, an inline value included, is refused.
    if (base && referenceOf(base) != std::optional<std::uint64_t>(0)) return std::nullopt;
    auto text = impl_->referencedValue(plist_dict_get_item(target->second, "NS.relative"));
    if (!text || !text->isString()) return std::nullopt;
    return *text->stringIf();
}

std::shared_ptr<Codable> KeyedUnarchiver::decodeObject(std::string_view key) {
    // Just references are accepted; the UID they carry is what codable() needs to find an instance
    // it has already built.
    auto target = impl_->referenced(impl_->field(key));
    if (!target) return nullptr;
    return impl_->codable(target->first, target->second, *this);
}

std::optional<std::vector<std::shared_ptr<Codable>>> KeyedUnarchiver::decodeObjectList(std::string_view key) {
    auto target = impl_->referenced(impl_->field(key));
    if (!target) return std::nullopt;
    auto name = impl_->classOf(target->second);
    if (!name || !isArrayClass(*name)) return std::nullopt;
    plist_t items = plist_dict_get_item(target->second, "NS.objects");
    if (!isType(items, PLIST_ARRAY)) return std::nullopt;
    std::vector<std::shared_ptr<Codable>> list;
    for (plist_t item : plist_detail::arrayItems(items)) {
        auto entry = impl_->referenced(item);
        if (!entry) return std::nullopt;
        // NSNull must be recognised before codable() is asked, since a nullptr from there means
        // failure and makes the whole list absent.
        if (impl_->classOf(entry->second) == std::optional<std::string>("NSNull")) {
            list.push_back(nullptr);
            continue;
        }
        auto object = impl_->codable(entry->first, entry->second, *this);
        if (!object) return std::nullopt;
        list.push_back(std::move(object));
    }
    return list;
}

std::optional<Value> KeyedUnarchiver::decodeValue(std::string_view key) {
    plist_t node = impl_->field(key);
    if (!node) return std::nullopt;
    // Tested apart from the lookup, so that a reference that cannot be followed reads as absent
    // and is not handed to the scalar branch as if it were inline.
    if (referenceOf(node)) return impl_->referencedValue(node);
    // An inline number or boolean.
    return impl_->scalar(node);
}

// ---- Whole archives ----

Result<Bytes> archive(const Value& root, std::string_view topKey) {
    KeyedArchiver archiver;
    // An error here is not checked because finish() returns it. A null root writes UID 0, so
    // unarchiveValue() gives nothing for that archive and not a null Value.
    archiver.encodeValue(topKey, root);
    return archiver.finish();
}

Result<Bytes> archive(const std::shared_ptr<const Codable>& root, std::string_view topKey) {
    KeyedArchiver archiver;
    // The object is encoded completely within this call, nested objects included; a null root
    // gives a valid archive whose top entry is a missing object.
    archiver.encodeObject(topKey, root);
    return archiver.finish();
}

std::optional<Value> unarchiveValue(std::string_view bytes, std::string_view topKey) {
    auto unarchiver = KeyedUnarchiver::open(bytes);
    // The reason for a failed open is dropped here; callers that need the message must use
    // KeyedUnarchiver::open() themselves.
    if (!unarchiver) return std::nullopt;
    return (*unarchiver)->decodeValue(topKey);
}

std::shared_ptr<Codable> unarchiveObject(std::string_view bytes, std::string_view topKey,
                                         ClassSubstitution substitution) {
    // The unarchiver and its parsed tree are gone when this returns, so a decoder must not keep
    // the reference to the unarchiver it was given.
    auto unarchiver = KeyedUnarchiver::open(bytes, std::move(substitution));
    if (!unarchiver) return nullptr;
    return (*unarchiver)->decodeObject(topKey);
}

}  // namespace platform
