// The copies of a file kept aside ("<name>.unreadable-<n>", with the companions moved aside with it) and their bound:
// the move that keeps one more, then the removal of the oldest past kMaxCopiesKeptAside and kMaxBytesKeptAside.

#include "platform/core/log.h"
#include "platform/foundation/file_checks.h"
#include "platform/foundation/file_size_limits.h"

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::files_detail {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAsideMark = ".unreadable-";

// A number of any length as the decimal digits it is written with, without leading zeros ("0" for zero), so that two
// numbers compare by length first and then as text.
std::string plainNumber(std::string_view digits) {
    const std::size_t first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? std::string("0") : std::string(digits.substr(first));
}

bool numberBefore(const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// The number after `number` (plain decimal digits), however long.
std::string numberAfter(std::string number) {
    for (std::size_t i = number.size(); i-- > 0;) {
        if (number[i] != '9') {
            ++number[i];
            return number;
        }
        number[i] = '0';
    }
    return "1" + number;
}

// A companion's suffix as a copy's name carries it: "-" and a word of small letters ("-journal", "-wal", "-shm"). The
// suffix of a copy of a copy (".unreadable-1") or anything else is not one, so that such names are no part of it.
bool isCompanionSuffix(std::string_view tail) {
    return tail.size() > 1 && tail[0] == '-' &&
           std::all_of(tail.begin() + 1, tail.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// Folders below a copy kept aside are counted this deep at most: a tree planted deeper counts what lies above.
constexpr int kMaxCountedDepth = 128;

// The bytes that the item `name` in the folder open at `dirFd` takes: a regular file's size, the sizes of every
// regular file below a folder (links never followed), nothing for a link, pipe, socket or device. A folder that
// cannot be opened or listed counts what could be seen.
std::uint64_t bytesOf(int dirFd, const std::string& name, int depth = 0) {
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
    if (S_ISREG(st.st_mode)) return static_cast<std::uint64_t>(st.st_size);
    if (!S_ISDIR(st.st_mode) || depth >= kMaxCountedDepth) return 0;
    UniqueFd folder(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) return 0;
    std::uint64_t bytes = 0;
    for (const std::string& entry : namesIn(folder.get()).value_or(std::vector<std::string>{}))
        bytes += bytesOf(folder.get(), entry, depth + 1);
    return bytes;
}

// One copy kept aside: "<name>.unreadable-<n>" and its companions "<name>.unreadable-<n>-<word>", whichever of them
// are there.
struct CopyAside {
    std::string number;              // n, as a plain number
    std::vector<std::string> items;  // the names of the copy and its companions, in name order (the copy first)
    std::uint64_t bytes = 0;         // what they take together (bytesOf)
};

// The copies of `name` kept aside in the folder open at `dirFd`, oldest (lowest number) first. A number is read
// whatever its length; a companion whose copy is gone is a copy of its own.
std::vector<CopyAside> copiesAsideOf(int dirFd, const std::string& name) {
    const std::string prefix = name + std::string(kAsideMark);
    std::map<std::string, CopyAside, decltype(&numberBefore)> byNumber(&numberBefore);
    for (const std::string& entry : namesIn(dirFd).value_or(std::vector<std::string>{})) {
        if (entry.size() <= prefix.size() || entry.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string_view rest = std::string_view(entry).substr(prefix.size());
        const std::size_t digits = std::min(rest.find_first_not_of("0123456789"), rest.size());
        if (digits == 0) continue;
        const std::string_view tail = rest.substr(digits);
        if (!tail.empty() && !isCompanionSuffix(tail)) continue;
        CopyAside& copy = byNumber[plainNumber(rest.substr(0, digits))];
        copy.items.push_back(entry);
        copy.bytes += bytesOf(dirFd, entry);
    }
    std::vector<CopyAside> copies;
    for (auto& [number, copy] : byNumber) {
        copy.number = number;
        std::sort(copy.items.begin(), copy.items.end());  // the copy itself first: its name begins every other
        copies.push_back(std::move(copy));
    }
    return copies;
}

// The longest name the folder open at `dirFd` takes.
std::size_t longestNameIn(int dirFd) {
    const long limit = ::fpathconf(dirFd, _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
}

// Renames `from` to `to` in the folder open at `dirFd` (`folder`), never over anything there: 0, or the errno.
int moveWithin(int dirFd, const fs::path& folder, const std::string& from, const std::string& to) {
    if (auto fault = plantedFault(folder / from, FileFaultAt::MoveAside, "cannot move"))
        return static_cast<int>(fault->code);
    if (::renameat2(dirFd, from.c_str(), dirFd, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system that cannot refuse to replace: only onto a name that is free.
    struct stat there {};
    if (::fstatat(dirFd, to.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    return ::renameat(dirFd, from.c_str(), dirFd, to.c_str()) == 0 ? 0 : errno;
}

// Puts an item moved aside back under its name; one that cannot go back is logged where it is.
void moveBack(int dirFd, const fs::path& folder, const std::string& aside, const std::string& name,
              std::string_view category) {
    if (const int code = moveWithin(dirFd, folder, aside, name); code != 0)
        logEvent(category, (folder / aside).string() + " could not be moved back to " + (folder / name).string() +
                               ": " + std::strerror(code));
}

std::string boundOfCopiesAside() {
    return "at most " + std::to_string(kMaxCopiesKeptAside) + " copies and " +
           std::to_string(kMaxBytesKeptAside / kMiB) + " MiB are kept aside for one file";
}

// Removes the oldest copies of `name` other than the one numbered `kept` until that one fits the bound with the
// rest, each logged in `category`. A copy is removed item by item, the copy itself first: one whose copy cannot be
// removed keeps its companions, is logged, and the next oldest is looked at.
void trimCopiesAside(int dirFd, const fs::path& folder, const std::string& name, const std::string& kept,
                     std::string_view category) {
    std::vector<CopyAside> older = copiesAsideOf(dirFd, name);
    std::uint64_t keptBytes = 0;
    for (auto it = older.begin(); it != older.end();) {
        if (it->number == kept) {
            keptBytes = it->bytes;
            it = older.erase(it);
        } else {
            ++it;
        }
    }
    std::uint64_t olderBytes = 0;
    for (const CopyAside& copy : older) olderBytes += copy.bytes;
    std::size_t left = older.size();
    for (const CopyAside& copy : older) {
        if (left + 1 <= kMaxCopiesKeptAside && olderBytes + keptBytes <= kMaxBytesKeptAside) break;
        std::string removed;
        int failed = 0;
        for (const std::string& item : copy.items) {
            if (const int code = removeTreeAt(dirFd, item); code != 0 && code != ENOENT) {
                failed = code;
                logEvent(category, "the oldest copy kept aside, " + (folder / item).string() +
                                       ", could not be removed: " + std::strerror(code));
                break;
            }
            removed += (removed.empty() ? "" : ", ") + (folder / item).string();
        }
        if (failed != 0 && removed.empty()) continue;  // nothing of it went: it still counts
        if (failed == 0) {
            --left;
            olderBytes -= copy.bytes;
        }
        logEvent(category, "removed " + removed + " (" + std::to_string(copy.bytes) +
                               " bytes), the oldest copy kept aside of " + (folder / name).string() + ": " +
                               boundOfCopiesAside());
    }
}

}  // namespace

Result<MovedAside> moveAsideAt(int dirFd, const fs::path& folder, const std::string& name, std::string_view category,
                               std::span<const std::string_view> companions) {
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return posixError(errno, "cannot move aside", folder / name);
    // The companions there go under the copy's name with their suffix: its number leaves room for the longest.
    std::vector<std::string_view> present;
    std::size_t suffixRoom = 0;
    for (std::string_view suffix : companions) {
        struct stat there {};
        if (::fstatat(dirFd, (name + std::string(suffix)).c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) continue;
        present.push_back(suffix);
        suffixRoom = std::max(suffixRoom, suffix.size());
    }
    const std::vector<CopyAside> copies = copiesAsideOf(dirFd, name);
    const std::string stem = name + std::string(kAsideMark);
    const std::size_t nameMax = longestNameIn(dirFd);
    const auto fits = [&](const std::string& number) {
        const std::size_t length = stem.size() + number.size() + suffixRoom;
        return length <= nameMax && folder.string().size() + 1 + length < PATH_MAX;
    };
    // The number after the highest, so that the lowest stays the oldest. When that one's name would not fit (a copy
    // planted with a number as long as a name may be), the lowest free number whose name fits: a file is never left
    // where it cannot be used for want of a name.
    std::string number = copies.empty() ? std::string("1") : numberAfter(copies.back().number);
    bool lowest = false;
    std::string aside;
    for (;; number = numberAfter(number)) {
        if (!fits(number)) {
            if (lowest) {
                return Error{kFileErrorDomain, ENAMETOOLONG,
                             "cannot move " + (folder / name).string() + " aside: no free number gives its copy a " +
                                 "name that fits (" + std::to_string(nameMax) + " bytes, " +
                                 std::to_string(PATH_MAX - 1) + " with the folder)"};
            }
            lowest = true;
            number = "1";
        }
        if (lowest && std::any_of(copies.begin(), copies.end(),
                                  [&](const CopyAside& copy) { return copy.number == number; }))
            continue;
        aside = stem + number;
        struct stat there {};
        if (::fstatat(dirFd, aside.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) continue;
        const int code = moveWithin(dirFd, folder, name, aside);
        if (code == 0) break;
        if (code == EEXIST) continue;  // taken meanwhile
        // Nothing was removed to make room for it: every older copy stays.
        return posixError(code, "cannot move " + (folder / name).string() + " to", folder / aside);
    }
    MovedAside moved{folder / aside, {}};
    for (std::string_view suffix : present) {
        const std::string companion = name + std::string(suffix);
        const int code = moveWithin(dirFd, folder, companion, aside + std::string(suffix));
        if (code == 0) {
            moved.companions.emplace_back(suffix);
            continue;
        }
        if (code == ENOENT) continue;  // removed meanwhile: nothing of it to keep
        // Left beside a new file, a companion would be taken for that file's own (SQLite would read an old journal or
        // log as the new database's). So nothing is kept aside: the file and the companions moved with it go back
        // where they were, and the caller makes no new file.
        logEvent(category, (folder / companion).string() + " could not be moved aside with " +
                               (folder / aside).string() + ": " + std::strerror(code));
        for (auto back = moved.companions.rbegin(); back != moved.companions.rend(); ++back)
            moveBack(dirFd, folder, aside + *back, name + *back, category);
        moveBack(dirFd, folder, aside, name, category);
        return Error{kFileErrorDomain, code,
                     "cannot move " + (folder / companion).string() + " aside with it: " + std::strerror(code) +
                         "; the file and its companions stay where they were"};
    }
    // Only now that the new copy is in place do older ones go to make room for it.
    trimCopiesAside(dirFd, folder, name, number, category);
    return moved;
}

}  // namespace platform::files_detail
