#pragma once
// What the file operations share (files.cpp, file_reading.cpp, copies_aside.cpp): their errors, the look at what an
// open descriptor stands for, the folder step, the listing and removal of items, the move that keeps a file aside and
// the planted failures of tests. Not for use outside platform/foundation.

#include "platform/core/result.h"
#include "platform/foundation/file_faults.h"
#include "platform/foundation/files.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include <sys/stat.h>

namespace platform::files_detail {

// An error of the domain "File" for the errno `code`: "<what> <path>: <the system's text>".
Error posixError(int code, std::string_view what, const std::filesystem::path& path);
// `error` with what the file layer found out about the item at the file's name (result.h: Finding).
Error found(Error error, Finding finding);
// What an open of `name` in the folder open at `dirFd`, which failed with `code`, found out at the name, looked at in
// that same folder at once: a link there (leading nowhere, round in a loop, or refused: ENOENT, ENOTDIR, ELOOP) can
// never be the file; nothing there (ENOENT) is Finding::Missing; anything else (EACCES, EIO, the process's own
// trouble) finds nothing about the file.
Finding findingAtTheName(int dirFd, const char* name, int code);
// What a file that is not a regular file is, for messages ("a named pipe", "a socket", "a device", ...).
const char* kindOf(mode_t mode);
// Whether the descriptor is a regular file (`st` receives what fstat says); otherwise the error that refuses it:
// EISDIR for a folder, EINVAL "not a regular file (a named pipe)" for the rest.
std::optional<Error> refuseIfNotRegular(int fd, const std::filesystem::path& path, struct stat& st,
                                        std::string_view what);
// Opens `folder` the way the file operations that change the home do (folder by folder below the home, never through
// a link; as it is outside the home), for a look at an item inside it; `what` and `subject` make the error.
Result<UniqueFd> openFolderStep(const std::filesystem::path& folder, std::string_view what,
                                const std::filesystem::path& subject);
// The failure planted for this open or read of `path` (file_faults.h), as the system's call would give it.
std::optional<Error> plantedFault(const std::filesystem::path& path, FileFaultAt at, std::string_view what);
// The names in the folder open at `dirFd` (without "." and ".."), or nothing when it cannot be listed.
std::optional<std::vector<std::string>> namesIn(int dirFd);
// Removes `name` in the folder open at `dirFd`, with everything in it when it is a folder; links are removed, never
// followed. 0 or the first errno met.
int removeTreeAt(int dirFd, const std::string& name);

// Where moveAsideAt put an item: the copy's path, and the suffixes of the companions moved with it.
struct MovedAside {
    std::filesystem::path path;
    std::vector<std::string> companions;
};
// Moves `name` in the folder open at `dirFd` (`folder`) to "<name>.unreadable-<n>" there, n one more than the highest
// copy already kept aside (so the lowest number is the oldest; a number of any length) or, when that name with the
// longest suffix of the companions there would not fit (the folder's longest name, PATH_MAX), the lowest free number
// whose name fits (ENAMETOOLONG when none does), never over anything, with each companion "<name><suffix>" there
// (`companions`: "-journal", say) to "<name>.unreadable-<n><suffix>". When a companion cannot be moved (logged in
// `category`), the file and the companions already moved go back and the answer is that error: a companion is never
// left beside the new file its caller would make. Then, and only then, the copies of the file are bounded
// (kMaxCopiesKeptAside, kMaxBytesKeptAside; a copy counted with its companions, a folder by what it holds): the
// oldest other copies are removed, each with its companions, until the new one fits (all of them when it alone is
// over the bytes: the newest is always kept), each logged in `category`. A move that fails removes nothing.
Result<MovedAside> moveAsideAt(int dirFd, const std::filesystem::path& folder, const std::string& name,
                               std::string_view category, std::span<const std::string_view> companions = {});

// Appends the growth planted for the next pass of a whole read of `path` (file_faults.h), if any.
void plantedGrowth(const std::filesystem::path& path);

}  // namespace platform::files_detail
