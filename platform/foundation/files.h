#pragma once
// The application's home folder and the file operations the system needs.
//
// Every process has one home folder, chosen when it starts: programs pass their --home option to Home::set, tests a
// temporary folder. The home holds the folders the application expects: Documents/, Library/Preferences/,
// Library/Caches/ and tmp/.
//
// Files that matter are written with writeFileAtomically: the bytes go to a temporary file in the same folder, are
// flushed to disk (unless the caller chooses Durability::Replaced), and the temporary file is renamed over the
// target. A crash at any moment leaves either the old file or the new one, never a mix; a temporary file that a
// killed process left behind is removed by the first write of the same file in a later process (a process lists a
// folder once, at its first write there). A file that already holds exactly the new bytes (a regular file of mode
// 0644) is not written again. Every write is recorded in the event log (category "file").

#include "platform/core/result.h"
#include "platform/core/value.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <vector>

namespace platform {

// Errors of this module have the domain "File" and the errno value as code.
inline constexpr const char* kFileErrorDomain = "File";

class Home {
public:
    // Makes `path` the home folder of this process, creating it and its subfolders when missing. The path is made
    // absolute. On failure the previous home stays.
    static Status set(const std::filesystem::path& path);
    // Makes the existing folder `path` the home of this process without making, cleaning or changing anything in it
    // (what only reads a home: avatar-tool's read-only commands). An error (ENOENT, ENOTDIR) when no folder is there;
    // on failure the previous home stays.
    static Status useExisting(const std::filesystem::path& path);
    // True once set() or useExisting() has succeeded.
    static bool isSet();
    // Forgets the home folder (tests use it between cases).
    static void clear();

    // The folders of the home. Each throws std::logic_error when no home folder was set: every program and test must
    // choose one first.
    static std::filesystem::path path();
    static std::filesystem::path documents();    // Documents/
    static std::filesystem::path library();      // Library/
    static std::filesystem::path preferences();  // Library/Preferences/
    static std::filesystem::path caches();       // Library/Caches/
    static std::filesystem::path temporary();    // tmp/
};

// How far writeFileAtomically takes a file towards the disk before it returns.
enum class Durability {
    // The bytes, then the rename, are flushed to the disk: the new file survives a power loss.
    Flushed,
    // The file is replaced at once for every process, and a killed process still leaves the old file or the new
    // one; the system writes it to the disk in its own time, so a power loss soon after may lose it or leave it
    // damaged. For files that every launch writes and that are made again when missing or damaged (the pasteboard
    // store, the user defaults), where each flush would cost every launch milliseconds.
    Replaced,
};

// Inside the home no write goes through a link to a folder: writeFileAtomically, createDirectories,
// createUniqueFolder, removeItem, removeFile, moveItem, exchangeItems, moveAside, removeInterruptedWrites,
// openFileForAppending and openFileInPlace open each folder of the path below the home one by one without following
// a link (openat with O_NOFOLLOW) and work inside the last one. A link met on the way refuses the operation with
// ELOOP and a message that names the link, and nothing is written, removed or renamed; the operations log the
// refusal (category "file"). A link at the file's own name is never written through either (an atomic write replaces
// it), and a file is written in place (appended to, or opened for writing by SQLite) only while it has no other hard
// link (else EMLINK, logged): another name of the same file could lie outside the home. The home folder itself, and
// paths outside the home, are taken as they are.

// Writes the whole file atomically (see above). The folder must exist. The new file has mode 0644. Something at the
// name that is neither a file nor a link (a folder, a pipe, a socket, a device: nothing the file could be) is kept
// aside first (moveAside, logged), and the write goes on.
Status writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                           Durability durability = Durability::Flushed);
inline Status writeFileAtomically(const std::filesystem::path& path, const Bytes& bytes,
                                  Durability durability = Durability::Flushed) {
    return writeFileAtomically(path, bytes.view(), durability);
}

// Removes what interrupted atomic writes of any file left in `folder` (temporary files that no write in progress, in
// this process or another, holds), each logged. A process looks at a folder once, at the first call or the first
// atomic write there. Home::set does this for the home's own folders; folders shared with other programs (the
// pasteboard store) call it when first used.
void removeInterruptedWrites(const std::filesystem::path& folder);

// Atomic writes under way in the process (started and not yet finished or rolled back), any thread.
std::size_t atomicWritesUnderWay();
// Waits until no atomic write is under way, at most `maxSeconds` of real time; answers whether none is. The end of a
// program calls it so that no write is cut off half-way (leaving its temporary file and not the file).
bool waitForAtomicWrites(double maxSeconds);

// Writes all of `bytes` to an open file descriptor, retrying after interruptions and short writes; false (errno
// set) on a write error.
bool writeAll(int fd, std::string_view bytes);

// Whether a reader follows a link at the file's own name (links at the folders of a path inside the home never are: the
// reader reaches the file's folder through the folder step, as the writes do).
enum class LinkAtName { Follow, Refuse };

// A file descriptor closed when the object goes.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    explicit operator bool() const { return valid(); }
    // Gives the descriptor up without closing it.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the descriptor, if any.
    void reset();

private:
    int fd_ = -1;
};

// A regular file opened for reading by openRegularFile; the descriptor is closed with the object.
class RegularFile {
public:
    int descriptor() const { return fd_.get(); }
    // The size when the file was opened.
    std::uint64_t size() const { return size_; }
    // Up to `length` bytes from `offset` (fewer at the end of the file). Nothing past the reader's limit is ever
    // read: a read that would go past it on a file that grew since it was opened is refused like a file that was over
    // it (EFBIG), so a loop that reads on to the end stops at the limit however the file grows.
    Result<Bytes> readAt(std::uint64_t offset, std::size_t length) const;
    // Everything from the current position to the end (the whole file when nothing was read yet); a file that grew
    // past the reader's limit since it was opened is refused like one that was over it (EFBIG).
    Result<Bytes> readAll() const;

private:
    friend Result<RegularFile> openRegularFile(const std::filesystem::path&, std::uint64_t, LinkAtName);
    RegularFile(UniqueFd fd, std::uint64_t size, std::uint64_t maxLength, std::filesystem::path path)
        : fd_(std::move(fd)), size_(size), maxLength_(maxLength), path_(std::move(path)) {}
    UniqueFd fd_;
    std::uint64_t size_ = 0;
    std::uint64_t maxLength_ = 0;
    std::filesystem::path path_;
};

// The one way the system opens a file to read it: in its folder reached through the folder step (inside the home a link
// at a folder of the path refuses the read with ELOOP; outside it, the path is taken as it is), without waiting, so
// that a named pipe, socket or device planted under the name is refused at once (EINVAL, "not a regular file (a named pipe)", "(a socket)", "(a device)")
// instead of blocking the reader for good, and only after fstat has shown a regular file; a folder gives EISDIR, a
// link at the name with LinkAtName::Refuse ELOOP. Every reader states the largest file it can use (`maxLength`, one
// of file_size_limits.h): a file over it is refused by its size before anything is read or allocated (EFBIG, "N
// bytes, over the limit of M bytes"). Readers that need the bytes in pieces (the two ends of a file, a scan) use
// this; the rest use readFile.
Result<RegularFile> openRegularFile(const std::filesystem::path& path, std::uint64_t maxLength,
                                    LinkAtName links = LinkAtName::Follow);

// What is at the path (its st_mode, a link at the name followed), looked at as the reader opens a file: in its folder,
// reached through the folder step. Otherwise why not, with what was found out at the name (Finding::Missing: nothing
// there; Finding::Unusable: a link leading nowhere or round in a loop), or nothing found (a folder on the way, the
// system's error).
Result<unsigned> itemModeAt(const std::filesystem::path& path);

// Reads the whole file (openRegularFile, then every byte).
Result<Bytes> readFile(const std::filesystem::path& path, std::uint64_t maxLength, LinkAtName links = LinkAtName::Follow);

// Whether a failed read says that what is at the name can never be used as the file it should be: only what the
// reader found out by looking at the item at the name (Finding::Unusable: a folder, a pipe, a socket or a device; a
// file over its reader's limit, or with another hard link where it is written in place; a link at the name refused,
// leading nowhere or round in a loop), or what it found in the bytes it read whole (any error of another domain:
// contentsError). An error of the system while the file was reached, opened or read says nothing about the file,
// whatever its code: a folder of the path that could not be reached or changed under the reader (the folder's
// failure, never the file's), a refused permission (EACCES, EPERM), the device's failure (EIO), the process's own
// trouble (out of descriptors or memory, interrupted, asked to try again, an open that failed without a system
// error). The file may be fine, and only that read failed. See docs/ARCHITECTURE.md, "A failed call decides nothing".
bool isUnusableFile(const Error& readError);
// Whether a failed read found nothing at the file's name in a folder it reached (Finding::Missing): there is no file.
// A folder of the path that is not there, or cannot be reached, is no such finding.
bool isMissingFile(const Error& readError);
// The error of a file whose bytes were read but are not what the file holds ("not a dictionary"), for keepAside.
Error contentsError(std::string why);

// Opens a log file for appending (made, mode 0644, when missing): never through a link (at its name or, inside the
// home, at a folder of its path: ELOOP), only when it is a regular file (else EINVAL) and has no other hard link
// (else EMLINK, logged), without waiting. The caller owns the descriptor.
Result<int> openFileForAppending(const std::filesystem::path& path);

// Opens a file to work on it in place (`flags` and `mode` as for open(2); SQLite's database and journal files), with
// the checks of openFileForAppending: through the folder step, never through a link at the name, without waiting,
// only a regular file (a read-only open may also open a folder, to flush it) and, when opened for writing, one
// without another hard link.
Result<UniqueFd> openFileInPlace(const std::filesystem::path& path, int flags, unsigned mode);

// What identifies one version of a file: atomic writes replace a file by a new one (a new inode), so a file whose
// identity, size and times are unchanged holds what it held when it was last read.
struct FileStamp {
    std::uint64_t device = 0, inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0, modifiedNanoseconds = 0;
    std::int64_t changedSeconds = 0, changedNanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};
// The stamp of what is at the path (following links), or nothing when there is nothing there or it cannot be looked
// at; `error` then receives the reason (ENOENT: nothing there).
std::optional<FileStamp> fileStamp(const std::filesystem::path& path, int* error = nullptr);

// True when the path names something below the home folder (not the home itself), taken as written.
bool isInsideHome(const std::filesystem::path& path);

// True when something (file or folder) exists at the path.
bool fileExists(const std::filesystem::path& path);
bool isDirectory(const std::filesystem::path& path);

// Creates the folder and any missing parents; succeeds when the folder already exists.
Status createDirectories(const std::filesystem::path& path);

// Removes a file, or a folder with everything in it. Removing something that does not exist is an error (code
// ENOENT), as the platform's file manager reports it.
Status removeItem(const std::filesystem::path& path);
// Removes a file or a link, never a folder (EISDIR).
Status removeFile(const std::filesystem::path& path);

// Moves (renames) a file or folder. The destination must not exist.
Status moveItem(const std::filesystem::path& from, const std::filesystem::path& to);
// Swaps two items atomically, each keeping the other's name (both must exist: ENOENT otherwise; EINVAL where the file
// system cannot swap).
Status exchangeItems(const std::filesystem::path& first, const std::filesystem::path& second);

// Makes a new, empty folder in `folder` named `prefix` and six random characters, and answers its path.
Result<std::filesystem::path> createUniqueFolder(const std::filesystem::path& folder, std::string_view prefix);

// Keeps a file the application cannot read or parse: moves it (or the link or folder at its name) next to itself
// under the name "<name>.unreadable-<n>", n one more than the highest copy of it already kept aside (from 1: the
// lowest number is the oldest; a number of any length; the lowest free number whose name fits when that one's would
// be too long), and answers that name. The caller logs it and writes a new
// file in its place. The copies of one file are bounded (file_size_limits.h: kMaxCopiesKeptAside,
// kMaxBytesKeptAside): once the move has succeeded, and never before (a move that fails loses no older copy), the
// oldest copies are removed until the new one fits (all of them when it alone is over the bytes: the newest is always
// kept), each logged ("removed <copy>[, <companion>...] (<n> bytes), the oldest copy kept aside of <file>: ..."). A
// copy is counted and removed with its companions ("<name>.unreadable-<n>-<word>", see keepAside), a folder by
// what it holds: the program keeps folders of its own aside (the script package), and they must stay within the
// bound like files.
Result<std::filesystem::path> moveAside(const std::filesystem::path& path);
// The one step every reader of the program's own files takes when the read failed or the bytes were of no use
// (`why`: the read's error, or what the reader found in the bytes). `judged` is the stamp of what was at the path when
// the reader began (fileStamp, taken before the read): only that file is ever moved. The file is kept aside only when
// it is itself unusable (isUnusableFile) and what is at the path, looked at in the folder the move works in, still
// has that stamp: moved aside (moveAside) with its companions, the files "<path><suffix>" for each suffix of
// `companions` that are there (a database's "-journal", "-wal" and "-shm", kept readable together as
// "<new name><suffix>"), and logged in `category`, "<what> cannot be used: <why>", then "<what> moved aside to <new
// name>" (with " (with its <suffix>, ...)" when companions went with it; when one cannot go, the file and its
// companions stay where they were and the answer is that error, so that no companion lies beside a new file);
// the copies kept aside are bounded: see moveAside. The answer is the new name, and the caller may make a new file in
// its place. Otherwise the answer is an error and the file stays as it is: for an error of the system (the process's
// own trouble, the device's failure, a refused permission, a folder on the way; logged
// "<what> cannot be read: <why>; left as it is") the read's own error, so that the caller's read or save fails with
// its reason and writes nothing over the file; for a file changed since the read (replaced, written, or gone: logged
// "<what> changed since it was read; left as it is") EAGAIN, which a later read judges afresh; for nothing at the
// name, that error (ENOENT), unlogged; for a move that failed, its error, logged ("<what> could not be moved aside:
// ..."), and no copy kept aside before is removed.
Result<std::filesystem::path> keepAside(const std::filesystem::path& path, std::string_view category,
                                        std::string_view what, const Error& why,
                                        const std::optional<FileStamp>& judged,
                                        std::span<const std::string_view> companions = {});

// The text (an error's message, say) with every path inside the home written relative to it ("Documents/0.png"),
// for what a person sees: an alert shows no path of the machine.
std::string withHomeRelativePaths(std::string_view text);

// The names of the entries of a folder, sorted, without "." and "..".
Result<std::vector<std::string>> listDirectory(const std::filesystem::path& path);

struct FileAttributes {
    std::uint64_t size = 0;
    Date modificationDate;
    bool isDirectory = false;
};
Result<FileAttributes> fileAttributes(const std::filesystem::path& path);

}  // namespace platform
