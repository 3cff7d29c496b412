#pragma once
// What the file operations share (files.cpp, file_reading.cpp): their errors, and the look at what an open descriptor
// stands for. Not for use outside platform/foundation.

#include "platform/core/result.h"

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

}  // namespace platform::files_detail
