#pragma once
// Where the client keeps its records: keyed archives in the disk cache (with the cache manager's lifetime) and small
// texts in the hidden document property list.

#include "platform/core/value.h"
#include "platform/plist/keyed_archive.h"

#include <memory>
#include <optional>
#include <string>

// Stores the archive of the object under the key; nullptr removes the entry.
void storeArchive(const std::string& key, const std::shared_ptr<const platform::Codable>& object);
// Stores the archive of a plain tree whose leaves may be class instances (dictionaries of records).
void storeArchiveValue(const std::string& key, const platform::Value& value);
// The archived object under the key, when one is stored, unexpired and readable.
std::shared_ptr<platform::Codable> loadArchive(const std::string& key);
std::optional<platform::Bytes> loadArchiveBytes(const std::string& key);
void storeArchiveBytes(const std::string& key, const platform::Bytes& bytes);

// The hidden document property list.
std::optional<platform::Value> documentValue(const std::string& key);
void setDocumentValue(const std::string& key, const platform::Value& value);

// Forgets everything (tests).
void resetShareStore();
