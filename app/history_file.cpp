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
    auto texts = platform::readTextArray(bytes->str());
    if (!texts) return FileState::Unreadable;
    records = std::move(*texts);
    return FileState::Readable;
}

// Moves an unreadable file aside under the first free name "usefile.txt.unreadable-<n>".
Status keepAside() {
    auto aside = platform::moveAside(path());
    if (!aside) return aside.error();
    platform::logEvent("history", "the history file could not be read; moved aside to " + aside->string() +
                                      " (a new one is written in its place)");
    return {};
}

}  // namespace

namespace {

// A short, one-line picture of an entry's text for the log.
std::string describeText(const std::string& text) {
    constexpr std::size_t kShown = 40;
    std::string shown;
    for (char c : text.substr(0, kShown)) shown.push_back(c == '\n' || c == '\r' || c == '\t' ? ' ' : c);
    if (text.size() <= kShown) return "the text \"" + shown + "\"";
    return platform::format("a text of %zu bytes (\"%s...\")", text.size(), shown.c_str());
}

std::string describeKind(const platform::Value& value) {
    switch (value.type()) {
        case platform::Value::Type::Null: return "a null";
        case platform::Value::Type::Bool: return "a boolean";
        case platform::Value::Type::Int:
        case platform::Value::Type::UInt:
        case platform::Value::Type::Double:
        case platform::Value::Type::Decimal: return "a number";
        case platform::Value::Type::String: return "a text";
        case platform::Value::Type::Bytes: return "data";
        case platform::Value::Type::Date: return "a date";
        case platform::Value::Type::Array: return "an array";
        case platform::Value::Type::Dictionary: return "a dictionary";
    }
    return "a value";
}

}  // namespace

std::optional<Listing> readListing() {
    if (!platform::fileExists(path())) return std::nullopt;
    auto bytes = platform::readFile(path());
    if (!bytes) return std::nullopt;
    auto value = platform::readPropertyList(bytes->view());
    if (!value || !value->isArray()) return std::nullopt;
    Listing listing;
    const auto& entries = *value->arrayIf();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string* text = entries[i].stringIf();
        if (text && avatar_record::isRecordText(*text)) {
            listing.records.push_back(*text);
        } else {
            listing.skipped.push_back({i + 1, text ? describeText(*text) : describeKind(entries[i])});
        }
    }
    return listing;
}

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
    auto bytes = platform::writeXmlTextArray(records);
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
