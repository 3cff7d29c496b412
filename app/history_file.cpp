#include "app/history_file.h"

#include "app/avatar_record.h"
#include "app/general_data.h"
#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/foundation/files.h"
#include "platform/plist/property_list.h"

namespace history_file {

using platform::Status;

std::filesystem::path documentsPath(const std::string& component) { return platform::Home::documents() / component; }

std::filesystem::path path() { return documentsPath(kFileName); }

namespace {

enum class FileState { Missing, Unreadable, Readable };

FileState load(std::vector<std::string>& records) {
    records.clear();
    if (!platform::fileExists(path())) return FileState::Missing;
    auto bytes = platform::readFile(path());
    if (!bytes) return FileState::Unreadable;
    auto value = platform::readPropertyList(bytes->view());
    if (!value || !value->isArray()) return FileState::Unreadable;
    for (const auto& element : *value->arrayIf()) {
        const std::string* text = element.stringIf();
        if (!text) return FileState::Unreadable;
        records.push_back(*text);
    }
    return FileState::Readable;
}

// Moves an unreadable file aside under the first free name "usefile.txt.unreadable-<n>".
Status keepAside() {
    for (int n = 1;; ++n) {
        auto aside = path();
        aside += ".unreadable-" + std::to_string(n);
        if (platform::fileExists(aside)) continue;
        Status moved = platform::moveItem(path(), aside);
        if (moved) platform::consoleLog("history file could not be read; kept aside as " + aside.filename().string());
        return moved;
    }
}

}  // namespace

std::optional<std::vector<std::string>> read() {
    std::vector<std::string> records;
    if (load(records) != FileState::Readable) return std::nullopt;
    return records;
}

bool readFile() { return readFileCount() > 0; }

int readFileCount() {
    auto records = read();
    return records ? static_cast<int>(records->size()) : 0;
}

Status write(const std::vector<std::string>& records) {
    platform::Array array;
    for (const auto& r : records) array.emplace_back(r);
    auto bytes = platform::writePropertyList(platform::Value(std::move(array)), platform::PlistFormat::Xml);
    if (!bytes) return bytes.error();
    return platform::writeFileAtomically(path(), *bytes);
}

Status writeFileArray(const std::string& record) { return write({record}); }

Status writeFileoldarray(const std::string& record) {
    auto records = read();
    if (!records) return Status::success();
    records->push_back(record);
    return write(*records);
}

platform::Result<SeedOutcome> seed() {
    std::vector<std::string> records;
    FileState state = load(records);
    if (state == FileState::Unreadable) {
        if (Status aside = keepAside(); !aside) return aside.error();
    }
    if (state != FileState::Readable || records.empty()) {
        std::vector<std::string> defaults;
        for (int i = 0; i < avatar_record::kDefaultRecordCount; ++i) defaults.push_back(avatar_record::defaultRecord(i));
        if (Status s = write(defaults); !s) return s.error();
        platform::logEvent("history", platform::format("seeded %zu records", defaults.size()));
        return SeedOutcome::SeededAll;
    }
    if (records.size() == 2) {
        for (int i = 2; i < avatar_record::kDefaultRecordCount; ++i) records.push_back(avatar_record::defaultRecord(i));
        if (Status s = write(records); !s) return s.error();
        platform::logEvent("history", "appended the three pair records");
        return SeedOutcome::AppendedPairs;
    }
    return SeedOutcome::Nothing;
}

platform::Result<ReplaceOutcome> replaceRecord(const std::vector<std::string>& keys, const std::string& record,
                                               bool firstOnly) {
    std::vector<std::string> records;
    // A missing or unreadable file holds no records: the save goes into a fresh array, and an unreadable file is
    // kept aside rather than overwritten.
    if (load(records) == FileState::Unreadable) {
        if (Status aside = keepAside(); !aside) return aside.error();
    }
    bool replaced = false;
    for (auto& existing : records) {
        bool matches = false;
        for (const auto& key : keys) matches = matches || existing.find(key) != std::string::npos;
        if (!matches) continue;
        existing = record;
        replaced = true;
        if (firstOnly) break;
    }
    if (!replaced) records.push_back(record);
    if (Status s = write(records); !s) return s.error();
    GeneralData::sharedInstance().setEdit_ind(0);
    return replaced ? ReplaceOutcome::Replaced : ReplaceOutcome::Appended;
}

}  // namespace history_file
