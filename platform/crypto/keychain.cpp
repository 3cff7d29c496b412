/*
 * Keeps items in one process-wide list, which lookups scan from the front while holding its mutex.
 * Adding, reading and removing share one matching test, so what counts as a duplicate, a hit or an
 * item to remove is decided in a single place.
 */
#include "platform/crypto/keychain.h"

#include <mutex>
#include <utility>
#include <vector>

namespace platform {

namespace {

struct Item {
    Dictionary attributes;
    Bytes data;
};

struct Store {
    std::mutex mutex;
    std::vector<Item> items;
};

Store& store() {
    static Store* instance = new Store();  // lives until the process ends
    return *instance;
}

// The test is one-sided: attributes the item has beyond the query are ignored, and an empty query
// matches every item. With equal values, adding {class, type} after {class} succeeds, but adding
// {class} after {class, type} is a duplicate.
bool matches(const Dictionary& query, const Item& item) {
    for (const auto& [key, value] : query) {
        const Value* own = item.attributes.find(key);
        if (!own || !(*own == value)) return false;
    }
    return true;
}

Error keychainError(KeychainError code, std::string message) {
    return Error{kKeychainErrorDomain, static_cast<std::int64_t>(code), std::move(message)};
}

}  // namespace

Status Keychain::add(const Dictionary& attributes, Bytes data) {
    if (attributes.empty()) return keychainError(KeychainError::Param, "an item needs attributes");
    Store& s = store();
    std::lock_guard lock(s.mutex);
    for (const Item& item : s.items)
        if (matches(attributes, item)) return keychainError(KeychainError::DuplicateItem, "the item already exists");
    s.items.push_back(Item{attributes, std::move(data)});
    return Status::success();
}

Result<Bytes> Keychain::copyData(const Dictionary& query) {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    for (const Item& item : s.items)
        if (matches(query, item)) return item.data;
    return keychainError(KeychainError::ItemNotFound, "no such item");
}

Status Keychain::remove(const Dictionary& query) {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    // The size before the erase tells whether anything matched; an empty query on an empty store
    // therefore still gives ItemNotFound.
    const auto before = s.items.size();
    std::erase_if(s.items, [&](const Item& item) { return matches(query, item); });
    if (s.items.size() == before) return keychainError(KeychainError::ItemNotFound, "no such item");
    return Status::success();
}

void Keychain::clear() {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    s.items.clear();
}

}  // namespace platform
