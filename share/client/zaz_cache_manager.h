#pragma once
// The share-service client's persistence manager: keeps objects as keyed archives in the shared disk cache (RZCache)
// under keys derived from a class name, and a few plain strings in the hidden document property list
// Documents/.RAVazivuData.plist.
//
// Archives: each entry is a binary property list whose root is a data object holding the keyed archive of the
// stored object. Two forms of stored object are offered:
//   - a class instance (std::shared_ptr<T> of a platform::Codable class registered with the keyed archiver);
//     nullptr stands for nil;
//   - a plain property-list tree (std::optional<platform::Value>): nothing stands for nil, a null Value for the null
//     object.
// Keys: the class name itself, except "ZAZBarEntity", which becomes "ZAZBarEntity-<identifier>" with the identifier
// of the current data manager. The data-manager registry installs that identifier with
// setCurrentIdentifierProvider; until it does, the identifier is "RAVazivuDefault".
//
// Lifetime: making the shared manager multiplies the shared cache's default lifetime by 7 (86400 s -> 604800 s),
// so every entry written with the default lifetime, by any user of the cache, lasts seven days from its last write.
//
// The hidden document list: an older, visible "RAVazivuData.plist" in Documents is taken over once, on the first
// read or write that finds it: its keys that the hidden list lacks are copied into the hidden list, which is written
// atomically, and then the older file is removed. Values written to the hidden list are never overwritten by it.
//
// Failures to archive or unarchive are logged through the client's debug log (RZUtils::outLog):
// "using NSKeyedArchiver archivedDataWithRootObject error!!" and "using NSKeyedUnarchiver NSKeyedUnarchiver error!! ".

#include "platform/core/value.h"
#include "platform/plist/keyed_archive.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class RZCache;

class ZAZCacheManager {
public:
    static constexpr const char* kDocumentFileName = ".RAVazivuData.plist";
    static constexpr const char* kOlderDocumentFileName = "RAVazivuData.plist";
    static constexpr const char* kBarEntityClassName = "ZAZBarEntity";

    // The shared manager, made on first use (under a lock).
    static ZAZCacheManager& shareInstance();
    // Forgets the shared manager; the next shareInstance() multiplies the lifetime again (tests use it after
    // RZCache::resetCurrentCacheForTesting()).
    static void resetForTesting();

    // The identifier of the current data manager, for the "ZAZBarEntity" key. Thread-safe.
    using IdentifierProvider = std::function<std::string()>;
    static void setCurrentIdentifierProvider(IdentifierProvider provider);

    std::string getKeyNameFromVariable(std::string_view className) const;

    // Nothing when the variable is nil; otherwise the variable takes the source's value and, unless that is nil
    // (or the null object), its archive is stored under the class's key with the default lifetime.
    template <typename T>
    void setCacheToVariable(std::shared_ptr<T>& variable, const std::shared_ptr<T>& source, std::string_view className) {
        if (!variable) return;
        if (variable != source) variable = source;
        if (variable) storeObject(variable, getKeyNameFromVariable(className));
    }
    void setCacheToVariable(std::optional<platform::Value>& variable, const std::optional<platform::Value>& source,
                            std::string_view className);

    // Only when the variable is nil: fills it from the archive under the class's key, when there is one that
    // unarchives (to a T, or to a tree other than the null object).
    template <typename T>
    void changeVariableFromCache(std::shared_ptr<T>& variable, std::string_view className) {
        if (variable) return;
        if (auto object = std::dynamic_pointer_cast<T>(loadObject(getKeyNameFromVariable(className)))) {
            variable = std::move(object);
        }
    }
    void changeVariableFromCache(std::optional<platform::Value>& variable, std::string_view className);

    // Stores the object's archive under the key.
    void setCacheData(const std::shared_ptr<const platform::Codable>& object, std::string_view key);
    // True when the cache holds a present entry under the key.
    bool hasCacheForKey(std::string_view key) const;

    // The string under the key in the hidden document list, or nothing.
    std::optional<std::string> getValueFromDocument(std::string_view key);
    // Sets (nothing: removes) the key in the hidden document list and writes it atomically.
    void setValueInDocument(const std::optional<std::string>& value, std::string_view key);

private:
    ZAZCacheManager();
    void storeObject(const std::shared_ptr<const platform::Codable>& object, const std::string& key);
    std::shared_ptr<platform::Codable> loadObject(const std::string& key);
    void storeArchive(const platform::Result<platform::Bytes>& archive, const std::string& key);
    std::optional<platform::Bytes> loadArchive(const std::string& key);
};
