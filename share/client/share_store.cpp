/*
 * Keeps two process-wide tables in memory: archived objects as bytes, and document values as they
 * are. Objects are turned into bytes on the way in and decoded afresh on each load, so a caller
 * gets a newly built object and not the one that was stored. Nothing here takes a lock or writes
 * to disk.
 */
#include "share/client/share_store.h"

#include "share/client/entities.h"

#include <map>

namespace {

std::map<std::string, platform::Bytes>& archives() {
    static std::map<std::string, platform::Bytes> table;
    return table;
}

std::map<std::string, platform::Value>& document() {
    static std::map<std::string, platform::Value> table;
    return table;
}

}  // namespace

void storeArchiveBytes(const std::string& key, const platform::Bytes& bytes) { archives()[key] = bytes; }

std::optional<platform::Bytes> loadArchiveBytes(const std::string& key) {
    auto found = archives().find(key);
    if (found == archives().end()) return std::nullopt;
    return found->second;
}

void storeArchive(const std::string& key, const std::shared_ptr<const platform::Codable>& object) {
    if (!object) {
        archives().erase(key);
        return;
    }
    // An object that fails to archive leaves the earlier bytes under the key in place.
    if (auto bytes = platform::archive(object)) storeArchiveBytes(key, *bytes);
}

std::shared_ptr<platform::Codable> loadArchive(const std::string& key) {
    // The classes are registered before decoding, because the unarchiver has to map archived class
    // names to them.
    registerShareArchiveClasses();
    auto bytes = loadArchiveBytes(key);
    if (!bytes) return nullptr;
    auto unarchiver = platform::KeyedUnarchiver::open(bytes->view());
    if (!unarchiver) return nullptr;
    return (*unarchiver)->decodeObject(platform::kDefaultArchiveTopKey);
}

std::optional<platform::Value> documentValue(const std::string& key) {
    auto found = document().find(key);
    if (found == document().end()) return std::nullopt;
    return found->second;
}

void setDocumentValue(const std::string& key, const platform::Value& value) { document()[key] = value; }

void resetShareStore() {
    archives().clear();
    document().clear();
}
