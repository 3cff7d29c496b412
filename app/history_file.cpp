#include "app/history_file.h"

#include "app/avatar_record.h"
#include "app/general_data.h"
#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/files.h"
#include "platform/foundation/file_size_limits.h"
#include "platform/plist/property_list.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <string_view>

namespace history_file {

using platform::Status;

std::filesystem::path documentsPath() { return platform::Home::documents(); }

std::filesystem::path documentsPath(const std::string& component) { return documentsPath() / component; }

std::filesystem::path bundlePath(const std::string& component) { return platform::Bundle::main().path() / component; }

std::filesystem::path path() { return documentsPath(kFileName); }

namespace {

// The file's entries in order: its texts (records or not), and the entries of other kinds with the places they
// stand at, so that a rewrite puts every entry back where it stood. Texts fill the places the others leave free.
struct Entries {
    std::vector<std::string> texts;
    std::vector<std::pair<std::size_t, platform::Value>> others;  // (place in the whole array from 0, the entry)
    std::size_t size() const { return texts.size() + others.size(); }
};

// What the file holds when it is not a property-list array (for keepAside, which then takes the file as damaged).
platform::Error notAnArray(const platform::Result<platform::Value>& value) {
    return platform::contentsError(value ? "not a property-list array" : "not a property list: " + value.error().message);
}

// Reads the file's entries: true when it reads as a property-list array (whatever its entries hold), false when
// there is no file; otherwise why it cannot be read (the read's error, or what the bytes are).
platform::Result<bool> load(Entries& entries) {
    entries = {};
    auto bytes = platform::readFile(path(), platform::kMaxHistoryFileLength);
    // No file only where the reader reached the Documents folder and found nothing at the name: a look or a folder that
    // failed is no proof that there is none, and seeding on it would write over the person's history.
    if (!bytes && platform::isMissingFile(bytes.error())) return false;
    if (!bytes) return bytes.error();
    if (auto texts = platform::readTextArray(bytes->str())) {
        entries.texts = std::move(*texts);
        return true;
    }
    auto value = platform::readPropertyList(bytes->view());
    platform::Array* array = value ? value->arrayIf() : nullptr;
    if (!array) return notAnArray(value);
    for (std::size_t i = 0; i < array->size(); ++i) {
        if (const std::string* text = (*array)[i].stringIf()) {
            entries.texts.push_back(*text);
        } else {
            entries.others.emplace_back(i, std::move((*array)[i]));
        }
    }
    return true;
}

// The entries a change starts from: the file's, or none when there is no file or the file itself cannot be used (it
// is then kept aside, so that the write that follows does not destroy it). A file this process cannot read for a
// reason of its own (out of descriptors or memory) stays as it is, and the change fails with the reason.
platform::Result<bool> loadForChange(Entries& entries) {
    const auto judged = platform::fileStamp(path());
    auto loaded = load(entries);
    if (loaded) return loaded;
    entries = {};
    auto aside = platform::keepAside(path(), "history", "the history file", loaded.error(), judged);
    if (!aside) return aside.error();
    return false;
}

Status writeEntries(Entries entries) {
    if (entries.others.empty()) return history_file::write(entries.texts);
    platform::Array array;
    array.reserve(entries.size());
    auto other = entries.others.begin();
    auto text = entries.texts.begin();
    while (other != entries.others.end() || text != entries.texts.end()) {
        if (other != entries.others.end() && (other->first <= array.size() || text == entries.texts.end())) {
            array.push_back(std::move(other++->second));
        } else {
            array.emplace_back(std::move(*text++));
        }
    }
    auto bytes = platform::writePropertyList(platform::Value(std::move(array)), platform::PlistFormat::Xml);
    if (!bytes) return bytes.error();
    return platform::writeFileAtomically(path(), *bytes);
}

// Whether the file, looked at only at its two ends, is a property-list array of at least three texts in the XML form
// the history file is written in. The seeding leaves such a file alone, so a launch need not parse a long history to
// learn it. Anything else (a missing, short, binary, unusual or damaged file) answers false, and the caller reads
// the whole file. A file damaged only in its middle passes here; the history screen and the next save, which read
// the whole file, find it.
bool endsShowThreeOrMoreTexts() {
    // Anything but a regular file (a planted pipe among them) is refused here without waiting; the whole read that
    // follows refuses it too, and it is kept aside.
    auto file = platform::openRegularFile(path(), platform::kMaxHistoryFileLength);
    if (!file) return false;
    // The head holds up to 64 KB, but no more than the file: a buffer of that size would be fresh memory for every
    // launch to touch.
    constexpr std::uint64_t kTail = 256;
    auto headBytes = file->readAt(0, static_cast<std::size_t>(std::clamp<std::uint64_t>(file->size(), 1, 64 * 1024)));
    auto tailBytes = file->readAt(file->size() > kTail ? file->size() - kTail : 0, kTail);
    if (!headBytes || !tailBytes || headBytes->empty() || tailBytes->empty()) return false;
    const std::string& head = headBytes->str();
    const std::string& tail = tailBytes->str();

    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    auto skipBlanks = [&](const std::string& text, std::size_t pos) {
        while (pos < text.size() && blank(text[pos])) ++pos;
        return pos;
    };
    // The head: "<?xml ...>", anything up to "<plist ...>", then "<array>" and three complete "<string>" elements.
    if (head.rfind("<?xml", 0) != 0) return false;
    std::size_t pos = head.find("<plist");
    if (pos == std::string::npos || (pos = head.find('>', pos)) == std::string::npos) return false;
    pos = skipBlanks(head, pos + 1);
    if (head.compare(pos, 7, "<array>") != 0) return false;
    pos += 7;
    for (int texts = 0; texts < 3; ++texts) {
        pos = skipBlanks(head, pos);
        if (head.compare(pos, 8, "<string>") != 0) return false;
        const std::size_t end = head.find('<', pos + 8);
        if (end == std::string::npos || head.compare(end, 9, "</string>") != 0) return false;
        pos = end + 9;
    }
    // The tail: "</string>", "</array>" and "</plist>" with nothing but blanks after them.
    std::size_t end = tail.size();
    while (end > 0 && blank(tail[end - 1])) --end;
    for (std::string_view closing : {std::string_view("</plist>"), std::string_view("</array>"),
                                     std::string_view("</string>")}) {
        if (end < closing.size() || tail.compare(end - closing.size(), closing.size(), closing) != 0) return false;
        end -= closing.size();
        while (end > 0 && blank(tail[end - 1])) --end;
    }
    return true;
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

namespace {

// The listing of a file read whole: any form readTextArray or readPropertyList reads. `onBytes` is told how many
// bytes were read before the listing is made.
platform::Result<Listing> readWholeListing(const std::function<void(std::uint64_t length)>& onBytes) {
    auto bytes = platform::readFile(path(), platform::kMaxHistoryFileLength);
    if (!bytes) return bytes.error();
    onBytes(bytes->size());
    Listing listing;
    // An array of texts is read straight into its texts; a file that holds other kinds of entry goes through a whole
    // property-list value.
    if (auto texts = platform::readTextArray(bytes->str())) {
        for (std::size_t i = 0; i < texts->size(); ++i) {
            std::string& text = (*texts)[i];
            if (avatar_record::isRecordText(text)) {
                listing.records.push_back(std::move(text));
            } else {
                listing.skipped.push_back({i + 1, describeText(text)});
            }
        }
        return listing;
    }
    auto value = platform::readPropertyList(bytes->view());
    if (!value || !value->isArray()) return notAnArray(value);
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

// Reads the file a block at a time through `reader`, after telling `onStart` the file's size (within its limit):
// true when the reader took the whole file, false when it stopped (the text is in another form); otherwise why the
// file cannot be read (anything but a regular file among them, refused without waiting, and a file over its limit or
// that grows past it while it is read).
platform::Result<bool> readInBlocks(platform::XmlTextArrayReader& reader,
                                    const std::function<void(std::uint64_t fileSize)>& onStart) {
    auto file = platform::openRegularFile(path(), platform::kMaxHistoryFileLength);
    if (!file) return file.error();
    onStart(file->size());
    constexpr std::size_t kBlock = 64 * 1024;
    for (std::uint64_t offset = 0;;) {
        auto block = file->readAt(offset, kBlock);
        if (!block) return block.error();
        if (block->empty()) return reader.finish();
        if (!reader.feed(block->view())) return false;
        offset += block->size();
    }
}

}  // namespace

std::optional<std::vector<SkippedEntry>> readListing(
    const std::function<void(std::uint64_t fileSize)>& onStart,
    const std::function<void(std::string_view record, avatar_record::RecordForm form)>& onRecord, platform::Error* why) {
    auto fail = [&](platform::Error error) -> std::optional<std::vector<SkippedEntry>> {
        if (why) *why = std::move(error);
        return std::nullopt;
    };
    std::vector<SkippedEntry> skipped;
    std::size_t position = 0;
    platform::XmlTextArrayReader reader([&](std::string_view text) {
        ++position;
        const avatar_record::RecordForm form = avatar_record::recordForm(text);
        if (form != avatar_record::RecordForm::NotARecord) {
            onRecord(text, form);
        } else {
            skipped.push_back({position, describeText(std::string(text))});
        }
    });
    auto blocks = readInBlocks(reader, onStart);
    if (!blocks && platform::isMissingFile(blocks.error()))
        return fail(platform::Error{platform::kFileErrorDomain, ENOENT, "there is no history file",
                                    platform::Finding::Missing});
    if (!blocks) return fail(blocks.error());
    if (*blocks) return skipped;
    auto listing = readWholeListing(onStart);
    if (!listing) return fail(listing.error());
    for (const auto& record : listing->records) onRecord(record, avatar_record::recordForm(record));
    return std::move(listing->skipped);
}

std::optional<std::vector<SkippedEntry>> readListing(const std::function<void(std::uint64_t fileSize)>& onStart,
                                                     const std::function<void(std::string_view record)>& onRecord,
                                                     platform::Error* why) {
    return readListing(onStart, [&](std::string_view record, avatar_record::RecordForm) { onRecord(record); }, why);
}

std::optional<Listing> readListing(platform::Error* why) {
    Listing listing;
    auto skipped = readListing([&](std::uint64_t) { listing.records.clear(); },
                               [&](std::string_view record) { listing.records.emplace_back(record); }, why);
    if (!skipped) return std::nullopt;
    listing.skipped = std::move(*skipped);
    return listing;
}

std::optional<std::vector<std::string>> read() {
    Entries entries;
    auto loaded = load(entries);
    if (!loaded || !*loaded || !entries.others.empty()) return std::nullopt;
    return std::move(entries.texts);
}

bool readFile() { return readFileCount() > 0; }

int readFileCount() {
    Entries entries;
    auto loaded = load(entries);
    return loaded && *loaded ? static_cast<int>(entries.size()) : 0;
}

Status write(const std::vector<std::string>& records) {
    auto bytes = platform::writeXmlTextArray(records);
    if (!bytes) return bytes.error();
    return platform::writeFileAtomically(path(), *bytes);
}

Status writeFileArray(const std::string& record) { return write({record}); }

Status writeFileoldarray(const std::string& record) {
    Entries entries;
    auto loaded = load(entries);
    if (!loaded) {
        // A file that cannot be used is left to the seeding and the saves; one the process could not read is a
        // failure of this append.
        if (platform::isUnusableFile(loaded.error())) return Status::success();
        return loaded.error();
    }
    if (!*loaded) return Status::success();
    entries.texts.push_back(record);
    return writeEntries(std::move(entries));
}

namespace {

// The five default records, in the order seeding writes them.
std::vector<std::string> defaultRecords() {
    std::vector<std::string> defaults;
    for (int i = 0; i < avatar_record::kDefaultRecordCount; ++i) defaults.push_back(avatar_record::defaultRecord(i));
    return defaults;
}

void logSeeded(std::size_t count) { platform::logEvent("history", platform::format("seeded %zu records", count)); }

}  // namespace

platform::Result<SeedOutcome> seed() {
    // Three entries or more: nothing to seed.
    if (endsShowThreeOrMoreTexts()) return SeedOutcome::Nothing;
    Entries entries;
    // A file that cannot be used is kept aside first; one the process could not read is left alone, unseeded.
    auto loaded = loadForChange(entries);
    if (!loaded) return loaded.error();
    // Only a missing or unusable file and an empty array hold no records; what the entries of an array hold is not
    // looked at, so one odd entry never costs the avatars around it.
    if (!*loaded || entries.size() == 0) {
        const std::vector<std::string> defaults = defaultRecords();
        if (Status s = write(defaults); !s) return s.error();
        logSeeded(defaults.size());
        return SeedOutcome::SeededAll;
    }
    if (entries.size() == 2) {
        for (int i = 2; i < avatar_record::kDefaultRecordCount; ++i) {
            entries.texts.push_back(avatar_record::defaultRecord(i));
        }
        if (Status s = writeEntries(std::move(entries)); !s) return s.error();
        platform::logEvent("history", "appended the three pair records");
        return SeedOutcome::AppendedPairs;
    }
    return SeedOutcome::Nothing;
}

platform::Result<ReplaceOutcome> replaceRecord(const std::vector<std::string>& keys, const std::string& record,
                                               bool firstOnly) {
    Entries entries;
    // A missing or unusable file (kept aside rather than overwritten) and an empty array hold no records, as for the
    // seeding: the five defaults go in first, so that the save leaves the file a clean home's save leaves (a file
    // damaged only in its middle passes the launch's look at its ends, and is found here). A file the process could
    // not read fails the save, and stays as it is.
    auto loaded = loadForChange(entries);
    if (!loaded) return loaded.error();
    if (!*loaded || entries.size() == 0) {
        entries = {};
        entries.texts = defaultRecords();
        logSeeded(entries.texts.size());
    }
    bool replaced = false;
    for (auto& existing : entries.texts) {
        bool matches = false;
        for (const auto& key : keys) matches = matches || existing.find(key) != std::string::npos;
        // Only records are replaced: an entry that is not one stays as it is, where it is (the history screen never
        // listed it, so it is not what the save edits).
        if (!matches || !avatar_record::isRecordText(existing)) continue;
        existing = record;
        replaced = true;
        if (firstOnly) break;
    }
    if (!replaced) entries.texts.push_back(record);
    if (Status s = writeEntries(std::move(entries)); !s) return s.error();
    GeneralData::sharedInstance().setEdit_ind(0);
    return replaced ? ReplaceOutcome::Replaced : ReplaceOutcome::Appended;
}

}  // namespace history_file
