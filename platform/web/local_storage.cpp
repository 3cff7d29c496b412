/*
 * Keeps the string items of one origin, either in memory or in a property list file. Each
 * operation on items first fetches the whole dictionary through read(), and the changing ones hand
 * their edited copy to write(), so a failed read ends the operation before anything is written. An
 * empty origin, fixed at construction, selects the in-memory dictionary, and no path is then
 * built.
 */
#include "platform/web/local_storage.h"

#include "platform/foundation/files.h"
#include "platform/foundation/file_size_limits.h"
#include "platform/plist/property_list.h"
#include "platform/web/web_url.h"

#include <stdexcept>

namespace platform {

namespace {

Error storageError(int code, std::string message) { return Error{kLocalStorageErrorDomain, code, std::move(message)}; }

}  // namespace

LocalStorage::LocalStorage(std::string_view documentURL) : origin_(web::originIdentifier(documentURL)) {}

Result<std::filesystem::path> LocalStorage::file() const {
    if (!persistent()) return storageError(2, "an opaque origin has no storage file");
    if (!Home::isSet()) return storageError(1, "local storage needs a home folder, and none is set");
    // A std::logic_error thrown while the path is built becomes an error value, so callers have
    // just the Result to check.
    try {
        return Home::library() / "WebKit" / "LocalStorage" / (origin_ + ".localstorage");
    } catch (const std::logic_error& e) {
        return storageError(1, e.what());
    }
}

Result<Dictionary> LocalStorage::read() const {
    if (!persistent()) return memory_;
    Result<std::filesystem::path> path = file();
    if (!path) return path.error();
    if (!fileExists(*path)) return Dictionary{};
    Result<Bytes> bytes = readFile(*path, kMaxPropertyListFileLength);
    if (!bytes) return storageError(2, "cannot read " + path->string() + ": " + bytes.error().message);
    Result<Value> value = readPropertyList(bytes->view());
    if (!value) return storageError(2, "damaged storage file " + path->string() + ": " + value.error().message);
    const Dictionary* items = value->dictionaryIf();
    if (!items) return storageError(2, "damaged storage file " + path->string() + ": not a dictionary");
    // One item that is not a string fails the whole read. getItem and setItem can therefore call
    // toString() on what they find without testing its type.
    for (const auto& [key, item] : *items)
        if (!item.isString()) return storageError(2, "damaged storage file " + path->string() + ": item \"" + key +
                                                         "\" is not a string");
    return *items;
}

Status LocalStorage::write(const Dictionary& items) {
    if (!persistent()) {
        memory_ = items;
        return {};
    }
    Result<std::filesystem::path> path = file();
    if (!path) return path.error();
    // The folder may not exist before an origin's first item is stored, so it is made ahead of
    // each write.
    if (Status made = createDirectories(path->parent_path()); !made)
        return storageError(3, "cannot create " + path->parent_path().string() + ": " + made.error().message);
    Result<Bytes> bytes = writePropertyList(Value(items), PlistFormat::Xml);
    if (!bytes) return storageError(3, "cannot encode the storage: " + bytes.error().message);
    if (Status written = writeFileAtomically(*path, *bytes); !written)
        return storageError(3, "cannot write " + path->string() + ": " + written.error().message);
    return {};
}

Result<std::optional<std::string>> LocalStorage::getItem(std::string_view key) const {
    Result<Dictionary> items = read();
    if (!items) return items.error();
    const Value* item = items->find(key);
    if (!item) return std::optional<std::string>();
    return std::optional<std::string>(item->toString());
}

Status LocalStorage::setItem(std::string_view key, std::string_view value) {
    Result<Dictionary> items = read();
    if (!items) return items.error();
    const Value* old = items->find(key);
    // Setting the value an item already has leaves the file untouched. A new key has no old value
    // and is written even when its value is empty.
    if (old && old->toString() == value) return {};
    items->set(std::string(key), Value(value));
    return write(*items);
}

Status LocalStorage::removeItem(std::string_view key) {
    Result<Dictionary> items = read();
    if (!items) return items.error();
    // Removing a key that is not there writes nothing, so it cannot create a file.
    if (!items->remove(key)) return {};
    return write(*items);
}

Status LocalStorage::clear() {
    Result<Dictionary> items = read();
    if (!items) return items.error();
    // Clearing an empty storage likewise creates no file.
    if (items->empty()) return {};
    return write(Dictionary{});
}

Result<std::size_t> LocalStorage::length() const {
    Result<Dictionary> items = read();
    if (!items) return items.error();
    return items->size();
}

Result<std::optional<std::string>> LocalStorage::key(std::size_t index) const {
    Result<Dictionary> items = read();
    if (!items) return items.error();
    // This test has to come before the iterator arithmetic. With two items, index 1 gives the
    // second key and index 2 gives nothing.
    if (index >= items->size()) return std::optional<std::string>();
    return std::optional<std::string>((items->begin() + static_cast<std::ptrdiff_t>(index))->first);
}

}  // namespace platform
