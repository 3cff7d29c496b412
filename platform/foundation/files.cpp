#include "platform/foundation/files.h"

#include "platform/core/log.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <map>
#include <vector>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace fs = std::filesystem;

namespace {

Error posixError(int code, std::string_view what, const fs::path& path) {
    return Error{kFileErrorDomain, code, std::string(what) + " " + path.string() + ": " + std::strerror(code)};
}

Error fsError(const std::error_code& ec, std::string_view what, const fs::path& path) {
    return Error{kFileErrorDomain, ec.value(), std::string(what) + " " + path.string() + ": " + ec.message()};
}

struct HomeState {
    std::mutex mutex;
    std::optional<fs::path> path;
};

HomeState& homeState() {
    static auto* state = new HomeState;  // lives as long as the process: background writes may ask during exit
    return *state;
}

const char* const kHomeFolders[] = {"Documents", "Library/Preferences", "Library/Caches", "tmp"};
// Other folders of the home that the platform writes files into (the device identity in Library, the photo album),
// made when first written.
const char* const kOtherHomeFolders[] = {"Library", "Media/DCIM"};

}  // namespace

bool writeAll(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

namespace {

// The temporary files of atomic writes of `name` are "." + name + ".tmp-" and six random characters, in its folder.
std::string temporaryPrefix(const std::string& name) { return "." + name + ".tmp-"; }

// The temporary files that interrupted writes of `name` left in `folder` (the process was killed between making one
// and renaming it), as far as this process knows them. Only a writer of an earlier run (or another process) can have
// left them: this process's failed writes remove theirs. So a folder is listed once per process, at its first atomic
// write there, and what the listing found is kept by file name for each name's first write.
std::vector<fs::path> leftoversOf(const fs::path& folder, const std::string& name) {
    struct Listings {
        std::mutex mutex;
        std::map<std::string, std::map<std::string, std::vector<fs::path>>> folders;
        pid_t owner = 0;
    };
    // Lives as long as the process: a write on a background queue may still run while the program's statics go.
    static auto* listings = new Listings;
    auto& folders = listings->folders;
    constexpr std::string_view kMarker = ".tmp-";
    std::error_code ec;
    fs::path key = fs::absolute(folder, ec);
    if (ec) key = folder;
    std::lock_guard lock(listings->mutex);
    if (listings->owner != ::getpid()) {
        // A forked child is a process of its own: it has listed nothing yet.
        listings->owner = ::getpid();
        folders.clear();
    }
    auto [found, first] = folders.try_emplace(key.lexically_normal().string());
    auto& byName = found->second;
    if (first) {
        for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
            // "." + name + ".tmp-" + six characters.
            const std::string entry = it->path().filename().string();
            if (entry.size() < 1 + 1 + kMarker.size() + 6 || entry[0] != '.' ||
                entry.compare(entry.size() - 6 - kMarker.size(), kMarker.size(), kMarker) != 0) {
                continue;
            }
            byName[entry.substr(1, entry.size() - 1 - kMarker.size() - 6)].push_back(it->path());
        }
    }
    std::vector<fs::path> paths;
    if (name.empty()) {  // every name's
        for (auto& [entryName, entryPaths] : byName) paths.insert(paths.end(), entryPaths.begin(), entryPaths.end());
        byName.clear();
        return paths;
    }
    auto leftovers = byName.find(name);
    if (leftovers == byName.end()) return {};
    paths = std::move(leftovers->second);
    byName.erase(leftovers);
    return paths;
}

// Removes the temporary files left by interrupted writes of `name` (of every name when it is empty) in `folder`. A
// writer holds an exclusive lock on
// its temporary file from its creation to its rename, so a temporary file whose lock can be taken belongs to no write
// in progress, in this process or another.
void removeStaleTemporaries(const fs::path& folder, const std::string& name) {
    for (const fs::path& path : leftoversOf(folder, name)) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::unlink(path.c_str()) == 0) {
            logEvent("file", "removed " + path.string() + ", left by an interrupted write");
        }
        ::close(fd);
    }
}

// Whether `path` is a regular file of mode 0644 that holds exactly `bytes`: writing them would change nothing.
bool holdsExactly(const fs::path& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 07777) == 0644 &&
                static_cast<std::uint64_t>(st.st_size) == bytes.size();
    char buffer[8192];
    std::size_t offset = 0;
    while (same && offset < bytes.size()) {
        ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, bytes.size() - offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || std::memcmp(buffer, bytes.data() + offset, static_cast<std::size_t>(n)) != 0) same = false;
        if (n > 0) offset += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return same;
}

}  // namespace

void removeInterruptedWrites(const fs::path& folder) { removeStaleTemporaries(folder, ""); }

// ---- Home ----

Status Home::set(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) return fsError(ec, "cannot resolve the home folder", path);
    absolute = absolute.lexically_normal();
    for (const char* folder : kHomeFolders) {
        fs::create_directories(absolute / folder, ec);
        if (ec) return fsError(ec, "cannot create the home folder", absolute / folder);
    }
    // What writes a killed run left half-done in the home's own folders goes now, whether or not this run writes the
    // same files again (the writes of other folders clear theirs at their first write).
    for (const char* folder : kHomeFolders) removeInterruptedWrites(absolute / folder);
    for (const char* folder : kOtherHomeFolders) removeInterruptedWrites(absolute / folder);
    auto& state = homeState();
    std::lock_guard lock(state.mutex);
    state.path = absolute;
    return {};
}

bool Home::isSet() {
    auto& state = homeState();
    std::lock_guard lock(state.mutex);
    return state.path.has_value();
}

void Home::clear() {
    auto& state = homeState();
    std::lock_guard lock(state.mutex);
    state.path.reset();
}

fs::path Home::path() {
    auto& state = homeState();
    std::lock_guard lock(state.mutex);
    if (!state.path) throw std::logic_error("no home folder was set (programs take --home DIR; tests call Home::set)");
    return *state.path;
}

fs::path Home::documents() { return path() / "Documents"; }
fs::path Home::library() { return path() / "Library"; }
fs::path Home::preferences() { return path() / "Library" / "Preferences"; }
fs::path Home::caches() { return path() / "Library" / "Caches"; }
fs::path Home::temporary() { return path() / "tmp"; }

// ---- files ----

namespace {

// The atomic writes under way, so that the end of the program can wait for them (waitForAtomicWrites).
struct AtomicWrites {
    std::mutex mutex;
    std::condition_variable ended;
    std::size_t count = 0;
};

AtomicWrites& atomicWrites() {
    static auto* writes = new AtomicWrites;  // lives as long as the process: writes may run during exit
    return *writes;
}

class AtomicWriteUnderWay {
public:
    AtomicWriteUnderWay() {
        auto& writes = atomicWrites();
        std::lock_guard lock(writes.mutex);
        ++writes.count;
    }
    ~AtomicWriteUnderWay() {
        auto& writes = atomicWrites();
        std::lock_guard lock(writes.mutex);
        --writes.count;
        writes.ended.notify_all();
    }
    AtomicWriteUnderWay(const AtomicWriteUnderWay&) = delete;
    AtomicWriteUnderWay& operator=(const AtomicWriteUnderWay&) = delete;
};

}  // namespace

std::size_t atomicWritesUnderWay() {
    auto& writes = atomicWrites();
    std::lock_guard lock(writes.mutex);
    return writes.count;
}

bool waitForAtomicWrites(double maxSeconds) {
    auto& writes = atomicWrites();
    std::unique_lock lock(writes.mutex);
    return writes.ended.wait_for(lock, std::chrono::duration<double>(std::max(0.0, maxSeconds)),
                                 [&] { return writes.count == 0; });
}

Status writeFileAtomically(const fs::path& path, std::string_view bytes, Durability durability) {
    const AtomicWriteUnderWay underWay;  // until the file is replaced or the temporary file removed
    if (path.filename().empty()) return Error{kFileErrorDomain, EINVAL, "cannot write " + path.string() + ": no file name"};
    fs::path folder = path.parent_path();
    if (folder.empty()) folder = ".";

    // A file that already holds the bytes is left as it is: no write, no flush, same modification time.
    if (holdsExactly(path, bytes)) return {};
    removeStaleTemporaries(folder, path.filename().string());

    // The temporary file lives in the target's folder so that the rename stays on one file system and is atomic. It
    // is locked until it has been renamed (see removeStaleTemporaries); one that another write removed between its
    // creation and its lock is made again.
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 5 && fd < 0; ++attempt) {
        temp = (folder / (temporaryPrefix(path.filename().string()) + "XXXXXX")).string();
        fd = ::mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0) break;
        const bool locked = ::flock(fd, LOCK_EX) == 0;
        struct stat st {};
        const bool present = ::fstat(fd, &st) == 0 && st.st_nlink > 0;
        if (!locked || !present) {
            if (present) ::unlink(temp.c_str());
            ::close(fd);
            fd = -1;
            errno = EAGAIN;
        }
    }
    if (fd < 0) {
        Error error = posixError(errno, "cannot write", path);
        logEvent("file", "write failed: " + error.message);
        return error;
    }
    auto fail = [&](std::string_view what) -> Status {
        Error error = posixError(errno, what, path);
        ::unlink(temp.c_str());
        ::close(fd);
        logEvent("file", "write failed: " + error.message);
        return error;
    };
    if (::fchmod(fd, 0644) != 0) return fail("cannot set the mode of");
    if (!writeAll(fd, bytes)) return fail("cannot write");
    const bool flushed = durability == Durability::Flushed;
    if (flushed && ::fsync(fd) != 0) return fail("cannot flush");
    // Renamed while still open and locked, so that no other write takes it for a stale one.
    if (::rename(temp.c_str(), path.c_str()) != 0) return fail("cannot replace");
    ::close(fd);
    // Flush the folder too, so that the rename itself survives a power loss.
    if (int dirFd = flushed ? ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1; dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    logEvent("file", "wrote " + path.string() + " (" + std::to_string(bytes.size()) + " bytes)");
    return {};
}

Result<Bytes> readFile(const fs::path& path) {
    // Opened without waiting, so that a pipe planted under the name is refused instead of hanging the reader.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return posixError(errno, "cannot read", path);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int code = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;  // only regular files are read
        ::close(fd);
        return posixError(code, "cannot read", path);
    }
    // Read straight into the result: room for the size the file has now and one byte more, so that the end is seen
    // in the same read; a file that grew meanwhile makes room for more.
    std::string out(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 4096, '\0');
    std::size_t length = 0;
    for (;;) {
        if (length == out.size()) out.resize(out.size() * 2);
        ssize_t n = ::read(fd, out.data() + length, out.size() - length);
        if (n < 0) {
            if (errno == EINTR) continue;
            int code = errno;
            ::close(fd);
            return posixError(code, "cannot read", path);
        }
        if (n == 0) break;
        length += static_cast<std::size_t>(n);
    }
    ::close(fd);
    out.resize(length);
    return Bytes(std::move(out));
}

std::optional<FileStamp> fileStamp(const fs::path& path, int* error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (error) *error = errno;
        return std::nullopt;
    }
    return FileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), st.st_size,
                     st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

bool fileExists(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool isDirectory(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Status createDirectories(const fs::path& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) return fsError(ec, "cannot create the folder", path);
    if (!isDirectory(path)) return posixError(ENOTDIR, "cannot create the folder", path);
    return {};
}

Status removeItem(const fs::path& path) {
    if (!fileExists(path)) return posixError(ENOENT, "cannot remove", path);
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec) return fsError(ec, "cannot remove", path);
    return {};
}

Status moveItem(const fs::path& from, const fs::path& to) {
    if (!fileExists(from)) return posixError(ENOENT, "cannot move", from);
    if (fileExists(to)) return posixError(EEXIST, "cannot move " + from.string() + " to", to);
    if (::rename(from.c_str(), to.c_str()) != 0) return posixError(errno, "cannot move " + from.string() + " to", to);
    return {};
}

Result<fs::path> moveAside(const fs::path& path) {
    for (int n = 1;; ++n) {
        fs::path aside = path;
        aside += ".unreadable-" + std::to_string(n);
        if (fileExists(aside)) continue;
        if (Status moved = moveItem(path, aside); !moved) return moved.error();
        return aside;
    }
}

Result<std::vector<std::string>> listDirectory(const fs::path& path) {
    std::error_code ec;
    fs::directory_iterator it(path, ec);
    if (ec) return fsError(ec, "cannot list", path);
    std::vector<std::string> names;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return fsError(ec, "cannot list", path);
        names.push_back(it->path().filename().string());
    }
    if (ec) return fsError(ec, "cannot list", path);
    std::sort(names.begin(), names.end());
    return names;
}

Result<FileAttributes> fileAttributes(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return posixError(errno, "cannot read the attributes of", path);
    FileAttributes attributes;
    attributes.size = static_cast<std::uint64_t>(st.st_size);
    attributes.isDirectory = S_ISDIR(st.st_mode);
    attributes.modificationDate =
        Date::fromUnix(static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9);
    return attributes;
}

}  // namespace platform
