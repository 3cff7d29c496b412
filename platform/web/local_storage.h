#pragma once
// window.localStorage: string keys and values kept per origin.
//
// The storage of an origin is one file in the home's Library folder, Library/WebKit/LocalStorage/<origin>.localstorage
// (<origin> as web::originIdentifier names it), an XML property list holding a dictionary of strings in the order
// the keys were first set. Every change rewrites the file atomically, and every read reads the file, so all pages of
// an origin (in any web view, and in a later run) see the same items.
//
// A document of an opaque origin (about:blank, a page without base URL) gets a storage that lives in memory only, for
// as long as its page.
//
// A missing file is an empty storage. An unreadable or damaged file is an error for every operation (the file is left
// as it is); so is a missing home folder.

#include "platform/core/result.h"
#include "platform/core/value.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Errors of this module have this domain (code 1: no home folder, 2: unreadable or damaged file, 3: write failed).
inline constexpr const char* kLocalStorageErrorDomain = "LocalStorage";

class LocalStorage {
public:
    // The storage of the origin of a document at `documentURL`.
    explicit LocalStorage(std::string_view documentURL);

    // Empty for an in-memory storage.
    const std::string& origin() const { return origin_; }
    bool persistent() const { return !origin_.empty(); }
    // The file of a persistent storage (needs a home folder).
    Result<std::filesystem::path> file() const;

    Result<std::optional<std::string>> getItem(std::string_view key) const;
    Status setItem(std::string_view key, std::string_view value);
    Status removeItem(std::string_view key);
    Status clear();
    Result<std::size_t> length() const;
    // The key at `index` in the order the keys were first set, or nothing past the end.
    Result<std::optional<std::string>> key(std::size_t index) const;

private:
    Result<Dictionary> read() const;
    Status write(const Dictionary& items);

    std::string origin_;
    Dictionary memory_;  // the items of an in-memory storage
};

}  // namespace platform
