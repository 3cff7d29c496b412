#pragma once
// The history file, Documents "usefile.txt": an XML property list whose root is an array of history-record strings,
// one per avatar kind. The home screen seeds it with the five default records; the editors replace their record on
// save; the history screen reads it. Every write replaces the whole file atomically.

#include "app/avatar_record.h"
#include "platform/core/result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace history_file {

inline constexpr const char* kFileName = "usefile.txt";
// User-defaults keys through which a record travels from the history screen to an editor.
inline constexpr const char* kPicIndSKey = "pic_ind_s";
inline constexpr const char* kEditIndexKey = "editindex";

// The Documents folder itself, and the Documents folder plus a path component ("documentsPath:").
std::filesystem::path documentsPath();
std::filesystem::path documentsPath(const std::string& component);
// The application bundle's folder plus a path component.
std::filesystem::path bundlePath(const std::string& component);
std::filesystem::path path();

// The file's texts, or nothing when the file is missing, does not read as a property-list array or holds an entry of
// another kind than a text.
std::optional<std::vector<std::string>> read();
// An entry of the history file that is not a record (avatar_record::isRecordText), kept out of a listing.
struct SkippedEntry {
    std::size_t position = 0;  // 1 for the first entry of the file
    std::string description;   // what it is: "a number", "the text \"hello\"", "a text of 1048576 bytes (\"xxx...\")"
};
// The entries of the file that are records, in file order, and the others.
struct Listing {
    std::vector<std::string> records;
    std::vector<SkippedEntry> skipped;
};
// The file's listing, or nothing when the file is missing or is not a property-list array. Unlike read(), entries
// that are not records (other kinds of value, texts the pages cannot read) do not spoil the others. `why`, when
// given, receives the reason there is no listing (the read's error: a file over its limit gives its size and the
// limit; "not a property-list array"; ENOENT for no file).
std::optional<Listing> readListing(platform::Error* why = nullptr);
// The same listing handed over as the file is read: `onStart` with the size of the file (never more than its limit,
// so a caller may make room for it), then `onRecord` for each record in file order; answers the entries that are not
// records. A file in the form write() writes is read a block at a time, and neither it nor its records are ever held
// whole. A file in another form is read whole once the reading finds it so, and `onStart` is then called again before
// its records are handed over from the first (the records handed over before are to be dropped). Nothing when the
// file is missing, cannot be read or is not a property-list array (`why` as above); what was handed over is then no
// listing either. A file that grows past its limit while it is read is refused there.
std::optional<std::vector<SkippedEntry>> readListing(const std::function<void(std::uint64_t fileSize)>& onStart,
                                                     const std::function<void(std::string_view record)>& onRecord,
                                                     platform::Error* why = nullptr);
// The same, with the form each record is in (never RecordForm::NotARecord): a caller that writes the records into a
// double-quoted script string copies those in the editors' form as they are, found so by the one reading of each.
std::optional<std::vector<SkippedEntry>> readListing(
    const std::function<void(std::uint64_t fileSize)>& onStart,
    const std::function<void(std::string_view record, avatar_record::RecordForm form)>& onRecord,
    platform::Error* why = nullptr);

// True when the file reads as a property-list array with at least one entry (of any kind).
bool readFile();
// The number of the array's entries, of any kind (0 for a missing or unreadable file).
int readFileCount();
// Replaces the whole file by the given records.
platform::Status write(const std::vector<std::string>& records);
// Replaces the file by a one-record array.
platform::Status writeFileArray(const std::string& record);
// Appends a record to a readable file, keeping its entries of every kind; does nothing (successfully) when the file
// is missing or cannot be used, and fails when this process cannot read it (out of descriptors or memory).
platform::Status writeFileoldarray(const std::string& record);

// What seeding did.
enum class SeedOutcome { Nothing, SeededAll, AppendedPairs };
// Seeds the file by the home screen's rule: no file, a file that cannot be used or an empty array gets the five
// default records; an array of exactly two entries gains the three pair defaults; anything else is left alone.
// Entries are counted whatever they hold: a file that reads as a property-list array is never seeded over for its
// entries. An existing file that cannot be used (not a property-list array, over its limit, no file at all) is first
// kept aside (platform::keepAside: next to it, with the suffix ".unreadable-<n>") so the saved avatars in it are not
// lost; one this process could not read for a reason of its own (out of descriptors or memory) is left as it is and
// the seeding fails with the reason. A file in the written XML form whose beginning holds three records and whose end
// is whole is left alone without being read through: a long history costs a launch nothing.
platform::Result<SeedOutcome> seed();

// What a save did to the file.
enum class ReplaceOutcome { Replaced, Appended };
// Replaces records by key: every record containing any of `keys` (or, with `firstOnly`, only the first one) is
// replaced by `record`. Entries that are not records (avatar_record::isRecordText; other kinds of value among them)
// are never replaced and stay where they stand. When no record matches, the record is appended
// (docs/DIFFERENCES.md).
// A file that cannot be used is kept aside first, as by the seeding; a file this process could not read fails the
// save with the reason and stays as it is. The file is written once, atomically; on success the selection state's
// `edit_ind` becomes 0, on failure it keeps its value and the error is returned.
platform::Result<ReplaceOutcome> replaceRecord(const std::vector<std::string>& keys, const std::string& record,
                                               bool firstOnly = false);

}  // namespace history_file
