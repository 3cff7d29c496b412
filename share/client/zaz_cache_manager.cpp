/*
 * Stores client records in two places: archives as byte values in the shared RZCache, and short
 * strings in a hidden property list in the documents folder. Archive calls turn values or objects
 * into bytes and back, logging a failure instead of passing it on, so callers just see nothing
 * loaded. Each document call takes one lock, first merges in an older visible list if there is
 * one, and then reads the whole list from disk. The singleton, the identifier provider and the
 * document list each have their own mutex.
 */
#include "share/client/zaz_cache_manager.h"

#include "platform/core/format.h"
#include "platform/foundation/file_size_limits.h"
#include "platform/foundation/files.h"
#include "share/client/ravazivu_data.h"
#include "share/client/rz_cache.h"
#include "share/client/rz_utils.h"

#include <mutex>

namespace fs = std::filesystem;
using platform::Dictionary;
using platform::Value;

namespace {

std::mutex gSharedMutex;
std::unique_ptr<ZAZCacheManager> gShared;

std::mutex gProviderMutex;
ZAZCacheManager::IdentifierProvider gProvider;

std::mutex gDocumentMutex;  // one reader or writer of the document lists at a time

constexpr const char* kArchiveError = "using NSKeyedArchiver archivedDataWithRootObject error!!";
constexpr const char* kUnarchiveError = "using NSKeyedUnarchiver NSKeyedUnarchiver error!! ";

// The hidden document list (empty when there is none); one that cannot be used is kept aside, one the process could
// not read is left as it is and the read fails.
platform::Result<Dictionary> readDocumentList(const fs::path& path) {
    return readOwnPlistDictionaryFile(path, platform::kMaxPropertyListFileLength, "the share document property list");
}

// Carries the older visible list's values into the hidden one once, then removes the older file. Called with
// gDocumentMutex held.
void takeOverOlderDocument() {
    const fs::path older = platform::Home::documents() / ZAZCacheManager::kOlderDocumentFileName;
    if (!platform::fileExists(older)) return;
    const fs::path hidden = platform::Home::documents() / ZAZCacheManager::kDocumentFileName;
    // Unusable: kept aside (nothing to carry over, and nothing lost). Either list unread for the process's own
    // trouble: both stay as they are, for the next attempt.
    auto olderValues = readOwnPlistDictionaryFile(older, platform::kMaxPropertyListFileLength,
                                                  "the older share document property list");
    // The second existence check catches an unusable list that the read has just moved aside: the
    // read then succeeds, but there is nothing to carry over.
    if (!olderValues || !platform::fileExists(older)) return;
    auto hiddenValues = readDocumentList(hidden);
    if (!hiddenValues) return;
    Dictionary& values = *hiddenValues;
    bool changed = false;
    for (const auto& [key, value] : *olderValues) {
        // The hidden list wins where both have the key: older {a: 1, b: 2} and hidden {a: 9} give
        // {a: 9, b: 2}.
        if (!values.contains(key)) {
            values.set(key, value);
            changed = true;
        }
    }
    if (changed && !writePlistDictionaryFile(hidden, values).ok()) return;  // keep the older file for the next attempt
    (void)platform::removeItem(older);
}

}  // namespace

ZAZCacheManager::ZAZCacheManager() {
    auto cache = RZCache::currentCache();
    // Multiplies whatever interval the shared cache has at this moment, so one day becomes seven.
    // The change applies to the cache itself, not just to entries stored through this class.
    cache->setDefaultTimeoutInterval(cache->defaultTimeoutInterval() * 7);
}

ZAZCacheManager& ZAZCacheManager::shareInstance() {
    // The lock covers creation and lookup only; calls on the returned reference run outside it.
    std::lock_guard lock(gSharedMutex);
    if (!gShared) gShared.reset(new ZAZCacheManager());
    return *gShared;
}

void ZAZCacheManager::resetForTesting() {
    std::lock_guard lock(gSharedMutex);
    // Destroys the instance, so references obtained earlier from shareInstance() must not be used
    // afterwards.
    gShared.reset();
}

void ZAZCacheManager::setCurrentIdentifierProvider(IdentifierProvider provider) {
    std::lock_guard lock(gProviderMutex);
    gProvider = std::move(provider);
}

// Class names serve as cache keys unchanged, except for the bar entity, whose key gets the current
// identifier appended so that each identifier has its own entry.
std::string ZAZCacheManager::getKeyNameFromVariable(std::string_view className) const {
    if (className != kBarEntityClassName) return std::string(className);
    IdentifierProvider provider;
    {
        // The provider is copied under the lock and called after it is released. A provider that
        // itself calls setCurrentIdentifierProvider would otherwise block on this non-recursive
        // mutex.
        std::lock_guard lock(gProviderMutex);
        provider = gProvider;
    }
    const std::string identifier = provider ? provider() : std::string(kRAVazivuDefaultIdentifier);
    return platform::format("%s-%s", kBarEntityClassName, identifier.c_str());
}

void ZAZCacheManager::storeArchive(const platform::Result<platform::Bytes>& archive, const std::string& key) {
    // A failed archive is logged and the entry already under the key is kept.
    if (!archive) {
        RZUtils::outLog("%s", kArchiveError);
        return;
    }
    RZCache::currentCache()->setPlist(Value(*archive), key);
}

std::optional<platform::Bytes> ZAZCacheManager::loadArchive(const std::string& key) {
    auto plist = RZCache::currentCache()->plistForKey(key);
    // A missing or null entry is an ordinary miss and is not logged; an entry of another type than
    // bytes is.
    if (!plist || plist->isNull()) return std::nullopt;
    if (!plist->bytesIf()) {
        RZUtils::outLog("%s", kUnarchiveError);
        return std::nullopt;
    }
    return *plist->bytesIf();
}

void ZAZCacheManager::storeObject(const std::shared_ptr<const platform::Codable>& object, const std::string& key) {
    storeArchive(platform::archive(object), key);
}

std::shared_ptr<platform::Codable> ZAZCacheManager::loadObject(const std::string& key) {
    auto archive = loadArchive(key);
    if (!archive) return nullptr;
    auto object = platform::unarchiveObject(archive->view());
    if (!object) RZUtils::outLog("%s", kUnarchiveError);
    return object;
}

void ZAZCacheManager::setCacheToVariable(std::optional<Value>& variable, const std::optional<Value>& source,
                                         std::string_view className) {
    // An empty variable stops the call even when the source has a value. A filled one takes over
    // the source; if that leaves it empty or null, nothing is stored and the earlier cache entry
    // remains.
    if (!variable) return;
    if (variable != source) variable = source;
    if (!variable || variable->isNull()) return;
    storeArchive(platform::archive(*variable), getKeyNameFromVariable(className));
}

void ZAZCacheManager::changeVariableFromCache(std::optional<Value>& variable, std::string_view className) {
    // A value already held wins over the cache. The variable is changed only after a successful
    // load of a non-null value.
    if (variable) return;
    auto archive = loadArchive(getKeyNameFromVariable(className));
    if (!archive) return;
    auto value = platform::unarchiveValue(archive->view());
    if (!value) {
        RZUtils::outLog("%s", kUnarchiveError);
        return;
    }
    if (!value->isNull()) variable = std::move(*value);
}

void ZAZCacheManager::setCacheData(const std::shared_ptr<const platform::Codable>& object, std::string_view key) {
    // A null object is ignored and does not remove the entry under the key.
    if (object) storeObject(object, std::string(key));
}

bool ZAZCacheManager::hasCacheForKey(std::string_view key) const {
    // True for any stored plist, including one that loadArchive would turn down because it is not
    // bytes.
    return RZCache::currentCache()->plistForKey(key).has_value();
}

std::optional<std::string> ZAZCacheManager::getValueFromDocument(std::string_view key) {
    std::lock_guard lock(gDocumentMutex);
    // Must run before the list is read, so that values still in the older file are found. It
    // expects the lock taken above.
    takeOverOlderDocument();
    auto values = readDocumentList(platform::Home::documents() / kDocumentFileName);
    if (!values) {
        RZUtils::outLog("getValueFromDocument failed: %s", values.error().message.c_str());
        return std::nullopt;
    }
    const Value* value = values->find(key);
    // A value of another type is treated like a missing one.
    if (!value || !value->isString()) return std::nullopt;
    return *value->stringIf();
}

void ZAZCacheManager::setValueInDocument(const std::optional<std::string>& value, std::string_view key) {
    std::lock_guard lock(gDocumentMutex);
    takeOverOlderDocument();
    const fs::path hidden = platform::Home::documents() / kDocumentFileName;
    auto read = readDocumentList(hidden);
    if (!read) {
        // The list stays as it is: writing only this value would lose the others.
        RZUtils::outLog("setValueInDocument failed: %s", read.error().message.c_str());
        return;
    }
    Dictionary& values = *read;
    if (value) {
        values.set(std::string(key), Value(*value));
    } else {
        // A nil value removes the key. Either way the whole list is written back, which is why the
        // lock is held from the read to the write.
        values.remove(key);
    }
    if (auto status = writePlistDictionaryFile(hidden, values); !status.ok()) {
        RZUtils::outLog("setValueInDocument failed: %s", status.error().message.c_str());
    }
}
