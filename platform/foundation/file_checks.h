#pragma once
// What the file operations share (files.cpp, file_reading.cpp): their errors, the look at what an open descriptor
// stands for, the folder step and the planted failures of tests. Not for use outside platform/foundation.

#include "platform/core/result.h"
#include "platform/foundation/file_faults.h"
#include "platform/foundation/files.h"

#include <filesystem>
#include <optional>
#include <string_view>
#include <sys/stat.h>

namespace platform::files_detail {

// An error of the domain "File" for the errno `code`: "<what> <path>: <the system's text>".
Error posixError(int code, std::string_view what, const std::filesystem::path& path);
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
// Appends the growth planted for the next pass of a whole read of `path` (file_faults.h), if any.
void plantedGrowth(const std::filesystem::path& path);

}  // namespace platform::files_detail
