#pragma once
// Failures of the file layer made on purpose, for tests. The process's own trouble (out of descriptors or memory,
// interrupted) cannot otherwise be had for one file while the rest of the process goes on: a full descriptor table
// stops every other open too (setting a file aside among them), and a test process forked to fill one may hang on a
// lock another thread held at the fork. A failure planted for a path makes the file layer fail its next opens or reads
// of exactly that path with the code, as the system's call would: the reader's open (openRegularFile, readFile), an
// open to work in place (openFileInPlace, openFileForAppending: SQLite's files, logs), RegularFile's reads, a look
// at what is at the path (fileStamp, a stat), or the keep-aside step's move of the item at that path (a file or a
// companion moved aside with it, its move back). Planted for a folder, an open fails the folder step's open of that
// folder on the way to whatever is inside it (a read's, a write's, a removal's: the first that comes). A
// program's normal run plants none, and then the layer only reads one atomic counter. A growth planted for a path
// makes the whole read of that path (RegularFile::readAll) append bytes to the file before each of its passes, as
// another writer appending while it is read would, at the very moments the reader must cope with it.

#include <filesystem>
#include <string>

namespace platform {

enum class FileFaultAt { Open, OpenInPlace, Read, Look, MoveAside };

// The next `times` opens (or reads, or moves aside) of `path` (taken as written, made normal) fail with the errno
// value `code`.
void plantFileFault(const std::filesystem::path& path, FileFaultAt at, int code, int times = 1);
// The next `times` passes of a whole read of `path` each first append `bytes` to the file.
void plantFileGrowth(const std::filesystem::path& path, std::string bytes, int times = 1);
// Forgets every planted failure and growth, used or not (done after every test: platform/core/planted_state.h).
void clearFileFaults();

}  // namespace platform
